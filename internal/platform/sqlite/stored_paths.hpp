// Paths inside the data folder are stored relative to it, so that moving the
// folder keeps the rows valid; paths elsewhere are stored as they are.
// POSIX paths: "/" separators, names compared byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/url.hpp"

namespace kestrune::platform::sqlite {

class Connection;

// The lexically shortest equivalent path: repeated and trailing slashes,
// "." and resolvable ".." elements removed; "" becomes ".".
using base::CleanPath;

// Converts between stored and handed-out paths for one data folder.
class PathMapper {
 public:
  // `root` must be absolute; it is cleaned here.
  explicit PathMapper(std::string_view root) : root_(CleanPath(root)) {}

  const std::string& root() const { return root_; }

  // The form to write: relative when the path is absolute and lies inside
  // the root ("." for the root itself), otherwise unchanged.
  std::string StoredPath(std::string_view path) const;
  // The form to hand out: relative paths joined to the root and cleaned,
  // empty and absolute ones unchanged.
  std::string ResolvePath(std::string_view path) const;

 private:
  std::string root_;
};

// Rewrites every path column value that begins with `root` and a slash into
// the rest of the value, on whatever transaction the connection is in. Does
// nothing for an empty root. Tables that do not exist are skipped.
base::Status RelativizePathsUnder(Connection& conn, std::string_view root);

}  // namespace kestrune::platform::sqlite
