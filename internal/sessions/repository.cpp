#include "internal/sessions/repository.hpp"

namespace kestrune::sessions {

Repository::~Repository() = default;

}  // namespace kestrune::sessions
