#include "internal/mods/repository.hpp"

namespace kestrune::mods {

Repository::~Repository() = default;
FavoriteStore::~FavoriteStore() = default;

}  // namespace kestrune::mods
