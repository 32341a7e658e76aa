// The container the launcher runs with until the composition root builds the
// whole application: the lifecycle, the application controller, the event
// adapter, the tray and the log feed to the page. Nothing else exists yet,
// so nothing else is offered.
#pragma once

#include <atomic>
#include <filesystem>

#include "cmd/kestrune/container.hpp"
#include "internal/app/lifecycle.hpp"

namespace kestrune::shell {

class BootContainer final : public Container {
 public:
  // `tray_icon` is the PNG file the tray host loads.
  explicit BootContainer(std::filesystem::path tray_icon);

  const bridge::Dispatcher& Controllers() const override { return dispatcher_; }
  bridge::EventAdapter& Events() override { return events_; }
  bridge::AssetHandler* ExtraAssets() override { return nullptr; }

  void Startup(const base::Context& ctx,
               bridge::WindowControl& window) override;
  bool BeforeWindowClose(const base::Context& ctx) override;
  void SignalReceived() override;
  void Shutdown(const base::Context& ctx) override;

 private:
  std::filesystem::path tray_icon_;
  app::Lifecycle lifecycle_;
  bridge::Dispatcher dispatcher_;
  bridge::EventAdapter events_;
  std::atomic<bridge::WindowControl*> window_ = nullptr;
  std::atomic<bool> quitting_ = false;
};

}  // namespace kestrune::shell
