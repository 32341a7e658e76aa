/*
 * Decides whether the running program counts as installed or portable. DetectInstallationMode
 * collects the executable's path and the APPIMAGE variable, and DetectInstallationModeAt judges
 * them: portable is the answer as soon as one check fails, installed only when all pass.
 */
#include "internal/platform/updater/installation_mode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "internal/updates/updates.hpp"

namespace kestrune::platform::updater {

namespace fs = std::filesystem;

std::string CurrentExecutable() {
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  // An empty string stands for failure, and DetectInstallationModeAt reads it as portable.
  return ec ? std::string() : exe.string();
}

bool IsDirectoryWritable(const std::string& folder) {
  const std::string probe = (fs::path(folder) / kWriteProbe).string();
  // Creating a file tests what permission bits alone do not show, such as a read-only mount.
  // O_NOFOLLOW makes the probe fail if a symbolic link has its name.
  const int fd = ::open(
      probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string DetectInstallationModeAt(const std::string& executable,
                                     std::string_view appimage) {
  const std::string portable(updates::kModePortable);
  if (!appimage.empty() || executable.empty()) return portable;
  const fs::path folder = fs::path(executable).parent_path();
  // "/kestrune" has the root as its folder and a bare "kestrune" has none; both are portable.
  if (folder.empty() || folder == folder.root_path()) return portable;
  struct stat marker {};
  // lstat does not follow links, so a marker that is a symbolic link or a directory does not
  // count.
  if (::lstat((folder / kInstallMarker).c_str(), &marker) != 0 ||
      !S_ISREG(marker.st_mode)) {
    return portable;
  }
  // For /opt/app/kestrune both /opt/app and /opt must be writable.
  if (!IsDirectoryWritable(folder.string()) ||
      !IsDirectoryWritable(folder.parent_path().string())) {
    return portable;
  }
  return std::string(updates::kModeInstalled);
}

std::string DetectInstallationMode() {
  const char* appimage = std::getenv("APPIMAGE");
  return DetectInstallationModeAt(CurrentExecutable(),
                                  appimage != nullptr ? appimage : "");
}

}  // namespace kestrune::platform::updater
