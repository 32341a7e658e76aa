#include "internal/app/desktop.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "base/log.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/dataroot/process.hpp"
#include "internal/platform/mousenavigation/mousenavigation.hpp"
#include "internal/transport/webassets/webassets.hpp"

namespace kestrune::app::desktop {
namespace {

constexpr char kIconPath[] = "/icon.png";
constexpr char kIconFile[] = "kestrune.png";
constexpr auto kMovingLauncherWait = std::chrono::seconds(30);
// How often the lock is tried while the launcher that moved still holds it.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

void SetDefaultWindowIcon(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

// The tray host reads the icon from a file; empty when it cannot be written.
std::filesystem::path WriteIconFile(std::span<const unsigned char> png,
                                    const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::filesystem::path path = folder / kIconFile;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()),
            static_cast<std::streamsize>(png.size()));
  return out ? path : std::filesystem::path();
}

}  // namespace

HeldLock WaitForMovingLauncher(std::string_view instance_id) {
  using platform::singleinstance::InstanceLock;
  auto manager = platform::dataroot::Manager::New();
  if (!manager) return {};
  std::optional<pid_t> pid = manager->MovingLauncher();
  if (!pid) return {};
  base::log::Info(
      "dataroot: waiting for the launcher that moved the data folder",
      {{"pid", *pid}});
  base::Result<std::filesystem::path> folder =
      platform::singleinstance::InstanceDirectory(instance_id);
  const auto deadline = std::chrono::steady_clock::now() + kMovingLauncherWait;
  while (folder) {
    base::Result<std::unique_ptr<InstanceLock>> lock =
        InstanceLock::TryAcquire(*folder);
    if (!lock) break;
    if (*lock) return HeldLock{*folder, std::move(*lock)};
    // Held past the wait: some other launcher runs, and is presented.
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(kLockRetry);
  }
  platform::dataroot::WaitForProcessExit(*pid, kMovingLauncherWait);
  return {};
}

void AttachTray(Container& container,
                const std::filesystem::path& icon_folder) {
  std::filesystem::path icon_file;
  if (std::optional<webassets::Asset> png = webassets::Find(kIconPath)) {
    SetDefaultWindowIcon(png->data);
    icon_file = WriteIconFile(png->data, icon_folder);
  }
  container.SetTray(NewSystemTray(std::move(icon_file)));
}

void PageReady(Container& container, GtkWindow* window) {
  platform::mousenavigation::Install(
      window, [events = &container.Events()](int direction) {
        events->Publish("navigation:mouse", direction);
      });
}

}  // namespace kestrune::app::desktop
