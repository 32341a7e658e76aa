// The import of an existing game data folder as a new instance.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/migration.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/service.hpp"

namespace kestrune::app {

struct DataImportServices {
  instances::MigrationService* data_import = nullptr;
};

// The imported instance's mods brought in step with its folders and linked
// to the catalog: one warning for each mod that stays local, those that
// failed first, or one for the whole step when it failed.
std::vector<std::string> ReconcileImportedMods(const base::Context& ctx,
                                               mods::Service& mods,
                                               mods::CatalogService& catalog,
                                               std::string_view instance_id);

// The import of an existing game data folder; after the instances, whose
// creation it fills with the copy, and the mods, which link what it brought.
void WireDataImport(Core& core, Services& services);

}  // namespace kestrune::app
