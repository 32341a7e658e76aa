// The identity rules shared by every install path.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestrune::versions {

inline constexpr size_t kMaxIdBytes = 180;

// The ID without surrounding white space; VALIDATION_ERROR when it is
// empty, longer than 180 bytes or holds a control character.
base::Result<std::string> ValidateId(std::string_view id);

// A single plain file name, or VERSION_CATALOG_UNAVAILABLE.
base::Status ValidateCatalogFilename(std::string_view filename);

// "game-version:<id>": one install of a version at a time.
std::string OperationKey(std::string_view id);

}  // namespace kestrune::versions
