#include "internal/mods/repository.hpp"

#include "internal/mods/counter.hpp"
#include "internal/mods/ports.hpp"

namespace kestrune::mods {

Repository::~Repository() = default;
FavoriteStore::~FavoriteStore() = default;
Catalog::~Catalog() = default;
DownloadedStore::~DownloadedStore() = default;
StoredModCounter::~StoredModCounter() = default;

}  // namespace kestrune::mods
