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
#include "internal/launching/coordinator.hpp"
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

// What the controller needs of the launch coordinator.
class LaunchService {
 public:
  virtual ~LaunchService() = default;
  virtual base::Result<sessions::PlaySession> Launch(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id) = 0;
  virtual base::Result<sessions::PlaySession> LaunchServer(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id, std::string_view address) = 0;
  virtual base::Result<launching::Validation> ValidateLaunch(
      const base::Context& ctx, std::string_view instance_id,
      const std::optional<std::string>& account_id) = 0;
  virtual base::Status Stop(const base::Context& ctx,
                            std::string_view instance_id, bool force) = 0;
  // Sorted ascending.
  virtual std::vector<std::string> RunningInstanceIds() const = 0;
};

// The port over the coordinator (or anything with its operations).
template <typename Coordinator>
class LaunchServiceOver final : public LaunchService {
 public:
  explicit LaunchServiceOver(Coordinator& coordinator)
      : coordinator_(coordinator) {}
  base::Result<sessions::PlaySession> Launch(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id) override {
    return coordinator_.Launch(ctx, instance_id, std::move(account_id));
  }
  base::Result<sessions::PlaySession> LaunchServer(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id,
      std::string_view address) override {
    return coordinator_.LaunchServer(ctx, instance_id, std::move(account_id),
                                     address);
  }
  base::Result<launching::Validation> ValidateLaunch(
      const base::Context& ctx, std::string_view instance_id,
      const std::optional<std::string>& account_id) override {
    return coordinator_.ValidateLaunch(ctx, instance_id, account_id);
  }
  base::Status Stop(const base::Context& ctx, std::string_view instance_id,
                    bool force) override {
    return coordinator_.Stop(ctx, instance_id, force);
  }
  std::vector<std::string> RunningInstanceIds() const override {
    return coordinator_.RunningInstanceIds();
  }

 private:
  Coordinator& coordinator_;
};

// Launches and stops log their failures at warning level ("launch request
// failed" and so on, with the error); every failure reaches the page
// unchanged.
class LaunchController {
 public:
  LaunchController(const Lifecycle& lifecycle, LaunchService& svc)
      : lifecycle_(lifecycle), svc_(svc) {}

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
  const Lifecycle& lifecycle_;
  LaunchService& svc_;
};

}  // namespace kestrune::bridge
