// The import of an existing game data folder as a new instance.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/migration.hpp"

namespace kestrune::app {

struct DataImportServices {
  instances::MigrationService* data_import = nullptr;
};

// The import of an existing game data folder; after the instances, whose
// creation it fills with the copy.
void WireDataImport(Core& core, Services& services);

}  // namespace kestrune::app
