/*
 * Builds, reads and writes desktop entry files. DesktopEntryText assembles the text, with ExecLine
 * quoting each word and EscapeValue escaping the finished value; WriteDesktopEntry puts a text on
 * disk in one step and then marks the file trusted. DesktopEntryInstance reads the instance key
 * back from an existing entry.
 */
#include "platform/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/atomic_file.h"

namespace {

// Escapes of a string value; applied to the whole value, after the quoting.
wxString EscapeValue(const wxString& value) {
    wxString escaped;
    for (wxUniChar c : value) {
        // One pass over the input, so added backslashes are not escaped again. A raw line break
        // would end the value and let its rest be read as another line of the entry.
        switch (static_cast<wxChar>(c)) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

void MarkTrusted(const std::string& path) {
    struct ObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
    // Only some desktops keep metadata (it needs the gvfs daemon); without it
    // the entry still works, it is merely shown as untrusted.
    GError* error = nullptr;
    g_file_set_attribute_string(file.get(), "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE,
                                nullptr, &error);
    if (error) {
        g_error_free(error);
    }
}

}  // namespace

// Quotes even plain words, so spaces need no special care. A percent sign is doubled because Exec
// reads it as the start of a field code: a$b 5% becomes "a\$b 5%%".
wxString QuoteExecArgument(const wxString& argument) {
    wxString quoted = "\"";
    for (wxUniChar c : argument) {
        const wxChar ch = static_cast<wxChar>(c);
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (ch == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

wxString ExecLine(const wxString& program, const std::vector<wxString>& arguments) {
    wxString line = QuoteExecArgument(program);
    for (const wxString& argument : arguments) {
        line += ' ';
        line += QuoteExecArgument(argument);
    }
    return line;
}

wxString DesktopEntryText(const wxString& name, const wxString& program,
                          const std::vector<wxString>& arguments, const wxString& instanceKey) {
    wxString text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeValue(name) + "\n";
    // Quoting comes first and escaping second, since a reader undoes them in reverse: the argument
    // a$b is quoted as "a\$b" and stands in the file as "a\\$b".
    text += "Exec=" + EscapeValue(ExecLine(program, arguments)) + "\n";
    text += "Terminal=false\n";
    text += wxString(kDesktopEntryInstanceKey) + "=" + EscapeValue(instanceKey) + "\n";
    return text;
}

wxString DesktopEntryInstance(const wxString& path) {
    // Entries are a few hundred bytes; a larger file is no entry of ours.
    constexpr off_t kMaxEntryBytes = 64 * 1024;
    const std::string file = path.utf8_string();
    struct stat info {};
    // lstat does not follow links, so a symbolic link fails the regular-file test and counts as no
    // entry.
    if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxEntryBytes) {
        return wxString();
    }
    struct KeyFileFree {
        void operator()(GKeyFile* keys) const { g_key_file_free(keys); }
    };
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return wxString();
    }
    // GLib undoes the escapes of EscapeValue here; a missing key gives null, which ends as an
    // empty text.
    gchar* value = g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                         kDesktopEntryInstanceKey, nullptr);
    const wxString instance = value ? wxString::FromUTF8(value) : wxString();
    g_free(value);
    return instance;
}

bool WriteDesktopEntry(const wxString& path, const wxString& text, int* errorCode) {
    const std::string target = path.utf8_string();
    if (!WriteFileAtomically(target, text.utf8_string(), 0755)) {
        if (errorCode) {
            *errorCode = errno;
        }
        return false;
    }
    // The mark goes on the finished file, and its failure does not change the result.
    MarkTrusted(target);
    return true;
}
