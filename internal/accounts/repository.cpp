#include "internal/accounts/repository.hpp"

#include "internal/accounts/ports.hpp"

namespace kestrune::accounts {

Repository::~Repository() = default;
Credentials::~Credentials() = default;
PendingCredentials::~PendingCredentials() = default;
Authenticator::~Authenticator() = default;
MutationGate::~MutationGate() = default;

}  // namespace kestrune::accounts
