// Absolute paths and whether one path lies inside another, on "/" paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

// The cleaned absolute form of `path`, relative ones joined to the working
// folder.
Result<std::string> AbsolutePath(std::string_view path);

// The path of `target` relative to `folder` when it lies strictly inside
// it (both cleaned first); nullopt for the folder itself and anything
// outside it.
std::optional<std::string> RelativeInside(std::string_view folder,
                                          std::string_view target);

}  // namespace base
