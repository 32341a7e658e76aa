#include "internal/accounts/repository.hpp"

#include "internal/accounts/ports.hpp"

namespace kestrune::accounts {

Repository::~Repository() = default;
Credentials::~Credentials() = default;
PendingCredentials::~PendingCredentials() = default;

}  // namespace kestrune::accounts
