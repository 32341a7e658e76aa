// The launcher's own version as a semantic version text.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::buildinfo {

// The build's version; else the product version of the embedded build
// configuration; else "0.0.0". Never fails.
std::string Version();

// The same choice from explicit inputs: the build value and the text of the
// build configuration document.
std::string VersionFrom(std::string_view build_value,
                        std::string_view build_config);

// The text without surrounding white space and one leading "v" when that is
// a complete Semantic Versioning 2.0.0 version, else empty.
std::string CanonicalSemanticVersion(std::string_view text);

// The trimmed text; "a.b.c.0" (exactly four parts, the last "0") becomes
// "a.b.c".
std::string NormalizeVersion(std::string_view text);

}  // namespace kestrune::buildinfo
