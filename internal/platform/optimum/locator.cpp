#include "internal/platform/optimum/locator.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/url.hpp"

namespace kestrune::platform::optimum {

namespace {

namespace fs = std::filesystem;
using kestrune::optimum::Installation;
using kestrune::optimum::kErrInvalidOptimumInstallation;
using kestrune::optimum::kErrOptimumExecutableMissing;
using kestrune::optimum::kErrOptimumNotFound;

base::Error SystemError(std::string_view what, const std::string& path,
                        int err) {
  return base::Error(fmt::format("{} {}: {}", what, path, std::strerror(err)));
}

// The folder `path` names: a folder itself, or the folder of any other
// existing entry (the executable picked inside it).
base::Result<std::string> RequireDirectory(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(base::CleanPath(path), ec);
  if (ec) {
    return base::Fail(base::Join(
        {kErrInvalidOptimumInstallation, base::Error(ec.message())}));
  }
  std::string folder = base::CleanPath(absolute.string());
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    int err = errno;
    base::Error cause = SystemError("stat", folder, err);
    if (err == ENOENT || err == ENOTDIR)
      return base::Fail(base::Join({kErrOptimumNotFound, cause}));
    return base::Fail(cause);
  }
  if (S_ISDIR(st.st_mode)) return folder;
  return fs::path(folder).parent_path().string();
}

base::Status RequireRegular(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int err = errno;
    base::Error cause = SystemError("stat", path, err);
    if (err == ENOENT || err == ENOTDIR)
      return base::Fail(base::Join({kErrOptimumExecutableMissing, cause}));
    return base::Fail(cause);
  }
  if (!S_ISREG(st.st_mode)) return base::Fail(kErrOptimumExecutableMissing);
  return base::Ok();
}

std::string Join(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / name).string();
}

}  // namespace

std::vector<std::string> DefaultCandidates() {
  std::vector<std::string> out;
  const char* home = std::getenv("HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') {
    out.push_back(Join(data, "Optimum"));
  } else if (home != nullptr && *home != '\0') {
    out.push_back(Join(Join(home, ".local/share"), "Optimum"));
  }
  if (home != nullptr && *home != '\0')
    out.push_back(Join(Join(home, "Games"), "Optimum"));
  return out;
}

Locator::Locator(std::vector<std::string> candidates)
    : candidates_(candidates.empty() ? DefaultCandidates()
                                     : std::move(candidates)) {}

base::Result<Installation> Locator::Detect() {
  for (const std::string& candidate : candidates_) {
    if (base::Result<Installation> found = Inspect(candidate)) return found;
  }
  return base::Fail(kErrOptimumNotFound);
}

base::Result<Installation> Locator::Inspect(const std::string& path) {
  KST_ASSIGN(std::string folder, RequireDirectory(path));
  KST_TRY(RequireRegular(Join(folder, kExecutable)));
  KST_TRY(RequireRegular(Join(folder, kGameExecutable)));
  if (base::Status marked =
          RequireRegular(Join(Join(folder, kStateFolder), kCompletionMark));
      !marked) {
    return base::Fail(
        base::Join({kErrInvalidOptimumInstallation, marked.error()}));
  }
  return Installation{folder, Join(folder, kExecutable), folder,
                      GameVersion(folder), /*exclusive=*/true};
}

std::string Locator::GameVersion(const std::string& folder) {
  static const RE2 pattern(R"(^version-([0-9]+\.[0-9]+\.[0-9]+)\.txt$)");
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder) / "assets", ec);
  if (ec) return "";
  std::string found;
  int count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return "";
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) continue;
    std::string version;
    if (RE2::FullMatch(it->path().filename().string(), pattern, &version)) {
      found = version;
      ++count;
    }
  }
  return count == 1 ? found : "";
}

base::Result<bool> Locator::InUse(const Installation& installation) {
  std::string state = Join(installation.path, kStateFolder);
  struct stat st;
  if (stat(state.c_str(), &st) != 0)
    return base::Fail(SystemError("stat", state, errno));
  std::string lock = Join(state, kLockFile);
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::Fail(SystemError("open", lock, errno));
  bool in_use = false;
  base::Error failure;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      in_use = true;
    } else {
      failure = SystemError("lock", lock, errno);
    }
  }
  // Closing drops our lock at once.
  if (close(fd) != 0 && !failure) failure = SystemError("close", lock, errno);
  if (failure) return base::Fail(failure);
  return in_use;
}

}  // namespace kestrune::platform::optimum
