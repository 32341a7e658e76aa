// Version rules shared by the analysis and the exported comparisons; not
// part of the package's interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velquist/modpack/modpack.hpp"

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

// Strict: a lower-case "v", then major[.minor[.patch[-pre][+build]]].
std::optional<Semver> ParseSemver(std::string_view text);
// Trimmed, with a "v" put in front unless the text starts with "v" or "V".
std::optional<Semver> NormalizeSemver(std::string_view text);
int CompareSemver(const Semver& a, const Semver& b);

// Empty or "stable" without regard to case.
bool IsStableRelease(std::string_view release_type);
bool IsPrereleaseVersion(std::string_view version);
bool IsPrereleaseTarget(const ModVersion& candidate);

}  // namespace velquist::modpack
