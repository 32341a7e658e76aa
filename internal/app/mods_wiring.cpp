// Installed mods: records in step with the instances' mod folders.
#include "internal/app/mods_wiring.hpp"

#include "base/id.hpp"
#include "base/text.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"

namespace kestrune::app {

base::Result<bool> EnabledModAdapter::HasEnabledMod(
    const std::string& instance_dir, std::string_view mod_id) {
  KST_ASSIGN(std::vector<mods::DiscoveredMod> found, files_.Scan(instance_dir));
  for (const mods::DiscoveredMod& mod : found) {
    if (mod.enabled && base::EqualFold(base::TrimSpace(mod.mod_id), mod_id)) {
      return true;
    }
  }
  return false;
}

void WireMods(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::ModRows>(core.database);
  auto& files = core.keep.Make<platform::filesystem::ModFileManager>();
  auto& lock = core.keep.Make<ModInstanceLock>(
      *services.Get<LaunchingServices>().registry);
  const SnapshotServices& snapshots = services.Get<SnapshotServices>();
  auto& service = core.keep.Make<mods::Service>(mods::Service::Ports{
      .repository = &rows,
      .files = &files,
      .catalog = nullptr,
      .downloads = nullptr,
      .operations = &core.operations,
      .gate = &core.gate,
      .lock = &lock,
      .snapshotter = snapshots.safety,
      .events = &core.events,
      .now = base::Now,
      .new_id = base::NewId,
  });
  // Snapshots list the records brought in step with the folders.
  snapshots.mods->Fill(
      [&service](const base::Context& ctx, std::string_view instance_id) {
        return service.ListMods(ctx, instance_id);
      });
  services.Publish(ModServices{.mods = &service});
}

}  // namespace kestrune::app
