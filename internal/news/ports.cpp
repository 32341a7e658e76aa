/*
 * Defines the error for a missing cache and the ports' virtual destructors.
 */
#include "internal/news/ports.hpp"

namespace kestrune::news {

const base::Error kErrNewsCacheNotFound =
    base::Sentinel("news cache not found");

Source::~Source() = default;
Cache::~Cache() = default;

}  // namespace kestrune::news
