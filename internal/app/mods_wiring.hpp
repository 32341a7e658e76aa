// The installed-mods feature: the installed-mod service over the mod rows,
// the instances' mod folders and the running-game registry, and the
// launch coordinator's look at an instance's enabled mods.
#pragma once

#include <string>
#include <string_view>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/launching/ports.hpp"
#include "internal/launching/registry.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/ports.hpp"
#include "internal/mods/service.hpp"
#include "internal/mods/tasks.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/modcatalog/client.hpp"
#include "internal/platform/modstorage/store.hpp"

namespace kestrune::app {

// Whether a file in the instance's "Mods" declares the mod id (trimmed, in
// any letter case); a failed scan is the answer's failure.
class EnabledModAdapter final : public launching::EnabledModChecker {
 public:
  base::Result<bool> HasEnabledMod(const std::string& instance_dir,
                                   std::string_view mod_id) override;

 private:
  platform::filesystem::ModFileManager files_;
};

// The store of downloaded mod files of a data folder: <data>/cache/mods.
std::string DownloadedModsRoot(std::string_view data_root);

struct ModServices {
  mods::Service* mods = nullptr;
  mods::CatalogService* catalog = nullptr;
  mods::ModTaskManager* tasks = nullptr;
  platform::modstorage::Store* downloads = nullptr;
};

// After the instances, the launching registry and the snapshots, whose
// safety snapshot precedes removals and whose mod listing and
// downloaded-mod look-up it fills: the mod database client, the store of
// downloaded mod files, the mod tasks, the installed-mod service and the
// catalog service.
void WireMods(Core& core, Services& services);

}  // namespace kestrune::app
