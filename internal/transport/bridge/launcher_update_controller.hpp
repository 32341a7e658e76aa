// The launcher's own update as the settings page and the update dialog
// reach it: the running version, the check, the installation with its
// progress events and the quit that lets the hand-over restart the
// launcher, and outside links opened after a check.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/events/publisher.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/desktop/opener.hpp"
#include "internal/transport/bridge/window_adapter.hpp"
#include "internal/updates/service.hpp"

namespace kestrune::bridge {

// How long after a finished installation the application quits, so that
// the page sees the call resolve and the last progress event first.
inline constexpr std::chrono::milliseconds kQuitAfterUpdate{250};

// The download address, checksum and signature stay in the backend.
struct LauncherUpdateDTO {
  updates::Update update = {};
};

Json ToJson(const LauncherUpdateDTO& dto);

// Holds no state; the ports must outlive it.
class LauncherUpdateController {
 public:
  struct Ports {
    updates::Service* service = nullptr;
    events::Publisher* events = nullptr;
    AppQuitter* quitter = nullptr;
    desktop::Opener* opener = nullptr;
    Lifecycle* lifecycle = nullptr;
  };

  explicit LauncherUpdateController(Ports ports) : p_(ports) {}

  base::Result<LauncherUpdateDTO> CheckUpdates(std::string channel) const;
  std::string CurrentVersion() const;
  // Resolves once the hand-over has started; the application quits
  // kQuitAfterUpdate later unless shut-down has begun by then.
  base::Status InstallUpdate(std::string channel) const;
  base::Status OpenReleasePage(std::string channel) const;
  base::Status OpenUrl(std::string address) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const LauncherUpdateController> c);

 private:
  Ports p_;
};

}  // namespace kestrune::bridge
