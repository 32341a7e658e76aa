// Semantic Versioning 2.0.0 precedence over texts with a leading "v"
// ("v1.2.3", "v8.0.11-rc.1+build"). The short forms "vMAJOR" and
// "vMAJOR.MINOR" are valid and stand for MAJOR.0.0 and MAJOR.MINOR.0.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::buildinfo {

struct SemanticVersion {
  std::string major;  // decimal digits without leading zeros
  std::string minor;
  std::string patch;
  std::vector<std::string> prerelease;  // identifiers, empty for a release
};

// The parts of a valid "v…" text; nullopt for anything else.
std::optional<SemanticVersion> ParseSemanticVersion(std::string_view text);

inline bool IsValidSemanticVersion(std::string_view text) {
  return ParseSemanticVersion(text).has_value();
}

// -1, 0 or +1 by precedence: build metadata is ignored, a pre-release
// orders below its release. An invalid text orders below every valid one
// and equal to other invalid ones.
int CompareSemanticVersions(std::string_view a, std::string_view b);

}  // namespace kestrune::buildinfo
