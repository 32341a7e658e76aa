/*
 * Defines the virtual destructors of the two interfaces out of line.
 */
#include "internal/settings/repository.hpp"

namespace kestrune::settings {

Repository::~Repository() = default;
DownloadLimiter::~DownloadLimiter() = default;

}  // namespace kestrune::settings
