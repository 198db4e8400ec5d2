// The desktop shortcut that starts this program again to resume a download.
#pragma once

#include <vector>

#include <wx/string.h>

// Writes a desktop entry named name + ".desktop" (a shell link, ".lnk", on
// Windows) that starts the running executable with arguments to the user's
// desktop folder and (Linux) to the user's applications folder, so that
// desktops without desktop icons list it too. The entry carries instanceKey
// (the installation's): only a file carrying the same key is ever replaced;
// when a file that is not ours has the name, the first free or own one of
// name + "-2.desktop", "-3", ... is taken. name is used as a file name only: an
// empty name, ".", ".." or one holding "/" (on Windows also "\", a drive, a
// device name or a trailing dot: see IsPlainFileName) is replaced by
// fallbackName, and that (when unusable too) by "Tidewell".
// Returns true when at least one of the two files was written; failures are
// logged at error level. GUI thread (or any single thread).
bool CreateShortcut(const wxString& instanceKey, const wxString& name,
                    const std::vector<wxString>& arguments,
                    const wxString& fallbackName = wxString());

// Deletes the entries carrying instanceKey that CreateShortcut may have
// written under the same name (and fallback); files that are not ours stay.
// True when none of ours is left. Missing files are not an error.
bool RemoveShortcut(const wxString& instanceKey, const wxString& name,
                    const wxString& fallbackName = wxString());
