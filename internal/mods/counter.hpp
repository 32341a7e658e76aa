// The narrow view of the installed-mod service that the instance list
// reads: the records as stored, counted without a look at the folders.
// `Service` implements it.
#pragma once

#include <map>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/installed_mod.hpp"

namespace kestrune::mods {

class StoredModCounter {
 public:
  virtual ~StoredModCounter();
  // The counts of every instance with a record, in one read; instances
  // without records are absent.
  virtual base::Result<std::map<std::string, InstalledModCounts>>
  CountStoredMods(const base::Context& ctx) = 0;
};

}  // namespace kestrune::mods
