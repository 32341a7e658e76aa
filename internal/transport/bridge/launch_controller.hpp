// The page's road to the launch coordinator: validate, launch (alone or
// joining a server), stop and list the running games.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/launching/launch_service.hpp"
#include "internal/sessions/play_session.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/session_dto.hpp"

namespace kestrune::bridge {

// An absent, null, empty or blank `accountId` is no explicit choice: the
// coordinator then takes the instance's default or the selected account.
struct LaunchRequest {
  std::string instance_id;
  std::optional<std::string> account_id;
};

struct ServerLaunchRequest {
  std::string instance_id;
  std::optional<std::string> account_id;
  std::string address;
};

base::Status FromJson(const Json& value, LaunchRequest& out);
base::Status FromJson(const Json& value, ServerLaunchRequest& out);

struct LaunchValidationDto {
  bool valid = false;
  std::vector<std::string> issues;
  std::vector<std::string> warnings;
};

Json ToJson(const LaunchValidationDto& validation);

// Launches and stops log their failures at warning level ("launch request
// failed" and so on, with the error); every failure reaches the page
// unchanged.
class LaunchController {
 public:
  struct Ports {
    launching::LaunchService* launches = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit LaunchController(Ports ports) : p_(ports) {}

  base::Status ForceStopInstance(const std::string& instance_id) const;
  // Never fails; takes no context.
  std::vector<std::string> GetRunningInstances() const;
  // Answers once the game process has started; its end arrives later as
  // "game:exited".
  base::Result<PlaySessionDto> LaunchInstance(
      const LaunchRequest& request) const;
  base::Result<PlaySessionDto> LaunchServer(
      const ServerLaunchRequest& request) const;
  base::Status StopInstance(const std::string& instance_id) const;
  // Fails only when the instance cannot be read; every other problem is
  // an issue or a warning of the record.
  base::Result<LaunchValidationDto> ValidateLaunch(
      const LaunchRequest& request) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const LaunchController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
