#include "internal/app/services.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrune::app {

void Services::PublishedTwice(const std::type_info& feature) {
  std::fprintf(stderr, "wire: the services of %s are published twice\n",
               feature.name());
  std::abort();
}

void Services::NotWiredYet(const std::type_info& feature) {
  std::fprintf(stderr,
               "wire: the services of %s are read before their wiring\n",
               feature.name());
  std::abort();
}

}  // namespace kestrune::app
