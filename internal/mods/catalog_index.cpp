/*
 * Reduces each declared id to one trimmed, case-folded form at construction and keeps list
 * positions under it; a look-up folds the asked id the same way before its one map access.
 */
#include "internal/mods/catalog_index.hpp"

#include <utility>

#include "base/text.hpp"

namespace kestrune::mods {

namespace {

std::string DeclaredKey(std::string_view mod_id) {
  return base::FoldCase(base::TrimSpace(mod_id));
}

}  // namespace

CatalogIndex::CatalogIndex(std::vector<ModSummary> mods)
    : mods_(std::move(mods)) {
  for (size_t at = 0; at < mods_.size(); ++at) {
    for (const std::string& declared : mods_[at].mod_id_strings) {
      std::string key = DeclaredKey(declared);
      if (key.empty()) continue;
      // Positions arrive in ascending order, so a repeat within one mod can only equal the last
      // entry.
      std::vector<size_t>& positions = by_declared_id_[std::move(key)];
      // A mod declaring one id twice is still one candidate.
      if (positions.empty() || positions.back() != at) positions.push_back(at);
    }
  }
}

std::vector<const ModSummary*> CatalogIndex::Declaring(
    std::string_view mod_id) const {
  std::vector<const ModSummary*> out;
  auto it = by_declared_id_.find(DeclaredKey(mod_id));
  if (it == by_declared_id_.end()) return out;
  out.reserve(it->second.size());
  // These pointers reach into mods_ and last only as long as the index.
  for (size_t at : it->second) out.push_back(&mods_[at]);
  return out;
}

}  // namespace kestrune::mods
