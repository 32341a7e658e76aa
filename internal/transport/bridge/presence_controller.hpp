// Discord rich presence from the page: connect now, and switch it on or off.
#pragma once

#include <memory>

#include "base/context.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::bridge {

// What the controller needs of the presence service; neither call fails
// (the service logs what goes wrong).
class PresenceService {
 public:
  virtual ~PresenceService() = default;
  virtual void Connect(const base::Context& ctx) = 0;
  virtual void SetEnabled(const base::Context& ctx, bool enabled) = 0;
};

template <typename Service>
class PresenceServiceOver final : public PresenceService {
 public:
  explicit PresenceServiceOver(Service& service) : service_(service) {}
  void Connect(const base::Context& ctx) override { service_.Connect(ctx); }
  void SetEnabled(const base::Context& ctx, bool enabled) override {
    service_.SetEnabled(ctx, enabled);
  }

 private:
  Service& service_;
};

class PresenceController {
 public:
  PresenceController(const Lifecycle& lifecycle, PresenceService& service)
      : lifecycle_(lifecycle), service_(service) {}

  void Connect() const;
  void SetEnabled(bool enabled) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const PresenceController> controller);

 private:
  const Lifecycle& lifecycle_;
  PresenceService& service_;
};

}  // namespace kestrune::bridge
