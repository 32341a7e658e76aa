// Reading a whole file into memory.
#pragma once

#include <string>

#include "base/error.hpp"

namespace base {

// The file's bytes, read to its end rather than to the size the file system
// reports, so that /proc entries (which report 0) read whole. Links are
// followed. A missing file (or link target) gives an error that
// base::Is(..., kErrNotExist) finds; any other failure to open or read the
// file names the path and the system's reason.
Result<std::string> ReadFile(const std::string& path);

}  // namespace base
