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
#include "internal/platform/singleinstance/singleinstance.hpp"
#include "internal/transport/webassets/webassets.hpp"

namespace kestrune::app::desktop {
namespace {

constexpr char kIconPath[] = "/icon.png";
constexpr char kIconFile[] = "kestrune.png";
constexpr auto kMovingLauncherWait = std::chrono::seconds(30);
// How often the lock is tried while the launcher that moved still holds it.
constexpr auto kLockRetry = std::chrono::milliseconds(20);
// How long a later launch waits for the running launcher to answer.
constexpr auto kPresentWait = std::chrono::milliseconds(800);

using platform::singleinstance::InstanceLock;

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

// The lock `WaitForMovingLauncher` took, and its folder; no lock when the
// wait did not take it.
struct HeldLock {
  std::filesystem::path folder;
  std::unique_ptr<InstanceLock> lock;
};

// See SingleInstance::Claim.
HeldLock WaitForMovingLauncher(std::string_view instance_id) {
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

enum class Bus { kNone, kPrimary, kRemote };

// Registers `app` on the session bus. kRemote when a launcher there already
// holds the name: it has been asked to present its window then.
Bus RegisterOnBus(GtkApplication* gtk_app) {
  if (gtk_app == nullptr) return Bus::kNone;
  GError* error = nullptr;
  GApplication* app = G_APPLICATION(gtk_app);
  if (!g_application_register(app, nullptr, &error)) {
    base::log::Warn("bridge: could not register on the session bus",
                    {{"error", base::Error(error->message)}});
    g_error_free(error);
    return Bus::kNone;
  }
  if (g_application_get_is_remote(app)) {
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return Bus::kRemote;
  }
  return g_application_get_dbus_connection(app) != nullptr ? Bus::kPrimary
                                                           : Bus::kNone;
}

// The lock in the folder of `instance_id`, which `folder` receives first;
// null when another process holds it.
base::Result<std::unique_ptr<InstanceLock>> LockIn(
    std::string_view instance_id, std::filesystem::path& folder) {
  KST_ASSIGN(folder, platform::singleinstance::InstanceDirectory(instance_id));
  return InstanceLock::TryAcquire(folder);
}

}  // namespace

SingleInstance::SingleInstance() = default;
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

base::Result<SingleInstance> SingleInstance::Claim(
    GtkApplication* app, std::string_view instance_id) {
  SingleInstance claim;
  if (HeldLock held = WaitForMovingLauncher(instance_id); held.lock) {
    claim.folder_ = std::move(held.folder);
    claim.lock_ = std::move(held.lock);
  }
  const Bus bus = RegisterOnBus(app);
  if (bus == Bus::kRemote) return claim;
  if (!claim.lock_) {
    base::Result<std::unique_ptr<InstanceLock>> lock =
        LockIn(instance_id, claim.folder_);
    if (!lock) {
      // The bus name alone keeps a second launcher out of this session.
      if (bus != Bus::kPrimary) return base::Fail(lock.error());
      base::log::Warn(
          "bridge: no single-instance lock file; relying on the bus",
          {{"error", lock.error()}});
      claim.first_ = true;
      return claim;
    }
    claim.lock_ = std::move(*lock);
  }
  if (claim.lock_) {
    platform::dataroot::SetInstanceLockHeld(true);
    claim.first_ = true;
    return claim;
  }
  if (auto st = platform::singleinstance::PresentRunningInstance(claim.folder_,
                                                                 kPresentWait);
      !st) {
    base::log::Warn("bridge: the running launcher did not answer",
                    {{"error", st.error()}});
  }
  return claim;
}

void SingleInstance::AnswerLaterLaunches(std::function<void()> on_present) {
  if (!lock_) return;
  if (auto st = lock_->Listen(std::move(on_present)); !st) {
    base::log::Warn("bridge: later launches cannot reach this one",
                    {{"error", st.error()}});
  }
}

void SingleInstance::Release() { lock_.reset(); }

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
