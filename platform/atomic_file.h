// Files replaced whole: a reader or a later start sees the old content or the
// new one, never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Writes bytes to a temporary file beside path, flushes it to the disk, gives
// it mode and renames it over path. False with errno set when any step fails;
// path is then left as it was and the temporary file is gone. Any thread.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);
