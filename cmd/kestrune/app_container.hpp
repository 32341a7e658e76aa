// The application container as the shell sees it.
#pragma once

#include <memory>
#include <utility>

#include "cmd/kestrune/container.hpp"
#include "internal/app/container.hpp"

namespace kestrune::shell {

// Forwards each call of the shell's container interface to the application container, adding no
// state or logic. The shell can thus hold this or another Container without knowing which.
class AppContainer final : public Container {
 public:
  explicit AppContainer(std::unique_ptr<app::Container> app)
      : app_(std::move(app)) {}

  const bridge::Dispatcher& Controllers() const override {
    return app_->Controllers();
  }
  bridge::EventAdapter& Events() override { return app_->Events(); }
  bridge::AssetHandler* ExtraAssets() override { return app_->ExtraAssets(); }
  void Startup(const base::Context& ctx,
               bridge::WindowControl& window) override {
    app_->Startup(ctx, window);
  }
  bool BeforeWindowClose(const base::Context& ctx) override {
    return app_->BeforeWindowClose(ctx);
  }
  void SignalReceived() override { app_->SignalReceived(); }
  void Shutdown(const base::Context& ctx) override { app_->Shutdown(ctx); }

 private:
  // Owned here: the references and pointers handed out above come from this object, so callers
  // must not use them after the adapter is destroyed.
  std::unique_ptr<app::Container> app_;
};

}  // namespace kestrune::shell
