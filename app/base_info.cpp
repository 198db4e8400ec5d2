/*
 * Hashes a configuration location into a key and builds the folder path that ends in that key.
 */
#include "app/base_info.h"

#include "platform/data_folder.h"
#include "platform/sha1.h"

namespace {

const char kMakerFolder[] = "QORVAN";

}  // namespace

wxString InstanceKey(const wxString& configLocation) {
    const wxScopedCharBuffer bytes = configLocation.utf8_str();
    return wxString::FromAscii(Sha1Hex(std::string_view(bytes.data(), bytes.length())).c_str());
}

wxString DataFolderPath(const wxString& instanceKey) {
    wxString folder = StateHome();
    // A state home of "/a" or "/a/" gives the same "/a/QORVAN/..." path.
    if (!folder.EndsWith("/")) {
        folder += "/";
    }
    return folder + kMakerFolder + "/" + ExecutableName() + "/" + instanceKey + "/";
}
