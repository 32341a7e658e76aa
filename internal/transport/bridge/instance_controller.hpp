// The library's controllers: instances (list, read, create, update with the
// cover, pin, delete, clone, the cover picker, and the import of an
// existing game data folder) and instance packages (export, inspection,
// import and their file dialogs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/migration.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/instances/services.hpp"
#include "internal/mods/counter.hpp"
#include "internal/statistics/queries.hpp"
#include "internal/transport/bridge/dialogs.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/instance_dto.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/operation_dto.hpp"

namespace kestrune::bridge {

// Absent and null keys leave a field empty. A blank `defaultAccountId`
// means no default account, as an absent one does.
struct CreateInstanceRequest {
  std::string name;
  std::string description;
  std::string game_version_id;
  std::string game_client;
  std::optional<std::string> default_account_id;
  std::string directory;  // empty: the default folder under the data folder
  std::vector<std::string> launch_arguments;
  std::map<std::string, std::string> environment_variables;
};

// Absent (or null) and present-but-empty differ where the merge says so:
// no `gameClient` or `environmentVariables` keeps the stored ones, no
// `coverSourcePath` keeps the cover while "" removes it; no (or a blank)
// `defaultAccountId` clears the default account and no `launchArguments`
// leaves none.
struct UpdateInstanceRequest {
  std::string id;
  std::string name;
  std::string description;
  std::string game_version_id;
  std::optional<std::string> game_client;
  std::optional<std::string> default_account_id;
  std::vector<std::string> launch_arguments;
  std::optional<std::map<std::string, std::string>> environment_variables;
  std::optional<std::string> cover_source_path;
};

struct CloneInstanceRequest {
  std::string source_id;
  std::string name;
};

struct MigrationImportRequest {
  std::string source_path;
  std::string name;
  std::string description;
  std::string game_version_id;
};

struct ExportInstanceRequest {
  std::string instance_id;
  std::string target_path;
  std::string name;
  std::string description;
};

struct ImportInstanceRequest {
  std::string package_path;
  std::string name;
  std::string description;
  std::string directory;
  std::string game_version_id;
  bool install_version = false;
  bool allow_incompatible = false;
  bool skip_unavailable = false;
};

// Each takes a JSON object (null reads as an empty request); unknown keys
// are ignored, a member of the wrong kind fails naming it.
base::Status FromJson(const Json& value, CreateInstanceRequest& out);
base::Status FromJson(const Json& value, UpdateInstanceRequest& out);
base::Status FromJson(const Json& value, CloneInstanceRequest& out);
base::Status FromJson(const Json& value, MigrationImportRequest& out);
base::Status FromJson(const Json& value, ExportInstanceRequest& out);
base::Status FromJson(const Json& value, ImportInstanceRequest& out);

// The cover picker: the chosen picture's path, "" when cancelled.
class InstanceCoverDialog {
 public:
  virtual ~InstanceCoverDialog() = default;
  virtual base::Result<std::string> SelectInstanceCover() = 0;
};

// The cover picker on the window's dialogs: one file of PNG, JPEG or GIF.
class CoverDialog final : public InstanceCoverDialog {
 public:
  explicit CoverDialog(Dialogs& dialogs) : dialogs_(dialogs) {}
  base::Result<std::string> SelectInstanceCover() override;

 private:
  Dialogs& dialogs_;
};

// Holds no state; every port must outlive it.
class InstanceController {
 public:
  struct Ports {
    instances::CreateService* creator = nullptr;
    instances::QueryService* queries = nullptr;
    instances::UpdateService* updater = nullptr;
    instances::DeleteService* deleter = nullptr;
    instances::CloneService* cloner = nullptr;
    statistics::PlaytimeReader* sessions = nullptr;
    mods::StoredModCounter* mod_counter = nullptr;
    InstanceCoverDialog* dialogs = nullptr;
    instances::MigrationService* migration = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit InstanceController(Ports ports) : p_(ports) {}

  base::Result<InstanceDto> CloneInstance(CloneInstanceRequest request) const;
  base::Result<InstanceDto> CreateInstance(
      CreateInstanceRequest request) const;
  base::Status DeleteInstance(std::string instance_id, bool delete_files) const;
  base::Result<std::vector<MigrationCandidateDto>>
  DetectExistingVintageStoryData() const;
  base::Result<InstanceDto> GetInstance(std::string instance_id) const;
  base::Result<MigrationCandidateDto> InspectExistingVintageStoryData(
      std::string path) const;
  // With the stored mod counts and play time; a failure to read either is
  // logged and leaves those values 0.
  base::Result<std::vector<InstanceDto>> ListInstances() const;
  base::Result<std::string> SelectInstanceCover() const;
  base::Result<InstanceDto> SetInstancePinned(std::string instance_id,
                                              bool pinned) const;
  base::Result<OperationDto> StartExistingDataImport(
      MigrationImportRequest request) const;
  // Merges the request into the stored instance (see UpdateInstanceRequest)
  // and saves it with the cover change the request carries.
  base::Result<InstanceDto> UpdateInstance(UpdateInstanceRequest request) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const InstanceController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

// The file names the package dialogs propose: `name`, or
// "instance.kestrune" when empty, with ".kestrune" added when the name has
// no extension after its last "/" or "\".
std::string ProposedPackageName(std::string_view name);

// Holds no state; the service, the dialogs and the lifecycle must outlive
// it.
class InstancePackageController {
 public:
  struct Ports {
    instances::PackageService* packages = nullptr;
    Dialogs* dialogs = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit InstancePackageController(Ports ports) : p_(ports) {}

  // Returns once the package is written.
  base::Result<PackageManifestDto> ExportInstance(
      ExportInstanceRequest request) const;
  // Returns at once with the queued import's record.
  base::Result<OperationDto> ImportPackage(ImportInstanceRequest request) const;
  base::Result<PackageInspectionDto> InspectPackage(std::string path) const;
  base::Result<std::string> SelectExportPath(std::string default_name) const;
  base::Result<std::string> SelectPackageFile() const;

  static void BindTo(
      Dispatcher& dispatcher,
      std::shared_ptr<const InstancePackageController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
