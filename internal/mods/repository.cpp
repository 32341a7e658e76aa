/*
 * Gives the abstract mod ports their out-of-line destructors, which need a body even in an
 * interface because derived destructors call them, and supplies the default catalog index that
 * adapters inherit unless they override it.
 */
#include "internal/mods/repository.hpp"

#include <utility>

#include "internal/mods/counter.hpp"
#include "internal/mods/ports.hpp"

namespace kestrune::mods {

Repository::~Repository() = default;
FavoriteStore::~FavoriteStore() = default;
Catalog::~Catalog() = default;
InstalledModLister::~InstalledModLister() = default;

base::Result<std::shared_ptr<const CatalogIndex>> Catalog::Index(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<ModSummary> mods, List(ctx));
  return std::make_shared<const CatalogIndex>(std::move(mods));
}
DownloadedStore::~DownloadedStore() = default;
StoredModCounter::~StoredModCounter() = default;

}  // namespace kestrune::mods
