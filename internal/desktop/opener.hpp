// Showing things outside the launcher: a folder in the file manager, an
// address in the default browser. The desktop's handler is started with an
// argument vector, never through a shell. The bridge calls it; the native
// file-system adapter provides it.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kestrune::desktop {

class Opener {
 public:
  virtual ~Opener();
  // A missing path, or one that is not a folder, gives base::kErrNotExist
  // and opens nothing.
  virtual base::Status OpenDirectory(const std::string& path) = 0;
  // `address` has been checked by the caller (an http or https address).
  virtual base::Status OpenUrl(const std::string& address) = 0;
};

}  // namespace kestrune::desktop
