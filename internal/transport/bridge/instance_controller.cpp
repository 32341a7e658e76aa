#include "internal/transport/bridge/instance_controller.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace kestrune::bridge {

namespace {

// A blank account id names no account.
std::optional<std::string> AccountOrNone(std::optional<std::string> id) {
  if (id && base::TrimSpace(*id).empty()) return std::nullopt;
  return id;
}

}  // namespace

base::Status FromJson(const Json& value, CreateInstanceRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "name", out.name));
  KST_TRY(base::json::Read(value, "description", out.description));
  KST_TRY(base::json::Read(value, "gameVersionId", out.game_version_id));
  KST_TRY(base::json::Read(value, "gameClient", out.game_client));
  KST_TRY(ReadOptional(value, "defaultAccountId", out.default_account_id));
  out.default_account_id = AccountOrNone(std::move(out.default_account_id));
  KST_TRY(base::json::Read(value, "directory", out.directory));
  KST_TRY(base::json::Read(value, "launchArguments", out.launch_arguments));
  return base::json::Read(value, "environmentVariables",
                          out.environment_variables);
}

base::Status FromJson(const Json& value, UpdateInstanceRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "id", out.id));
  KST_TRY(base::json::Read(value, "name", out.name));
  KST_TRY(base::json::Read(value, "description", out.description));
  KST_TRY(base::json::Read(value, "gameVersionId", out.game_version_id));
  KST_TRY(ReadOptional(value, "gameClient", out.game_client));
  KST_TRY(ReadOptional(value, "defaultAccountId", out.default_account_id));
  out.default_account_id = AccountOrNone(std::move(out.default_account_id));
  KST_TRY(base::json::Read(value, "launchArguments", out.launch_arguments));
  KST_TRY(
      ReadOptional(value, "environmentVariables", out.environment_variables));
  return ReadOptional(value, "coverSourcePath", out.cover_source_path);
}

base::Status FromJson(const Json& value, CloneInstanceRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "sourceId", out.source_id));
  return base::json::Read(value, "name", out.name);
}

base::Status FromJson(const Json& value, MigrationImportRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "sourcePath", out.source_path));
  KST_TRY(base::json::Read(value, "name", out.name));
  KST_TRY(base::json::Read(value, "description", out.description));
  return base::json::Read(value, "gameVersionId", out.game_version_id);
}

base::Status FromJson(const Json& value, ExportInstanceRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  KST_TRY(base::json::Read(value, "targetPath", out.target_path));
  KST_TRY(base::json::Read(value, "name", out.name));
  return base::json::Read(value, "description", out.description);
}

base::Status FromJson(const Json& value, ImportInstanceRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "packagePath", out.package_path));
  KST_TRY(base::json::Read(value, "name", out.name));
  KST_TRY(base::json::Read(value, "description", out.description));
  KST_TRY(base::json::Read(value, "directory", out.directory));
  KST_TRY(base::json::Read(value, "gameVersionId", out.game_version_id));
  KST_TRY(base::json::Read(value, "installVersion", out.install_version));
  KST_TRY(base::json::Read(value, "allowIncompatible", out.allow_incompatible));
  return base::json::Read(value, "skipUnavailable", out.skip_unavailable);
}

base::Result<std::string> CoverDialog::SelectInstanceCover() {
  return dialogs_.OpenFile(FileDialog{
      .title = "Select an instance cover",
      .filters = {{.name = "Images (*.png, *.jpg, *.jpeg, *.gif)",
                   .patterns = "*.png;*.jpg;*.jpeg;*.gif"}},
  });
}

base::Result<InstanceDto> InstanceController::CloneInstance(
    CloneInstanceRequest request) const {
  KST_ASSIGN(instances::Instance clone,
             p_.cloner->Clone(Context(), request.source_id, request.name));
  return ToInstanceDto(clone);
}

base::Result<InstanceDto> InstanceController::CreateInstance(
    CreateInstanceRequest request) const {
  KST_ASSIGN(
      instances::Instance created,
      p_.creator->Create(
          Context(),
          instances::CreateInput{
              .name = std::move(request.name),
              .description = std::move(request.description),
              .game_version_id = std::move(request.game_version_id),
              .game_client = std::move(request.game_client),
              .directory = std::move(request.directory),
              .default_account_id = std::move(request.default_account_id),
              .launch_arguments = std::move(request.launch_arguments),
              .environment_variables = std::move(request.environment_variables),
          }));
  return ToInstanceDto(created);
}

base::Status InstanceController::DeleteInstance(std::string instance_id,
                                                bool delete_files) const {
  return p_.deleter->Delete(Context(), instance_id, delete_files);
}

base::Result<std::vector<MigrationCandidateDto>>
InstanceController::DetectExistingVintageStoryData() const {
  KST_ASSIGN(std::vector<instances::MigrationCandidate> found,
             p_.migration->Detect(Context()));
  std::vector<MigrationCandidateDto> out;
  out.reserve(found.size());
  for (instances::MigrationCandidate& c : found) {
    out.push_back(MigrationCandidateDto{std::move(c)});
  }
  return out;
}

base::Result<InstanceDto> InstanceController::GetInstance(
    std::string instance_id) const {
  KST_ASSIGN(instances::Instance instance,
             p_.queries->Get(Context(), instance_id));
  return ToInstanceDto(instance);
}

base::Result<MigrationCandidateDto>
InstanceController::InspectExistingVintageStoryData(std::string path) const {
  KST_ASSIGN(instances::MigrationCandidate candidate,
             p_.migration->Inspect(path));
  return MigrationCandidateDto{std::move(candidate)};
}

base::Result<std::vector<InstanceDto>> InstanceController::ListInstances()
    const {
  const base::Context ctx = Context();
  KST_ASSIGN(std::vector<instances::Instance> listed, p_.queries->List(ctx));
  // Each total is read once for the whole list: per instance, the reads
  // would grow with the library times its history.
  base::Result<std::map<std::string, mods::InstalledModCounts>> mods =
      p_.mod_counter->CountStoredMods(ctx);
  if (!mods) {
    base::log::Warn("could not count mods for the instance list",
                    {{"error", mods.error()}});
  }
  base::Result<std::map<std::string, int64_t>> played =
      p_.sessions->PlaytimeByInstance(ctx);
  if (!played) {
    base::log::Warn("could not read the playtime for the instance list",
                    {{"error", played.error()}});
  }
  std::vector<InstanceDto> out;
  out.reserve(listed.size());
  for (instances::Instance& instance : listed) {
    InstanceDto dto{.instance = std::move(instance)};
    if (mods) {
      if (auto it = mods->find(dto.instance.id); it != mods->end()) {
        dto.total_mod_count = it->second.total;
        dto.enabled_mod_count = it->second.enabled;
      }
    }
    if (played) {
      if (auto it = played->find(dto.instance.id); it != played->end()) {
        dto.playtime_seconds = it->second;
      }
    }
    out.push_back(std::move(dto));
  }
  return out;
}

base::Result<std::string> InstanceController::SelectInstanceCover() const {
  return p_.dialogs->SelectInstanceCover();
}

base::Result<InstanceDto> InstanceController::SetInstancePinned(
    std::string instance_id, bool pinned) const {
  KST_ASSIGN(instances::Instance instance,
             p_.updater->SetPinned(Context(), instance_id, pinned));
  return ToInstanceDto(instance);
}

base::Result<OperationDto> InstanceController::StartExistingDataImport(
    MigrationImportRequest request) const {
  KST_ASSIGN(
      operations::Operation operation,
      p_.migration->Start(
          Context(), instances::MigrationImportRequest{
                         .source_path = std::move(request.source_path),
                         .name = std::move(request.name),
                         .description = std::move(request.description),
                         .game_version_id = std::move(request.game_version_id),
                     }));
  return ToOperationDto(operation);
}

base::Result<InstanceDto> InstanceController::UpdateInstance(
    UpdateInstanceRequest request) const {
  const base::Context ctx = Context();
  KST_ASSIGN(instances::Instance merged, p_.queries->Get(ctx, request.id));
  merged.name = std::move(request.name);
  merged.description = std::move(request.description);
  merged.game_version_id = std::move(request.game_version_id);
  if (request.game_client) merged.game_client = std::move(*request.game_client);
  merged.default_account_id = std::move(request.default_account_id);
  merged.launch_arguments = std::move(request.launch_arguments);
  if (request.environment_variables) {
    merged.environment_variables = std::move(*request.environment_variables);
  }
  KST_ASSIGN(instances::Instance saved,
             p_.updater->UpdateWithCover(ctx, std::move(merged),
                                         request.cover_source_path));
  return ToInstanceDto(saved);
}

void InstanceController::BindTo(
    Dispatcher& dispatcher, std::shared_ptr<const InstanceController> c) {
  dispatcher.Bind("InstanceController")
      .Method("CloneInstance", c, &InstanceController::CloneInstance)
      .Method("CreateInstance", c, &InstanceController::CreateInstance)
      .Method("DeleteInstance", c, &InstanceController::DeleteInstance)
      .Method("DetectExistingVintageStoryData", c,
              &InstanceController::DetectExistingVintageStoryData)
      .Method("GetInstance", c, &InstanceController::GetInstance)
      .Method("InspectExistingVintageStoryData", c,
              &InstanceController::InspectExistingVintageStoryData)
      .Method("ListInstances", c, &InstanceController::ListInstances)
      .Method("SelectInstanceCover", c,
              &InstanceController::SelectInstanceCover)
      .Method("SetInstancePinned", c, &InstanceController::SetInstancePinned)
      .Method("StartExistingDataImport", c,
              &InstanceController::StartExistingDataImport)
      .Method("UpdateInstance", c, &InstanceController::UpdateInstance);
}

std::string ProposedPackageName(std::string_view name) {
  std::string proposed = name.empty() ? "instance.kestrune" : std::string(name);
  const size_t base = proposed.find_last_of("/\\");
  const std::string_view file =
      std::string_view(proposed).substr(base == std::string::npos ? 0 : base + 1);
  if (file.find('.') == std::string_view::npos) proposed += ".kestrune";
  return proposed;
}

namespace {

const FileFilter kPackageFilter{.name = "Kestrune packages (*.kestrune)",
                                .patterns = "*.kestrune"};

}  // namespace

base::Result<PackageManifestDto> InstancePackageController::ExportInstance(
    ExportInstanceRequest request) const {
  KST_ASSIGN(instances::PackageManifest manifest,
             p_.packages->ExportInstance(
                 Context(), request.instance_id, request.target_path,
                 instances::ExportInstanceOptions{
                     .name = std::move(request.name),
                     .description = std::move(request.description),
                 }));
  return PackageManifestDto{std::move(manifest)};
}

base::Result<OperationDto> InstancePackageController::ImportPackage(
    ImportInstanceRequest request) const {
  KST_ASSIGN(operations::Operation operation,
             p_.packages->StartImport(
                 Context(), request.package_path,
                 instances::ImportInstanceOptions{
                     .name = std::move(request.name),
                     .description = std::move(request.description),
                     .directory = std::move(request.directory),
                     .game_version_id = std::move(request.game_version_id),
                     .install_version = request.install_version,
                     .allow_incompatible = request.allow_incompatible,
                     .skip_unavailable = request.skip_unavailable,
                 }));
  return ToOperationDto(operation);
}

base::Result<PackageInspectionDto> InstancePackageController::InspectPackage(
    std::string path) const {
  KST_ASSIGN(instances::PackageInspection inspection,
             p_.packages->InspectPackage(Context(), path));
  return PackageInspectionDto{std::move(inspection)};
}

base::Result<std::string> InstancePackageController::SelectExportPath(
    std::string default_name) const {
  return p_.dialogs->SaveFile(FileDialog{
      .title = "Export Kestrune instance",
      .filters = {kPackageFilter},
      .proposed_name = ProposedPackageName(default_name),
  });
}

base::Result<std::string> InstancePackageController::SelectPackageFile()
    const {
  return p_.dialogs->OpenFile(FileDialog{
      .title = "Import a Kestrune instance",
      .filters = {kPackageFilter},
  });
}

void InstancePackageController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const InstancePackageController> c) {
  dispatcher.Bind("InstancePackageController")
      .Method("ExportInstance", c, &InstancePackageController::ExportInstance)
      .Method("ImportPackage", c, &InstancePackageController::ImportPackage)
      .Method("InspectPackage", c, &InstancePackageController::InspectPackage)
      .Method("SelectExportPath", c,
              &InstancePackageController::SelectExportPath)
      .Method("SelectPackageFile", c,
              &InstancePackageController::SelectPackageFile);
}

}  // namespace kestrune::bridge
