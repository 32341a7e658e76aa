#include "internal/platform/nativefs/nativefs.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/environment.hpp"
#include "base/fserror.hpp"

namespace kestrune::platform::nativefs {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Starts the desktop's default handler for `target`, which must not read as
// an option.
base::Status StartHandler(std::string target) {
  char program[] = "xdg-open";
  char* argv[] = {program, target.data(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the handler through an
  // intermediate child that it reaps at once, so no zombie is left behind
  // and nothing has to wait for the file manager.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                              G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  const std::vector<std::string> environment = base::environment::ForChildren();
  if (!g_spawn_async(nullptr, argv,
                     base::environment::Pointers(environment).data(), flags,
                     nullptr, nullptr, nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return base::Fail("start xdg-open: " + message);
  }
  return base::Ok();
}

}  // namespace

base::Status Opener::OpenDirectory(const std::string& path) {
  if (path.empty() || !IsFolder(path)) return base::Fail(base::kErrNotExist);
  // An absolute path starts with "/", so the handler can never read it as
  // an option.
  std::error_code ec;
  std::string folder = std::filesystem::absolute(path, ec).string();
  if (ec) return base::Fail(base::kErrNotExist);

  return StartHandler(std::move(folder));
}

base::Status Opener::OpenUrl(const std::string& address) {
  if (address.empty() || address.front() == '-') {
    return base::Fail("refused to open an address that reads as an option");
  }
  return StartHandler(address);
}

}  // namespace kestrune::platform::nativefs
