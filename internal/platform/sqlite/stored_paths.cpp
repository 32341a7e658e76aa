/*
 * Converts paths between the form in the rows and the form handed out, and rewrites rows when the
 * data folder moves. StoredPath and ResolvePath work on text alone and never ask the file system,
 * so links are not followed. RelativizePathsUnder does the same shortening in SQL over the listed
 * columns.
 */
#include "internal/platform/sqlite/stored_paths.hpp"

#include <vector>

#include "internal/platform/sqlite/db.hpp"

namespace kestrune::platform::sqlite {

namespace {

// Splits at slashes and drops empty parts, so "/" gives no elements. The views point into
// `cleaned`, which must outlive them.
std::vector<std::string_view> Elements(std::string_view cleaned) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < cleaned.size()) {
    size_t end = cleaned.find('/', start);
    if (end == std::string_view::npos) end = cleaned.size();
    if (end > start) parts.push_back(cleaned.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace

std::string PathMapper::StoredPath(std::string_view path) const {
  if (!IsAbsolute(path)) return std::string(path);
  std::string cleaned = CleanPath(path);
  std::vector<std::string_view> base = Elements(root_);
  std::vector<std::string_view> target = Elements(cleaned);
  if (target.size() < base.size()) return std::string(path);
  // Whole elements are compared, so "/data/kestrune-old" does not count as inside
  // "/data/kestrune".
  for (size_t i = 0; i < base.size(); ++i) {
    if (base[i] != target[i]) return std::string(path);
  }
  if (target.size() == base.size()) return ".";
  std::string relative;
  for (size_t i = base.size(); i < target.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += target[i];
  }
  return relative;
}

namespace {

// True when joining the path to a clean root needs no further cleaning,
// which holds for every path the store wrote itself.
bool IsCleanRelative(std::string_view path) {
  if (path == ".") return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    std::string_view part = path.substr(start, end == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : end - start);
    // An empty part means a leading, doubled or trailing slash. Such paths take the slower route
    // through CleanPath.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::string PathMapper::ResolvePath(std::string_view path) const {
  if (path.empty() || IsAbsolute(path)) return std::string(path);
  if (IsCleanRelative(path)) {
    std::string joined;
    joined.reserve(root_.size() + 1 + path.size());
    joined += root_;
    // The root "/" already ends in a slash.
    if (joined.back() != '/') joined += '/';
    joined += path;
    return joined;
  }
  return CleanPath(root_ + "/" + std::string(path));
}

namespace {

struct PathColumn {
  const char* table;
  const char* column;
};

// A new column that holds paths must be added here, or its rows keep the old folder after a move.
constexpr PathColumn kPathColumns[] = {
    {"game_versions", "installation_dir"},
    {"game_versions", "executable_path"},
    {"instances", "directory"},
    {"instances", "cover_path"},
    {"installed_mods", "file_path"},
};

}  // namespace

base::Status RelativizePathsUnder(Connection& conn, std::string_view root) {
  if (root.empty()) return base::Ok();
  std::string prefix = CleanPath(root);
  // The slash keeps siblings such as "/Old/kestrune2" from matching "/Old/kestrune".
  if (prefix.back() != '/') prefix += '/';
  for (const PathColumn& path : kPathColumns) {
    KST_ASSIGN(bool exists, TableExists(conn, path.table));
    if (!exists) continue;
    // instr() = 1 is an exact, case-sensitive prefix test; length() counts
    // characters as substr() does, so names outside ASCII cut correctly.
    std::string sql = fmt::format(
        "UPDATE {0} SET {1} = substr({1}, length(?1) + 1) "
        "WHERE {1} IS NOT NULL AND instr({1}, ?1) = 1",
        path.table, path.column);
    // An error stops the loop with earlier columns already rewritten; undoing them is left to the
    // caller's transaction.
    KST_TRY(conn.Run(sql, prefix));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::sqlite
