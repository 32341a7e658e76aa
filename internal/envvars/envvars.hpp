// Checks and tidies the environment variables a user sets for launched
// games before they are stored.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestrune::envvars {

using Variables = std::map<std::string, std::string>;

// Set by the launcher itself for every game, so users may not set it.
inline constexpr char kInstanceDirVariable[] = "KESTRUNE_INSTANCE_DIR";

// A new map with every name trimmed, or a VALIDATION_ERROR for the first bad
// entry. Names that differ only by surrounding blanks end as one entry.
base::Result<Variables> Clean(const Variables& variables);

// Not empty, ASCII letters, digits and "_" only, not starting with a digit.
bool ValidName(std::string_view name);

}  // namespace kestrune::envvars
