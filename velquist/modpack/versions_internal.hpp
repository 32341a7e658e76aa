// Version rules shared by the analysis and the exported comparisons; not
// part of the package's interface.
#pragma once

#include <string_view>

#include "velquist/modpack/modpack.hpp"
#include "velquist/modpack/semver.hpp"

namespace velquist::modpack {

// Empty or "stable" without regard to case.
bool IsStableRelease(std::string_view release_type);
bool IsPrereleaseVersion(std::string_view version);
bool IsPrereleaseTarget(const ModVersion& candidate);

}  // namespace velquist::modpack
