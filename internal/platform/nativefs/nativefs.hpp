// Shows a folder to the user in the desktop's file manager, and an address
// in the default browser.
#pragma once

#include <string>

#include "base/error.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::platform::nativefs {

class Opener final : public desktop::Opener {
 public:
  // Opens the folder at `path` (links followed) with the desktop's default
  // handler (xdg-open, found on PATH, started with an argument vector and
  // never waited for). A missing path or one that is not a folder gives
  // base::kErrNotExist and starts nothing; a failure to start the handler
  // is returned.
  base::Status OpenDirectory(const std::string& path) override;
  // Opens `address` (the caller has checked it) with the same handler; an
  // address that would read as an option is refused.
  base::Status OpenUrl(const std::string& address) override;
};

}  // namespace kestrune::platform::nativefs
