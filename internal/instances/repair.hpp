// The start-up repair of creations a crash interrupted: clones and imports
// whose instance was still being filled.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/directories.hpp"
#include "internal/instances/package.hpp"
#include "internal/instances/repository.hpp"

namespace kestrune::instances {

struct RepairPorts {
  InstanceDeleter* repository = nullptr;
  ImportJournal* journal = nullptr;
  PackageFiles* files = nullptr;
  DirectoryRemover remove_directory;  // a whole instance folder
  std::string instances_dir;          // the data folder's "instances"
  std::string marker_name;
};

// Every record of `all` (the instance list as the caller read it) still
// kStatusImporting goes, from the store and from `all`. Its folder goes whole
// when the launcher made it inside `instances_dir`; a folder the user chose
// loses only what the import added (by its journal), and without a journal it
// is kept and logged. Journals of finished imports are dropped. One warning per
// instance repaired; a failure of one instance does not stop the rest.
base::Status RepairInterruptedCreations(const base::Context& ctx,
                                        const RepairPorts& ports,
                                        std::vector<Instance>& all);

}  // namespace kestrune::instances
