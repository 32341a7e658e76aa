// What updating an instance's catalog mods asks for and reports.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/ports.hpp"
#include "velquist/modpack/modpack.hpp"

namespace kestrune::mods {

inline constexpr std::string_view kBeforeModUpdate = "before_mod_update";

// One requested change: a catalog mod and the release it should be at.
struct ModUpdateTarget {
  std::string mod_id;
  std::string version_id;
};

struct ModUpdateResult {
  int updated = 0;  // changes installed
  // Pinned mods asked for a release none of their records has.
  int skipped_by_policy = 0;
};

// The mods' catalog as the modpack analysis reads it: a mod the catalog
// does not know is an empty record, any other failure the analysis's
// catalog error. Only the release at the mod's latest version carries the
// mod's dependencies. Holds nothing but the catalog.
class ModpackCatalogAdapter final : public velquist::modpack::Catalog {
 public:
  explicit ModpackCatalogAdapter(mods::Catalog* catalog) : catalog_(catalog) {}
  base::Result<velquist::modpack::ModInfo> Get(
      const base::Context& ctx, const std::string& mod_id) override;

 private:
  mods::Catalog* catalog_;
};

}  // namespace kestrune::mods
