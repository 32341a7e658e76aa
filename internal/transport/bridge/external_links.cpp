/*
 * Lets web links through to the desktop opener and refuses other addresses before the opener is
 * called.
 */
#include "internal/transport/bridge/external_links.hpp"

#include <string>

#include "base/url.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::bridge {

bool ValidExternalUrl(std::string_view address) {
  base::Result<base::Url> url = base::ParseUrl(address);
  // Text that does not parse counts as invalid, so OpenExternalUrl answers it with the same
  // INVALID_URL as a wrong scheme.
  if (!url) return false;
  // The parser writes the scheme in lower case.
  return (url->scheme == "http" || url->scheme == "https") &&
         !url->Hostname().empty();
}

base::Status OpenExternalUrl(desktop::Opener& opener, std::string_view address) {
  if (!ValidExternalUrl(address)) {
    return base::Fail(errs::New(errs::kInvalidUrl,
                                "only http and https links can be opened"));
  }
  return opener.OpenUrl(std::string(address));
}

}  // namespace kestrune::bridge
