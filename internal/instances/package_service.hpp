// Instance packages as a service: exporting an instance into a package
// file, inspecting a package before it is imported, and importing one as a
// long-running operation that creates a new instance, writes its files and
// installs its mods. Inspection checks catalog mods against the mod
// catalog; the import still skips them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/directories.hpp"
#include "internal/instances/instance.hpp"
#include "internal/instances/package.hpp"
#include "internal/instances/ports.hpp"
#include "internal/instances/repository.hpp"
#include "internal/instances/services.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/operations/manager.hpp"
#include "internal/versions/game_version.hpp"
#include "internal/versions/provider.hpp"

namespace kestrune::instances {

inline constexpr std::string_view kImportOperationKey = "instance-import";
inline constexpr std::string_view kImportOperationType = "instance_import";
inline constexpr std::string_view kImportingTitleKey =
    "operation_importing_instance";
inline constexpr std::string_view kCoverFileName = ".kestrune-cover.png";

inline constexpr std::string_view kVersionInstalled = "installed";
inline constexpr std::string_view kVersionAvailable = "available";
inline constexpr std::string_view kVersionMissing = "missing";

inline constexpr std::string_view kModAvailable = "available";
inline constexpr std::string_view kModMissing = "missing";
inline constexpr std::string_view kModIncompatible = "incompatible";
inline constexpr std::string_view kModEmbedded = "embedded";

inline constexpr std::string_view kModInstalled = "installed";
inline constexpr std::string_view kModSkipped = "skipped";
inline constexpr std::string_view kModFailed = "failed";

struct ExportInstanceOptions {
  std::string name;         // blank keeps the instance's name
  std::string description;  // blank keeps the instance's description
};

struct PackageModCheck {
  std::string mod_id;
  std::string version_id;
  std::string name;
  std::string version;
  std::string source;
  bool enabled = false;
  std::string status;  // kModAvailable, kModMissing, ...
  std::string message;
  bool has_embedded = false;  // carried for the interface; not set yet
};

struct PackageInspection {
  std::string path;
  int schema_version = 0;
  std::string name;
  std::string description;
  std::optional<PackageAuthor> author;
  PackageGameVersion game_version;
  std::string version_status;  // kVersionInstalled, ...
  std::vector<std::string> launch_arguments;
  std::vector<PackageModCheck> mods;
  std::vector<std::string> config_files;
  bool has_icon = false;
  int64_t total_size = 0;
  int unverified_files = 0;  // embedded mods without a checksum
  std::vector<std::string> warnings;
};

struct ImportInstanceOptions {
  std::string name;
  std::string description;
  std::string directory;        // blank: the default folder
  std::string game_version_id;  // an installed version to use instead
  bool install_version = false;
  bool allow_incompatible = false;
  bool skip_unavailable = false;  // carried
};

struct ImportedModResult {
  std::string name;
  std::string version;
  std::string status;  // kModInstalled, kModSkipped or kModFailed
  std::string message;
};

struct ImportReport {
  std::string instance_id;
  std::string instance_name;
  std::string game_version_id;
  std::vector<ImportedModResult> mods;
  std::vector<std::string> warnings;
};

using ProgressFunc = std::function<void(double)>;

// Stateless and thread-safe; the ports must outlive the service. Export and
// import hold the mutation gate; imports run one at a time.
class PackageService {
 public:
  struct Ports {
    PackageRepository* repository = nullptr;
    InstanceCreator creator;  // the create service
    versions::VersionProvider* versions = nullptr;
    CloneModRepository* mods = nullptr;
    // Null: every catalog mod shows as missing.
    PackageCatalog* catalog = nullptr;
    // Null: exported catalog mods carry no checksum or address.
    PackageDownloadedMods* downloads = nullptr;
    // Null: imports skip catalog mods as unavailable.
    CatalogModInstaller* installer = nullptr;
    const mods::ModIdentity* identity = nullptr;
    PackageIO* io = nullptr;
    PackageFiles* files = nullptr;
    ImportJournal* journal = nullptr;  // may be null: nothing recorded
    mutations::MutationGate* gate = nullptr;
    operations::Manager* operations = nullptr;  // null: no imports
    DirectoryRemover remove;
    Clock now;
    IdGenerator new_id;
  };

  explicit PackageService(Ports ports) : p_(std::move(ports)) {}

  // Writes the instance as a package at `target` and returns its manifest.
  base::Result<PackageManifest> ExportInstance(
      const base::Context& ctx, std::string_view instance_id,
      const std::string& target, const ExportInstanceOptions& options);

  // Opens a package and tells whether its game version and mods are
  // available here.
  base::Result<PackageInspection> InspectPackage(const base::Context& ctx,
                                                 std::string_view path);

  // Queues an import under the key "instance-import" and returns its
  // operation record; the import runs on an operation worker.
  base::Result<operations::Operation> StartImport(
      const base::Context& ctx, std::string_view path,
      ImportInstanceOptions options);

  // The same import on the caller's thread, without operation or progress.
  base::Result<ImportReport> ImportPackage(
      const base::Context& ctx, std::string_view path,
      const ImportInstanceOptions& options);

 private:
  base::Result<ImportReport> Import(const base::Context& ctx,
                                    std::string_view path,
                                    const ProgressFunc& progress,
                                    const ImportInstanceOptions& options);
  base::Result<ImportReport> ImportAdmitted(
      const base::Context& ctx, PackageArchive& archive,
      const std::string& version_id, const ProgressFunc& progress,
      const ImportInstanceOptions& options);
  base::Result<std::string> ResolveImportVersion(
      const base::Context& ctx, const PackageGameVersion& wanted,
      const ImportInstanceOptions& options);
  std::optional<versions::GameVersion> FindInstalledVersion(
      const base::Context& ctx, const PackageGameVersion& wanted);
  std::string PackageVersionStatus(const base::Context& ctx,
                                   const PackageGameVersion& wanted);
  // The status and message of one catalog mod of a package.
  std::pair<std::string_view, std::string> CheckCatalogMod(
      const base::Context& ctx, const PackageGameVersion& wanted,
      const PackageMod& mod);
  ImportedModResult InstallPackageMod(
      const base::Context& ctx, PackageArchive& archive,
      bool allow_incompatible, std::vector<mods::DownloadedMod>& new_downloads,
      const PackageMod& mod, const Instance& instance);
  ImportedModResult InstallCatalogPackageMod(
      const base::Context& ctx, bool allow_incompatible,
      std::vector<mods::DownloadedMod>& new_downloads, const PackageMod& mod,
      const Instance& instance);
  // The first installed record of the package mod's release, or null.
  base::Result<std::optional<mods::InstalledMod>> InstalledCatalogMod(
      const base::Context& ctx, const Instance& instance,
      const PackageMod& mod);
  void RemoveNewDownloads(const Instance& instance,
                          const std::vector<mods::DownloadedMod>& downloads);
  // False when something stayed behind.
  bool CleanupFailedImport(const Instance& instance, bool folder_existed,
                           const std::set<std::string>& before);
  base::Result<std::string> RecordFolder(const PackageManifest& manifest,
                                         const std::string& directory,
                                         const std::set<std::string>& before);
  void ForgetFolder(const std::string& journal_id);
  base::Error CancelImport(operations::Operation& op, base::Error cancelled);

  Ports p_;
};

}  // namespace kestrune::instances
