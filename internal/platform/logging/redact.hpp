// Removal of credentials and personal data from log text, applied to every
// line before it is stored or shown anywhere.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::platform::logging {

// Values of sensitive keys (JSON members and key=value or key: value
// pairs), Bearer/Basic credentials and long Base64-like runs become "***".
// Never fails; callable from any thread.
std::string Redact(std::string_view text);

// The same, rewriting `text` in place (no copy when nothing matches).
void RedactInPlace(std::string& text);

}  // namespace kestrune::platform::logging
