#include "internal/mods/ports.hpp"
#include "internal/mods/repository.hpp"

namespace kestrune::mods {

Repository::~Repository() = default;
FavoriteStore::~FavoriteStore() = default;
Catalog::~Catalog() = default;
DownloadedStore::~DownloadedStore() = default;
InstanceLock::~InstanceLock() = default;

}  // namespace kestrune::mods
