#include "cmd/kestrune/boot_container.hpp"

#include "base/log.hpp"
#include "internal/platform/logging/logging.hpp"
#include "internal/platform/tray/tray.hpp"
#include "internal/transport/bridge/app_controller.hpp"

namespace kestrune::shell {

BootContainer::BootContainer(std::filesystem::path tray_icon)
    : tray_icon_(std::move(tray_icon)) {
  bridge::AppController::BindTo(dispatcher_,
                                std::make_shared<bridge::AppController>());
}

void BootContainer::Startup(const base::Context& ctx,
                            bridge::WindowControl& window) {
  lifecycle_.Startup(ctx);
  window_ = &window;
  platform::tray::Run(platform::tray::Config{
      .labels = platform::tray::LabelsFor("en"),
      .on_open =
          [this] {
            if (auto* w = window_.load()) w->Show();
          },
      .on_quit =
          [this] {
            quitting_ = true;
            if (auto* w = window_.load()) w->Quit();
          },
      .icon_png = tray_icon_,
  });
  base::log::Info("wire: tray started");
  platform::logging::SetEmitter([this](const platform::logging::Entry& entry) {
    events_.Publish("logs:append", entry.Line());
  });
}

bool BootContainer::BeforeWindowClose(const base::Context& /*ctx*/) {
  // Hiding without a tray host would leave no way back to the window.
  if (quitting_ || !platform::tray::HostConnected()) return false;
  if (auto* w = window_.load()) w->Hide();
  return true;
}

void BootContainer::SignalReceived() {
  quitting_ = true;
  // Before the window is ready a signal only marks the quit: the first
  // close then ends the launcher instead of hiding it.
  if (auto* w = window_.load()) w->Quit();
}

void BootContainer::Shutdown(const base::Context& /*ctx*/) {
  platform::tray::Stop();
  platform::logging::SetEmitter({});
  lifecycle_.Shutdown();
  window_ = nullptr;
}

}  // namespace kestrune::shell
