#include "config/writable_path.h"

#include <sys/stat.h>
#include <unistd.h>

bool IsWritablePath(const wxString& path) {
    struct stat status {};
    if (stat(path.fn_str(), &status) != 0) {
        return false;
    }
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           access(path.fn_str(), W_OK) == 0;
}
