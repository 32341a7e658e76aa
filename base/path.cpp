/*
 * Resolves and compares "/" paths as text, asking the system only for the working folder and the
 * home folder. RelativeInside cleans both paths before comparing them, and PathsOverlap builds on
 * it with letter case folded. No symbolic links are followed, so two names of one folder count as
 * different paths.
 */
#include "base/path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.hpp"
#include "base/url.hpp"

namespace base {

Result<std::string> AbsolutePath(std::string_view path) {
  if (path.starts_with('/')) return CleanPath(path);
  std::vector<char> cwd(4096);
  // ERANGE means that the buffer is too short, so it is doubled and tried again; another error,
  // such as a removed working folder, ends the call.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) {
      return Fail(std::string("getcwd: ") + std::strerror(errno));
    }
    cwd.resize(cwd.size() * 2);
  }
  return CleanPath(std::string(cwd.data()) + "/" + std::string(path));
}

std::optional<std::string> PathSegment(std::string_view text) {
  std::string_view segment = TrimSpace(text);
  if (segment.empty() || segment == "." || segment == ".." ||
      segment.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  // A letter and a colon are refused even with more text behind them, so "c:x" fails while "12:3"
  // passes.
  if (segment.size() >= 2 &&
      std::isalpha(static_cast<unsigned char>(segment[0])) != 0 &&
      segment[1] == ':') {
    return std::nullopt;
  }
  return std::string(segment);
}

std::optional<std::string> RelativeInside(std::string_view folder,
                                          std::string_view target) {
  std::string base = CleanPath(folder);
  std::string inner = CleanPath(target);
  // The closing slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in one,
  // and a second would match nothing.
  std::string prefix = base == "/" ? base : base + "/";
  if (inner.size() <= prefix.size() || !inner.starts_with(prefix)) {
    return std::nullopt;
  }
  return inner.substr(prefix.size());
}

bool PathsOverlap(std::string_view a, std::string_view b) {
  std::string x = FoldCase(CleanPath(a));
  std::string y = FoldCase(CleanPath(b));
  return x == y || RelativeInside(x, y) || RelativeInside(y, x);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return home;
  }
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  // The call returns 0 with a null result when the user has no entry, so both are checked. pw_dir
  // points into the buffer, so it is copied into the returned string.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) ==
          0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "";
}

std::string ParentOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string BaseOf(std::string_view path) {
  // Without a slash, npos + 1 wraps to 0 and the whole text is returned.
  return std::string(path.substr(path.find_last_of('/') + 1));
}

}  // namespace base
