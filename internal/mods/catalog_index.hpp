// One listing of the whole catalog with the mod ids its mods declare
// indexed once, so that matching a local file against it costs a look-up
// rather than a walk of every mod.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/mods/catalog.hpp"

namespace kestrune::mods {

// Immutable once built; shared between threads without a lock.
class CatalogIndex {
 public:
  explicit CatalogIndex(std::vector<ModSummary> mods);

  const std::vector<ModSummary>& Mods() const { return mods_; }

  // The summaries, in catalog order and each once, that declare the mod id
  // (both trimmed, in any letter case); none for an empty id. Every mod
  // that declares an id is kept, so two mods sharing one stay two.
  std::vector<const ModSummary*> Declaring(std::string_view mod_id) const;

 private:
  std::vector<ModSummary> mods_;
  // Folded declared id → positions in mods_, ascending, without repeats.
  std::unordered_map<std::string, std::vector<size_t>> by_declared_id_;
};

}  // namespace kestrune::mods
