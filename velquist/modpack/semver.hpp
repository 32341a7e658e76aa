// Strict semantic versions with a leading "v", and the lenient reading that
// puts the "v" in front of a bare version text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velquist::modpack {

// A parsed semantic version.
struct Semver {
  std::string major;
  std::string minor = "0";
  std::string patch = "0";
  std::string prerelease;  // with its leading '-', or empty

  // "v" major.minor.patch and the prerelease; build metadata dropped.
  std::string Canonical() const;
};

// Strict: a lower-case "v", then major[.minor[.patch[-pre][+build]]]; the
// short forms carry neither a prerelease nor build metadata.
std::optional<Semver> ParseSemver(std::string_view text);
// Trimmed, with a "v" put in front unless the text starts with "v" or "V"
// (so an upper-case "V" never parses).
std::optional<Semver> NormalizeSemver(std::string_view text);
// Semantic Versioning precedence, build metadata ignored: -1, 0 or 1.
int CompareSemver(const Semver& a, const Semver& b);

}  // namespace velquist::modpack
