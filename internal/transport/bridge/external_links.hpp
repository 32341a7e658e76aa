// The check every outside link from the page passes before the default
// browser opens it.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::bridge {

// An absolute address whose scheme, in any case, is http or https and whose
// host is not empty.
bool ValidExternalUrl(std::string_view address);

// Opens a valid address through `opener`; anything else is INVALID_URL
// "only http and https links can be opened" and opens nothing.
base::Status OpenExternalUrl(desktop::Opener& opener, std::string_view address);

}  // namespace kestrune::bridge
