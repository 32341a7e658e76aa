// The settings page's controller: the settings record, the data folder and
// its move, the Optimum client, folders in the file manager and the page's
// file dialogs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/optimum/service.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/settings/service.hpp"
#include "internal/transport/bridge/dialogs.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::bridge {

// The settings as the page reads and writes them. As a request, absent keys
// stay at these zero values (and the settings service checks them).
struct SettingsDTO {
  std::string language;
  int64_t downloads_parallel = 0;
  bool confirm_deletion = false;
  std::vector<std::string> global_launch_arguments;
  std::map<std::string, std::string> global_environment_variables;
  std::string optimum_path;
  bool check_for_updates = false;
  std::string update_channel;
  std::string skipped_update_version;
  bool rich_presence_enabled = false;
  bool automatic_safety_snapshots = false;
  int64_t automatic_snapshot_retention = 0;
  std::string library_sort;
  double ui_scale = 0;
  bool close_to_tray = false;
};

Json ToJson(const SettingsDTO& dto);
base::Status FromJson(const Json& value, SettingsDTO& out);
SettingsDTO ToSettingsDTO(const settings::Settings& settings);

struct DataFolderDTO {
  std::string current_path;
  std::string default_path;
  std::string last_error;  // empty when the last move did not fail
};

Json ToJson(const DataFolderDTO& dto);

struct OptimumStatusDTO {
  std::string path;
  std::string executable;
  std::string game_version;
  bool ready = false;
  std::string message;  // empty when ready
};

Json ToJson(const OptimumStatusDTO& dto);

// Holds no state; every method may run on any thread, several at once. The
// services, ports and lifecycle must outlive the controller.
class SettingsController {
 public:
  struct Ports {
    const settings::Reader* reader = nullptr;
    settings::Service* service = nullptr;
    settings::DataRootService* data_root = nullptr;
    optimum::Service* optimum = nullptr;
    Dialogs* dialogs = nullptr;
    desktop::Opener* opener = nullptr;
    const Lifecycle* lifecycle = nullptr;
    // The Optimum client's published installation guide.
    std::string optimum_guide_url;
  };

  explicit SettingsController(Ports ports) : p_(std::move(ports)) {}

  // Never fails: a broken installation is a status that is not ready.
  OptimumStatusDTO DetectOptimum() const;
  base::Result<DataFolderDTO> GetDataFolder() const;
  base::Result<OptimumStatusDTO> GetOptimumStatus() const;
  base::Result<SettingsDTO> GetSettings() const;
  base::Result<OptimumStatusDTO> InspectOptimum(std::string path) const;
  // Resolves once the move has started; it reports through its events.
  base::Status MoveDataFolder(std::string path) const;
  base::Status OpenDirectory(std::string path) const;
  void OpenOptimumInstallationGuide() const;
  base::Result<std::string> SelectDataFolder() const;
  base::Result<std::string> SelectGameArchive() const;
  base::Result<std::string> SelectGameDirectory() const;
  base::Result<std::string> SelectModFile() const;
  base::Result<std::vector<std::string>> SelectModFiles() const;
  // Offers the Optimum program; the inspection takes its folder.
  base::Result<std::string> SelectOptimumInstallation() const;
  base::Result<SettingsDTO> SetLibrarySort(std::string sort) const;
  base::Result<SettingsDTO> UpdateSettings(SettingsDTO settings) const;
  base::Status ValidateDataFolderTarget(std::string path) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const SettingsController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
