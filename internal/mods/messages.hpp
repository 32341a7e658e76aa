// The sentences the user sees when a catalog download or the installation
// of a downloaded release fails.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kestrune::mods {

// Why copying a downloaded release into an instance failed: a permission
// failure, a cancellation, a missing file, or one of the file manager's
// refusals, checked in this order.
std::string FriendlyInstallError(const base::Error& err);
// "Download cancelled" for a cancellation, else the message of the first
// application error with one, else a general sentence.
std::string DependencyFailureMessage(const base::Error& err);

}  // namespace kestrune::mods
