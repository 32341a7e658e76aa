/*
 * Passes the page's launch and stop requests to the launch service and converts its answers.
 * FromJson fills a request from the page's arguments, a controller method forwards its fields
 * together with a context, and the session or validation that comes back is turned into a DTO.
 * Failed launches and stops pass through Logged on their way to the page, while validation and the
 * list of running instances do not.
 */
#include "internal/transport/bridge/launch_controller.hpp"

#include "base/log.hpp"

namespace kestrune::bridge {

namespace {

// The page's failure, also in the log.
template <typename R>
R Logged(R result, const char* message) {
  if (!result) base::log::Warn(message, {{"error", result.error()}});
  return result;
}

}  // namespace

// The object check comes first because the reads below look up members by key. The account id goes
// through ReadOptional, the instance id through Read, so only the account may be left out.
base::Status FromJson(const Json& value, LaunchRequest& out) {
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  return ReadOptional(value, "accountId", out.account_id);
}

// The address is read like the instance id: a request without it fails here, before the launch
// service is called.
base::Status FromJson(const Json& value, ServerLaunchRequest& out) {
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  KST_TRY(ReadOptional(value, "accountId", out.account_id));
  return base::json::Read(value, "address", out.address);
}

Json ToJson(const LaunchValidationDto& validation) {
  return Record()
      .Set("valid", validation.valid)
      .Set("issues", validation.issues)
      .Set("warnings", validation.warnings)
      .Build();
}

// Differs from StopInstance only in the last argument to Stop, true here and false there, and in
// the log message.
base::Status LaunchController::ForceStopInstance(
    const std::string& instance_id) const {
  return Logged(p_.launches->Stop(Context(), instance_id, true),
                "force stop request failed");
}

// Takes no context and returns a plain list, so this call has no failure to report; with nothing
// running the list is empty.
std::vector<std::string> LaunchController::GetRunningInstances() const {
  return p_.launches->RunningInstanceIds();
}

base::Result<PlaySessionDto> LaunchController::LaunchInstance(
    const LaunchRequest& request) const {
  // Logged sits inside the assignment so that a failure is written to the log before it leaves the
  // method. Below this statement `session` holds a value.
  KST_ASSIGN(sessions::PlaySession session,
             Logged(p_.launches->Launch(Context(), request.instance_id,
                                        request.account_id),
                    "launch request failed"));
  return ToSessionDto(session);
}

base::Result<PlaySessionDto> LaunchController::LaunchServer(
    const ServerLaunchRequest& request) const {
  KST_ASSIGN(
      sessions::PlaySession session,
      Logged(p_.launches->LaunchServer(Context(), request.instance_id,
                                       request.account_id, request.address),
             "server launch request failed"));
  return ToSessionDto(session);
}

base::Status LaunchController::StopInstance(
    const std::string& instance_id) const {
  return Logged(p_.launches->Stop(Context(), instance_id, false),
                "stop request failed");
}

// A launch that cannot go ahead is still a successful call, answered with `valid` false and the
// issues. Only a failure to validate at all is returned as an error.
base::Result<LaunchValidationDto> LaunchController::ValidateLaunch(
    const LaunchRequest& request) const {
  KST_ASSIGN(launching::Validation validation,
             p_.launches->ValidateLaunch(Context(), request.instance_id,
                                         request.account_id));
  return LaunchValidationDto{
      .valid = validation.valid,
      .issues = std::move(validation.issues),
      .warnings = std::move(validation.warnings),
  };
}

void LaunchController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const LaunchController> controller) {
  // Each binding gets its own copy of the shared pointer, so the controller lives as long as one
  // of them does. The texts are the names the methods are bound under, so a renamed method needs
  // its text kept as long as callers use it.
  dispatcher.Bind("LaunchController")
      .Method("ForceStopInstance", controller,
              &LaunchController::ForceStopInstance)
      .Method("GetRunningInstances", controller,
              &LaunchController::GetRunningInstances)
      .Method("LaunchInstance", controller, &LaunchController::LaunchInstance)
      .Method("LaunchServer", controller, &LaunchController::LaunchServer)
      .Method("StopInstance", controller, &LaunchController::StopInstance)
      .Method("ValidateLaunch", controller, &LaunchController::ValidateLaunch);
}

}  // namespace kestrune::bridge
