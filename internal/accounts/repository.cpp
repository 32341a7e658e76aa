#include "internal/accounts/repository.hpp"

namespace kestrune::accounts {

Repository::~Repository() = default;

}  // namespace kestrune::accounts
