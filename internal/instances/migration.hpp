// Importing an existing game data folder as a new instance: finding the
// stock folder, inspecting a folder, and the background import that copies
// it into a new instance's folder. The source folder is only ever read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/instance.hpp"
#include "internal/instances/ports.hpp"
#include "internal/instances/services.hpp"
#include "internal/operations/manager.hpp"

namespace kestrune::instances {

// The import's operation record: one import at a time.
inline constexpr std::string_view kMigrationOperationKey =
    "existing-data-import";
inline constexpr std::string_view kMigrationOperationType =
    "existing_data_import";
inline constexpr std::string_view kMigrationTitleKey =
    "importing_existing_data";

// What an inspection of a game data folder found.
struct MigrationCandidate {
  std::string path;  // absolute, cleaned
  int world_count = 0;
  int mod_count = 0;
  int64_t total_bytes = 0;  // of the files an import copies
  int64_t total_files = 0;
  bool has_client_settings = false;
  bool has_mod_config = false;
  std::string detected_game_version;  // empty when none was found
  std::string version_confidence;     // "high", "medium" or empty
  std::vector<std::string> warnings;  // in the order they arose
};

struct MigrationImportRequest {
  std::string source_path;
  std::string name;
  std::string description;
  std::string game_version_id;
};

struct MigrationCopyProgress {
  int64_t bytes = 0;
  int64_t files = 0;
};

struct MigrationCopyResult {
  std::vector<std::string> warnings;
  int64_t bytes = 0;
  int64_t files = 0;
};

using MigrationProgressFunc = std::function<void(const MigrationCopyProgress&)>;

// The file-system side of the import.
class MigrationStorage {
 public:
  virtual ~MigrationStorage();
  // Copies the data folder into `destination` (a new, real folder); links
  // and special files become warnings. `result` gets what was copied, also
  // on failure.
  virtual base::Status Copy(const base::Context& ctx, const std::string& source,
                            const std::string& destination,
                            const MigrationProgressFunc& progress,
                            MigrationCopyResult& result) = 0;
  // The stock game's data folder when there is a place to look; zero or
  // one path.
  virtual std::vector<std::string> Discover() = 0;
  virtual base::Result<MigrationCandidate> Inspect(const std::string& path) = 0;
  // "source and import destination overlap" when the folder under which
  // the new instance goes meets the source, by path or physically.
  virtual base::Status ValidateTarget(const std::string& source,
                                      const std::string& target) = 0;
};

class MigrationDiskSpace {
 public:
  virtual ~MigrationDiskSpace();
  // Free bytes on the volume of a path that need not exist yet.
  virtual base::Result<int64_t> Available(const std::string& path) const = 0;
};

// Links the imported mods to the catalog; returns warnings, never fails.
using MigrationModReconciler = std::function<std::vector<std::string>(
    const base::Context&, std::string_view instance_id)>;

using PreparedInstanceCreator = std::function<base::Result<Instance>(
    const base::Context&, CreateInput, const PrepareFunc&)>;

// The ports must outlive the service. Stateless; Detect and Inspect may run
// at any time, also while an import runs; one import runs at a time.
class MigrationService {
 public:
  struct Ports {
    MigrationStorage* storage = nullptr;
    MigrationDiskSpace* disk_space = nullptr;
    PreparedInstanceCreator creator;
    operations::Manager* operations = nullptr;
    MigrationModReconciler reconcile;  // may be empty
    Clock now;
    IdGenerator new_id;
    std::string data_root;
  };
  explicit MigrationService(Ports ports) : p_(std::move(ports)) {}

  // The discovered folders whose inspection succeeds.
  base::Result<std::vector<MigrationCandidate>> Detect(
      const base::Context& ctx);
  // VALIDATION_ERROR "Select a Vintage Story data directory" for a blank
  // path; otherwise the storage's inspection.
  base::Result<MigrationCandidate> Inspect(const std::string& path);
  // Inspects the source and queues the import under the key
  // "existing-data-import"; returns the queued operation record.
  base::Result<operations::Operation> Start(const base::Context& ctx,
                                            MigrationImportRequest request);

 private:
  base::Result<Instance> Import(const base::Context& ctx,
                                const MigrationImportRequest& request,
                                const MigrationCandidate& candidate,
                                operations::Operation& operation);
  Ports p_;
};

}  // namespace kestrune::instances
