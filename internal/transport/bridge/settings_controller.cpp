/*
 * Carries the settings page's calls to the services behind them and shapes the answers. Settings
 * arrive through FromJson, go through ToSettings to the service, and come back through Answer and
 * ToSettingsDTO. The list of settings fields is therefore repeated in four functions here, and a
 * new setting must be added to each; one missing from ToSettings would reach the service as a
 * default on each update. The dialog, data folder and Optimum calls are mostly thin forwards,
 * while opener failures become coded errors or a log line.
 */
#include "internal/transport/bridge/settings_controller.hpp"

#include "base/fserror.hpp"
#include "base/log.hpp"
#include "internal/errs/errs.hpp"
#include "internal/transport/bridge/external_links.hpp"

namespace kestrune::bridge {

namespace {

// The dialog descriptions are constants shared by all calls. A filter pairs the label shown to the
// user with its patterns, separated by semicolons; the folder dialogs have none.
const FileDialog kDataFolderDialog{.title = "Select the launcher data folder"};
const FileDialog kGameArchiveDialog{
    .title = "Select a Vintage Story archive",
    .filters = {{"Game archives (*.zip, *.tar.gz, *.tgz)", "*.zip;*.tar.gz;*.tgz"}},
};
const FileDialog kGameDirectoryDialog{
    .title = "Select a Vintage Story directory"};
// The Optimum program has no extension on this platform.
const FileDialog kOptimumDialog{
    .title = "Select the Optimum program",
    .filters = {{"Optimum (Optimum)", "Optimum"}},
};
const FileDialog kModFileDialog{
    .title = "Select a mod file",
    .filters = {{"Vintage Story mods", "*.zip;*.cs;*.dll"}},
};
// Differs from the single-file dialog in its title only, so a new mod file type has to be added to
// both.
const FileDialog kModFilesDialog{
    .title = "Select mod files",
    .filters = {{"Vintage Story mods", "*.zip;*.cs;*.dll"}},
};

// An installation that is not ready is still an ordinary value here, with its reason in the
// message, and not an error.
OptimumStatusDTO ToStatusDTO(const optimum::InstallationStatus& status) {
  return OptimumStatusDTO{
      .path = status.path,
      .executable = status.executable,
      .game_version = status.game_version,
      .ready = status.ready,
      .message = status.message,
  };
}

// Takes the DTO by value so that its texts, list and map can be moved out. Fields the request left
// out are passed on like the rest: a request with just uiScale reaches the service with
// downloads_parallel 0 and an empty language.
settings::Settings ToSettings(SettingsDTO dto) {
  return settings::Settings{
      .language = std::move(dto.language),
      .downloads_parallel = dto.downloads_parallel,
      .confirm_deletion = dto.confirm_deletion,
      .global_launch_arguments = std::move(dto.global_launch_arguments),
      .global_environment_variables =
          std::move(dto.global_environment_variables),
      .optimum_path = std::move(dto.optimum_path),
      .check_for_updates = dto.check_for_updates,
      .update_channel = std::move(dto.update_channel),
      .skipped_update_version = std::move(dto.skipped_update_version),
      .rich_presence_enabled = dto.rich_presence_enabled,
      .automatic_safety_snapshots = dto.automatic_safety_snapshots,
      .automatic_snapshot_retention = dto.automatic_snapshot_retention,
      .library_sort = std::move(dto.library_sort),
      .ui_scale = dto.ui_scale,
      .close_to_tray = dto.close_to_tray,
  };
}

// The shared ending of the calls that return settings: an error is passed on, a record is
// converted. After a write the page thus gets the record the service returned, not an echo of its
// request.
base::Result<SettingsDTO> Answer(base::Result<settings::Settings> stored) {
  if (!stored) return base::Fail(stored.error());
  return ToSettingsDTO(*stored);
}

}  // namespace

// Plain Set is used throughout, so each key is sent even when empty: no Optimum path gives an
// empty text, no launch arguments give []. The keys must match those FromJson reads, since the
// page uses one record both ways.
Json ToJson(const SettingsDTO& dto) {
  return Record()
      .Set("language", dto.language)
      .Set("downloadsParallel", dto.downloads_parallel)
      .Set("confirmDeletion", dto.confirm_deletion)
      .Set("globalLaunchArguments", dto.global_launch_arguments)
      .Set("globalEnvironmentVariables", dto.global_environment_variables)
      .Set("optimumPath", dto.optimum_path)
      .Set("checkForUpdates", dto.check_for_updates)
      .Set("updateChannel", dto.update_channel)
      .Set("skippedUpdateVersion", dto.skipped_update_version)
      .Set("richPresenceEnabled", dto.rich_presence_enabled)
      .Set("automaticSafetySnapshots", dto.automatic_safety_snapshots)
      .Set("automaticSnapshotRetention", dto.automatic_snapshot_retention)
      .Set("librarySort", dto.library_sort)
      .Set("uiScale", dto.ui_scale)
      .Set("closeToTray", dto.close_to_tray)
      .Build();
}

// Null counts as a record without keys, and any other non-object is refused. Reading stops at the
// first key that fails, so after an error the output may hold some of the new values and should
// not be used.
base::Status FromJson(const Json& value, SettingsDTO& out) {
  if (value.is_null()) return {};
  if (!value.is_object()) {
    return base::Fail(base::Error("settings must be a JSON object"));
  }
  namespace json = base::json;
  KST_TRY(json::Read(value, "language", out.language));
  KST_TRY(json::Read(value, "downloadsParallel", out.downloads_parallel));
  KST_TRY(json::Read(value, "confirmDeletion", out.confirm_deletion));
  KST_TRY(json::Read(value, "globalLaunchArguments",
                     out.global_launch_arguments));
  KST_TRY(json::Read(value, "globalEnvironmentVariables",
                     out.global_environment_variables));
  KST_TRY(json::Read(value, "optimumPath", out.optimum_path));
  KST_TRY(json::Read(value, "checkForUpdates", out.check_for_updates));
  KST_TRY(json::Read(value, "updateChannel", out.update_channel));
  KST_TRY(
      json::Read(value, "skippedUpdateVersion", out.skipped_update_version));
  KST_TRY(json::Read(value, "richPresenceEnabled", out.rich_presence_enabled));
  KST_TRY(json::Read(value, "automaticSafetySnapshots",
                     out.automatic_safety_snapshots));
  KST_TRY(json::Read(value, "automaticSnapshotRetention",
                     out.automatic_snapshot_retention));
  KST_TRY(json::Read(value, "librarySort", out.library_sort));
  KST_TRY(json::Read(value, "uiScale", out.ui_scale));
  return json::Read(value, "closeToTray", out.close_to_tray);
}

// Copies, because the caller keeps the source. It mirrors ToSettings, and both must cover the same
// fields for a setting to survive being read by the page and sent back.
SettingsDTO ToSettingsDTO(const settings::Settings& s) {
  return SettingsDTO{
      .language = s.language,
      .downloads_parallel = s.downloads_parallel,
      .confirm_deletion = s.confirm_deletion,
      .global_launch_arguments = s.global_launch_arguments,
      .global_environment_variables = s.global_environment_variables,
      .optimum_path = s.optimum_path,
      .check_for_updates = s.check_for_updates,
      .update_channel = s.update_channel,
      .skipped_update_version = s.skipped_update_version,
      .rich_presence_enabled = s.rich_presence_enabled,
      .automatic_safety_snapshots = s.automatic_safety_snapshots,
      .automatic_snapshot_retention = s.automatic_snapshot_retention,
      .library_sort = s.library_sort,
      .ui_scale = s.ui_scale,
      .close_to_tray = s.close_to_tray,
  };
}

// The lastError key is sent even when empty, so the page has to look at its text, not at whether
// the key is there.
Json ToJson(const DataFolderDTO& dto) {
  return Record()
      .Set("currentPath", dto.current_path)
      .Set("defaultPath", dto.default_path)
      .Set("lastError", dto.last_error)
      .Build();
}

// All keys are sent in either state, so a status that is not ready has the same shape as a ready
// one.
Json ToJson(const OptimumStatusDTO& dto) {
  return Record()
      .Set("path", dto.path)
      .Set("executable", dto.executable)
      .Set("gameVersion", dto.game_version)
      .Set("ready", dto.ready)
      .Set("message", dto.message)
      .Build();
}

OptimumStatusDTO SettingsController::DetectOptimum() const {
  // The empty path leaves the saved one out of the question; GetOptimumStatus passes the saved
  // path instead.
  return ToStatusDTO(p_.optimum->Status(""));
}

// An error means the folder could not be read now; the failure of an earlier move is part of a
// successful answer, in last_error.
base::Result<DataFolderDTO> SettingsController::GetDataFolder() const {
  base::Result<settings::DataFolder> folder = p_.data_root->Get();
  if (!folder) return base::Fail(folder.error());
  return DataFolderDTO{
      .current_path = folder->current_path,
      .default_path = folder->default_path,
      .last_error = folder->last_error,
  };
}

base::Result<OptimumStatusDTO> SettingsController::GetOptimumStatus() const {
  // The path to check is in the settings, so they are read first. Only a failed read is an error;
  // trouble with the installation itself comes back inside the status.
  base::Result<settings::Settings> stored = p_.reader->Get(Context());
  if (!stored) return base::Fail(stored.error());
  return ToStatusDTO(p_.optimum->Status(stored->optimum_path));
}

base::Result<SettingsDTO> SettingsController::GetSettings() const {
  return Answer(p_.reader->Get(Context()));
}

base::Result<OptimumStatusDTO> SettingsController::InspectOptimum(
    std::string path) const {
  optimum::Service::Inspection inspection = p_.optimum->Inspect(path);
  // The error is tested first, and the status is used only without one. The path is the caller's,
  // and this method does not save it.
  if (inspection.error) return base::Fail(inspection.error);
  return ToStatusDTO(inspection.status);
}

base::Status SettingsController::MoveDataFolder(std::string path) const {
  return p_.data_root->Move(Context(), path);
}

base::Status SettingsController::OpenDirectory(std::string path) const {
  base::Status opened = p_.opener->OpenDirectory(path);
  if (opened) return opened;
  // A missing folder gets its own error. RecordingOpener, for one, answers kErrNotExist for an
  // empty path, a missing one and a plain file, and all three become "Directory not found" here.
  if (base::Is(opened.error(), base::kErrNotExist)) {
    return base::Fail(
        errs::New(errs::kValidationError, "Directory not found"));
  }
  // Every other failure shares this one code, with the opener's own error passed along so that the
  // cause is not lost.
  return base::Fail(errs::New(errs::kFilePermissionDenied,
                              "Could not open the directory", opened.error()));
}

void SettingsController::OpenOptimumInstallationGuide() const {
  // The address is a build setting; an empty one fails the check.
  if (base::Status opened = OpenExternalUrl(*p_.opener, p_.optimum_guide_url);
      !opened) {
    // The method returns nothing, so this warning is the only trace of a failure here.
    base::log::Warn("could not open the Optimum installation guide",
                    {{"error", opened.error()}});
  }
}

// This and the selections below hand the dialog's result back unchanged and store nothing. A
// chosen data folder takes effect only through a later call to MoveDataFolder.
base::Result<std::string> SettingsController::SelectDataFolder() const {
  return p_.dialogs->OpenFolder(kDataFolderDialog);
}

base::Result<std::string> SettingsController::SelectGameArchive() const {
  return p_.dialogs->OpenFile(kGameArchiveDialog);
}

base::Result<std::string> SettingsController::SelectGameDirectory() const {
  return p_.dialogs->OpenFolder(kGameDirectoryDialog);
}

base::Result<std::string> SettingsController::SelectModFile() const {
  return p_.dialogs->OpenFile(kModFileDialog);
}

// The one selection that can return several paths, hence OpenFiles and a list.
base::Result<std::vector<std::string>> SettingsController::SelectModFiles()
    const {
  return p_.dialogs->OpenFiles(kModFilesDialog);
}

base::Result<std::string> SettingsController::SelectOptimumInstallation()
    const {
  return p_.dialogs->OpenFile(kOptimumDialog);
}

// Sends the sort order alone, so the page need not send the whole record, yet the answer is the
// full settings.
base::Result<SettingsDTO> SettingsController::SetLibrarySort(
    std::string sort) const {
  return Answer(p_.service->SetLibrarySort(Context(), sort));
}

// The whole record goes to the service, so a page that changes one setting must send the others
// with it, best taken from the last answer.
base::Result<SettingsDTO> SettingsController::UpdateSettings(
    SettingsDTO settings) const {
  return Answer(p_.service->Update(Context(), ToSettings(std::move(settings))));
}

// Asks for the check alone; the move is a separate call to the same service, through
// MoveDataFolder.
base::Status SettingsController::ValidateDataFolderTarget(
    std::string path) const {
  return p_.data_root->Check(Context(), path);
}

void SettingsController::BindTo(
    Dispatcher& dispatcher, std::shared_ptr<const SettingsController> c) {
  using S = SettingsController;
  // The bindings share one controller, and the pointer is not moved because each following line
  // uses it again. A new method needs its own line here, under the name the page will call.
  dispatcher.Bind("SettingsController")
      .Method("DetectOptimum", c, &S::DetectOptimum)
      .Method("GetDataFolder", c, &S::GetDataFolder)
      .Method("GetOptimumStatus", c, &S::GetOptimumStatus)
      .Method("GetSettings", c, &S::GetSettings)
      .Method("InspectOptimum", c, &S::InspectOptimum)
      .Method("MoveDataFolder", c, &S::MoveDataFolder)
      .Method("OpenDirectory", c, &S::OpenDirectory)
      .Method("OpenOptimumInstallationGuide", c,
              &S::OpenOptimumInstallationGuide)
      .Method("SelectDataFolder", c, &S::SelectDataFolder)
      .Method("SelectGameArchive", c, &S::SelectGameArchive)
      .Method("SelectGameDirectory", c, &S::SelectGameDirectory)
      .Method("SelectModFile", c, &S::SelectModFile)
      .Method("SelectModFiles", c, &S::SelectModFiles)
      .Method("SelectOptimumInstallation", c, &S::SelectOptimumInstallation)
      .Method("SetLibrarySort", c, &S::SetLibrarySort)
      .Method("UpdateSettings", c, &S::UpdateSettings)
      .Method("ValidateDataFolderTarget", c, &S::ValidateDataFolderTarget);
}

}  // namespace kestrune::bridge
