/*
 * Puts the free functions of platform::tray behind the Tray interface. The object holds nothing
 * but the icon's path, so Stop and HostConnected act on the platform's tray, not on state kept
 * here.
 */
#include "internal/app/desktop.hpp"
#include "internal/platform/tray/tray.hpp"

namespace kestrune::app::desktop {
namespace {

class SystemTray final : public Tray {
 public:
  explicit SystemTray(std::filesystem::path icon_png)
      : icon_png_(std::move(icon_png)) {}

  void Run(std::string_view language, std::function<void()> on_open,
           std::function<void()> on_quit) override {
    // The labels are chosen once, so a later language change does not reach them.
    platform::tray::Run(platform::tray::Config{
        .labels = platform::tray::LabelsFor(language),
        .on_open = std::move(on_open),
        .on_quit = std::move(on_quit),
        .icon_png = icon_png_,
    });
  }
  void Stop() override { platform::tray::Stop(); }
  bool HostConnected() override { return platform::tray::HostConnected(); }

 private:
  std::filesystem::path icon_png_;
};

}  // namespace

std::unique_ptr<Tray> NewSystemTray(std::filesystem::path icon_png) {
  return std::make_unique<SystemTray>(std::move(icon_png));
}

}  // namespace kestrune::app::desktop
