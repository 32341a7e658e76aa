/*
 * Exposes the game version service to the page. The dispatcher decodes a call's arguments, using
 * FromJson here for the install request; the method then asks the service and converts its answer
 * into the DTOs that are sent back.
 */
#include "internal/transport/bridge/game_version_controller.hpp"

#include <fmt/format.h>

#include <utility>

namespace kestrune::bridge {

base::Status FromJson(const Json& value, InstallVersionRequest& out) {
  // Null counts as a request with nothing filled in: the fields keep their defaults and the
  // service decides what to make of them.
  if (value.is_null()) return base::Ok();
  if (!value.is_object()) {
    // For an array the page reads "GameVersionController.InstallLocalVersion: argument 1: cannot
    // use array as an install request".
    return base::Fail(base::Error(
        fmt::format("cannot use {} as an install request", value.type_name())));
  }
  KST_TRY(base::json::Read(value, "id", out.id));
  KST_TRY(base::json::Read(value, "name", out.name));
  KST_TRY(base::json::Read(value, "sourcePath", out.source_path));
  KST_TRY(base::json::Read(value, "executableRelativePath",
                           out.executable_relative_path));
  return base::json::Read(value, "expectedSha256", out.expected_sha256);
}

base::Result<OperationDto> GameVersionController::InstallLocalVersion(
    InstallVersionRequest request) const {
  // The request was taken by value, so its strings can be moved on. Designated initializers must
  // follow the order in which the fields are declared.
  KST_ASSIGN(
      operations::Operation operation,
      p_.versions->InstallLocal(
          Context(), versions::LocalInstallRequest{
                         .id = std::move(request.id),
                         .name = std::move(request.name),
                         .source_path = std::move(request.source_path),
                         .executable_relative_path =
                             std::move(request.executable_relative_path),
                         .expected_sha256 = std::move(request.expected_sha256),
                     }));
  return ToOperationDto(operation);
}

base::Result<OperationDto> GameVersionController::InstallVersion(
    std::string version_id) const {
  // Of the install record, the page gets just the operation.
  KST_ASSIGN(versions::Install install,
             p_.versions->InstallCatalog(Context(), version_id));
  return ToOperationDto(install.operation);
}

base::Result<std::vector<AvailableGameVersionDto>>
GameVersionController::ListAvailableVersions() const {
  KST_ASSIGN(std::vector<versions::AvailableGameVersion> listed,
             p_.versions->ListAvailable(Context()));
  return EachAs(listed, ToAvailableVersionDto);
}

base::Result<std::vector<GameVersionDto>>
GameVersionController::ListInstalledVersions() const {
  KST_ASSIGN(std::vector<versions::GameVersion> listed,
             p_.versions->List(Context()));
  return EachAs(listed, ToVersionDto);
}

base::Status GameVersionController::RemoveVersion(std::string version_id,
                                                  bool delete_files) const {
  return p_.versions->Remove(Context(), version_id, delete_files);
}

// Dispatch finds a handler by these names, so renaming one breaks the page's calls. The pointer is
// to a const controller, so the bound methods must be const too. Moving it in the last binding is
// sound because the earlier calls of the chain have already taken their copies.
void GameVersionController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const GameVersionController> controller) {
  dispatcher.Bind("GameVersionController")
      .Method("InstallLocalVersion", controller,
              &GameVersionController::InstallLocalVersion)
      .Method("InstallVersion", controller,
              &GameVersionController::InstallVersion)
      .Method("ListAvailableVersions", controller,
              &GameVersionController::ListAvailableVersions)
      .Method("ListInstalledVersions", controller,
              &GameVersionController::ListInstalledVersions)
      .Method("RemoveVersion", std::move(controller),
              &GameVersionController::RemoveVersion);
}

}  // namespace kestrune::bridge
