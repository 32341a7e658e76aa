// The mod screens' controllers: the catalog and the shared library of
// downloaded mods (search, details, tags, favourites, downloads and
// installs as mod tasks, uploads, the library and its clean-up, cancels),
// and one instance's mods (list, switch on or off, update policy, removal
// with its dependency preview, installs of local files, linking to the
// catalog, update checks, updates and version changes). Long calls block
// their page call's thread while the service works; the transports run
// every call on a thread of its own, so a cancel reaches a task that
// another call waits on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/mod_dto.hpp"
#include "internal/transport/bridge/operation_dto.hpp"

namespace kestrune::bridge {

// `updatedAfter` absent or empty: no date filter; otherwise an RFC 3339
// time.
struct ModSearchRequest {
  std::string text;
  std::string game_version;
  std::string side;
  std::optional<std::string> updated_after;
  std::vector<std::string> tags;
  bool compatible_only = false;
  std::string instance_id;
  std::string sort;
  int page = 0;
  int page_size = 0;
};

// An empty `versionId` lets the service choose the release; no instances
// (or `downloadOnly`) downloads into the library only.
struct DownloadCatalogModRequest {
  std::string mod_id;
  std::string version_id;
  std::vector<std::string> instance_ids;
  bool download_only = false;
  bool allow_incompatible = false;
};

struct DownloadModTargetRequest {
  std::string mod_id;
  std::string version_id;
};

struct DownloadModsBatchRequest {
  std::string instance_id;
  std::vector<DownloadModTargetRequest> targets;
};

struct InstallDownloadedModRequest {
  std::string mod_id;
  std::string version_id;
  std::vector<std::string> instance_ids;
  bool allow_incompatible = false;
};

struct ModUpdateTargetRequest {
  std::string mod_id;
  std::string version_id;
};

struct UpdateInstanceModsRequest {
  std::string instance_id;
  std::vector<ModUpdateTargetRequest> mods;
  bool allow_incompatible = false;
};

struct ChangeInstanceModVersionRequest {
  std::string instance_id;
  ModUpdateTargetRequest mod;
  bool allow_incompatible = false;
};

struct InstallModFileRequest {
  std::string instance_id;
  std::string source_path;
  std::string name;
  std::string version;
};

struct InstallModFilesRequest {
  std::string instance_id;
  std::vector<std::string> source_paths;
};

// Each takes a JSON object (null reads as an empty request); unknown keys
// are ignored, a member of the wrong kind fails naming it.
base::Status FromJson(const Json& value, ModSearchRequest& out);
base::Status FromJson(const Json& value, DownloadCatalogModRequest& out);
base::Status FromJson(const Json& value, DownloadModsBatchRequest& out);
base::Status FromJson(const Json& value, InstallDownloadedModRequest& out);
base::Status FromJson(const Json& value, UpdateInstanceModsRequest& out);
base::Status FromJson(const Json& value, ChangeInstanceModVersionRequest& out);
base::Status FromJson(const Json& value, InstallModFileRequest& out);
base::Status FromJson(const Json& value, InstallModFilesRequest& out);

// Holds no state; the service and the lifecycle must outlive it.
class ModCatalogController {
 public:
  struct Ports {
    mods::CatalogService* svc = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit ModCatalogController(Ports ports) : p_(ports) {}

  // Takes no context: it only signals the task, which ends by itself.
  base::Status CancelModTask(std::string task_id) const;
  base::Result<std::vector<DownloadedModDto>> CheckModUpdates(
      std::string mod_id) const;
  // Returns once the download and the installs have ended; the task's
  // progress goes out meanwhile as "mods:task-progress".
  base::Result<ModInstallResultDto> DownloadMod(
      DownloadCatalogModRequest request) const;
  // One answer per target, in order; a target's failure is its `error`.
  std::vector<BatchModInstallResultDto> DownloadModsBatch(
      DownloadModsBatchRequest request) const;
  base::Result<ModDetailsDto> GetMod(std::string mod_id) const;
  base::Result<ModInstallResultDto> InstallDownloadedMod(
      InstallDownloadedModRequest request) const;
  base::Result<std::vector<DownloadedModDto>> ListDownloadedMods() const;
  base::Result<std::vector<std::string>> ListFavoriteModIDs() const;
  base::Result<std::vector<ModSummaryDto>> ListFavoriteMods() const;
  base::Result<std::vector<ModTagDto>> ListModTags() const;
  base::Result<DownloadedModCleanupResultDto> PreviewUnusedDownloadedMods()
      const;
  base::Status RemoveDownloadedMod(std::string mod_id,
                                   std::string version_id) const;
  base::Result<DownloadedModCleanupResultDto> RemoveUnusedDownloadedMods()
      const;
  // VALIDATION_ERROR "Invalid updated date" for an `updatedAfter` that is
  // no RFC 3339 time, before the catalog is asked.
  base::Result<ModSearchResultDto> SearchMods(ModSearchRequest request) const;
  base::Status SetModFavorite(std::string mod_id, bool favorite) const;
  // Takes each file that is a catalog release into the library.
  base::Result<UploadModsResultDto> UploadMods(
      std::vector<std::string> paths) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const ModCatalogController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

// Holds no state; the services and the lifecycle must outlive it.
class ModManagerController {
 public:
  struct Ports {
    mods::Service* svc = nullptr;
    mods::CatalogService* catalog = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit ModManagerController(Ports ports) : p_(ports) {}

  // Any release of the mod, older ones too; a failure is logged.
  base::Result<ModUpdateResultDto> ChangeInstanceModVersion(
      ChangeInstanceModVersionRequest request) const;
  base::Result<InstanceModUpdateReportDto> CheckInstanceModUpdates(
      std::string instance_id) const;
  base::Result<std::vector<ModVersionDto>> GetInstanceModUpgradeVersions(
      std::string instance_id, std::string mod_id) const;
  base::Result<ModDeletePreviewDto> GetModDeletePreview(
      std::string mod_id) const;
  // Returns once the file is installed, with the operation's finished
  // record; no operation event reaches the page.
  base::Result<OperationDto> InstallModFile(
      InstallModFileRequest request) const;
  base::Result<InstallModFilesResultDto> InstallModFiles(
      InstallModFilesRequest request) const;
  // Binds the instance's local mods that are catalog releases to them.
  base::Result<LinkLocalModsResultDto> LinkLocalMods(
      std::string instance_id) const;
  // The records brought in step with the instance's mod folders first.
  base::Result<std::vector<InstalledModDto>> ListInstalledMods(
      std::string instance_id) const;
  base::Status RemoveMod(std::string mod_id, bool with_dependencies) const;
  base::Result<InstalledModDto> SetModEnabled(std::string mod_id,
                                              bool enabled) const;
  // The policy goes to the service as the page sent it.
  base::Result<InstalledModDto> SetModUpdatePolicy(std::string mod_id,
                                                   std::string policy) const;
  // Upgrades only; a failure is logged.
  base::Result<ModUpdateResultDto> UpdateInstanceMods(
      UpdateInstanceModsRequest request) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const ModManagerController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
