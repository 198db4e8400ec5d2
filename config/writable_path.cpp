/*
 * Asks both the mode bits and access; a path whose status can't be read counts as not writable.
 */
#include "config/writable_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filefn.h>

bool IsWritablePath(const wxString& path) {
    wxStructStat status{};
    if (wxStat(path, &status) != 0) {
        return false;
    }
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && wxAccess(path, W_OK) == 0;
}
