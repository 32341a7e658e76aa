// The official version catalog of the game-services library as the
// version services' Catalog port.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/ports.hpp"
#include "velquist/versions/catalog.hpp"

namespace kestrune::platform::vintagestory {

// Holds the library catalog (which caches its list for five minutes and
// serialises its own fetches); it must outlive this adapter.
class VersionCatalog final : public versions::Catalog {
 public:
  explicit VersionCatalog(velquist::versions::Catalog& catalog);

  // The library's releases field for field, in its order, not installed; a
  // library failure unchanged.
  base::Result<std::vector<versions::AvailableGameVersion>> List(
      const base::Context& ctx) override;

 private:
  velquist::versions::Catalog& catalog_;
};

}  // namespace kestrune::platform::vintagestory
