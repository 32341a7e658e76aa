/*
 * Joins a caller's base address with the run's extra PEM text into the options an HTTP client
 * takes.
 */
#include "internal/app/core.hpp"

#include <utility>

namespace kestrune::app {

velquist::vshttp::Options ServiceOptions(const Core& core,
                                         std::string base_url) {
  return velquist::vshttp::Options{.base_url = std::move(base_url),
                                   .extra_ca_pem = core.extra_ca_pem};
}

}  // namespace kestrune::app
