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

// The two paths (cleaned) are the same or one lies inside the other,
// letter case ignored: a test that refuses more on a file system that
// tells case apart, never less on one that does not.
bool PathsOverlap(std::string_view a, std::string_view b);

// `text` trimmed of white space when it can name one entry of a folder on
// any system the data may come from: not empty, ".", "..", without "/" or
// "\" and without a drive prefix (a letter and ":"); nullopt otherwise.
std::optional<std::string> PathSegment(std::string_view text);

// The text before the last "/" of a path ("." without one, "/" for a
// path right below the root), and the text after it; no cleaning.
std::string ParentOf(std::string_view path);
std::string BaseOf(std::string_view path);

// The user's home folder: $HOME when it is absolute, else the account's
// entry; empty when neither names one (an empty text matches no path).
std::string HomeFolder();

}  // namespace base
