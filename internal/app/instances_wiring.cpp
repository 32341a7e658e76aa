// Instances: records, their folders, covers, deletion and cloning.
#include "internal/app/instances_wiring.hpp"

#include "base/id.hpp"
#include "internal/app/credentials_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/instancedirectory/copies.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/recovery_rows.hpp"

namespace kestrune::app {

namespace dirs = platform::instancedirectory;

// Builds the five instance services from row stores on the shared database, a folder store under
// the data root and small lambdas that fit other components to the services' ports. Objects made
// here belong to core.keep, so the raw pointers and captured references between them hold until
// the keeper lets go, newest first. Create, update, delete and clone pass through the same gate,
// and the last three also share the launching registry as their lock. Cloning makes its new record
// through the create service, so creation has to be built before it.
void WireInstances(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::InstanceRows>(core.database);
  auto& mod_rows = core.keep.Make<platform::sqlite::ModRows>(core.database);
  auto& recovery_rows =
      core.keep.Make<platform::sqlite::RecoveryRows>(core.database);
  versions::VersionReader* versions = services.Get<VersionServices>().versions;
  launching::Registry* lock = services.Get<LaunchingServices>().registry;
  auto& client_settings =
      core.keep.Make<platform::filesystem::ClientSettingsService>();
  auto& mod_files = core.keep.Make<platform::filesystem::ModFileManager>();
  // The callback holds mod_files by reference. The keeper destroys in reverse order, so making
  // mod_files first keeps it alive for as long as the storage can call it.
  auto& storage = core.keep.Make<dirs::Storage>(
      [&mod_files](const std::string& dir) {
        return mod_files.EnsureLayout(dir);
      },
      core.data_root);
  // Copied into both the update and the delete service, so the two clear client settings through
  // the same kept service object.
  auto clear = [&client_settings](const std::string& path) {
    return client_settings.Clear(path);
  };
  // Update and delete take the address of this function object, so it has to be kept; a local one
  // would be gone once the wiring returns.
  auto& publish = core.keep.Make<instances::PublishFunc>(
      [&events = core.events](std::string_view event, events::Payload payload) {
        events.Publish(event, std::move(payload));
      });
  // A copy for the lambdas below, which capture it by value because they run long after this
  // function has returned.
  std::string data_root = core.data_root;

  InstanceServices built;
  built.instance_query = &core.keep.Make<instances::QueryService>(&rows);
  settings::Reader& settings_reader = core.settings_reader;
  built.instance_create =
      &core.keep.Make<instances::CreateService>(instances::CreateService::Ports{
          .repository = &rows,
          .versions = versions,
          .accounts = services.Get<CredentialServices>().account_rows,
          .language = [&settings_reader](const base::Context& ctx)
              -> base::Result<std::string> {
            // The language is read at each call and not once during wiring, so a creation asks for
            // the settings current at that time. If they cannot be read, the error goes back to
            // the create service in place of a language.
            KST_ASSIGN(settings::Settings current, settings_reader.Get(ctx));
            return current.language;
          },
          .gate = &core.gate,
          .directories = &storage,
          .events = &core.events,
          .data_root = data_root,
          .now = base::Now,
          .new_id = base::NewId,
      });
  built.instance_update =
      &core.keep.Make<instances::UpdateService>(instances::UpdateService::Ports{
          .repository = &rows,
          .versions = versions,
          .gate = &core.gate,
          .lock = lock,
          .snapshotter = services.Get<SnapshotServices>().safety,
          .clear_client_settings = clear,
          .covers = &core.keep.Make<dirs::CoverFiles>(),
          .events = &publish,
          .now = base::Now,
      });
  built.instance_delete =
      &core.keep.Make<instances::DeleteService>(instances::DeleteService::Ports{
          .repository = &rows,
          .gate = &core.gate,
          .lock = lock,
          .stage_directory =
              [data_root](const std::string& dir) {
                // Both removals in this function, this one for deletion and the one for cloning,
                // are given the data root and the marker name along with the folder.
                return dirs::StageDirectoryRemoval(dir, data_root,
                                                   dirs::kMarkerName);
              },
          .clear_client_settings = clear,
          .clean_recovery =
              [&recovery_rows](const base::Context& ctx, std::string_view id) {
                return recovery_rows.DeleteLastKnownGood(ctx, id);
              },
          .events = &publish,
      });
  // The clone lambda captures this pointer by value; capturing `built` by reference would leave it
  // pointing at a dead local.
  instances::CreateService* creator = built.instance_create;
  built.instance_clone =
      &core.keep.Make<instances::CloneService>(instances::CloneService::Ports{
          .repository = &rows,
          .mods = &mod_rows,
          .creator =
              [creator](const base::Context& ctx,
                        instances::CreateInput input) {
                return creator->Create(ctx, std::move(input));
              },
          .gate = &core.gate,
          .lock = lock,
          .storage = &core.keep.Make<dirs::CloneFiles>(
              platform::filesystem::SanitizeClientSettings),
          .remove_directory =
              [data_root](const std::string& dir) {
                return dirs::SafeRemoveAll(dir, data_root, dirs::kMarkerName);
              },
          .operations = &core.operations,
          .now = base::Now,
          .new_id = base::NewId,
      });
  // Published last, when all five pointers have been set.
  services.Publish(built);
}

}  // namespace kestrune::app
