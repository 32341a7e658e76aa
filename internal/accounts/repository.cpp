/*
 * Defines the virtual destructors of the abstract accounts ports out of line, so each has exactly
 * one definition to link against.
 */
#include "internal/accounts/repository.hpp"

#include "internal/accounts/ports.hpp"
#include "internal/accounts/reader.hpp"

namespace kestrune::accounts {

Repository::~Repository() = default;
Credentials::~Credentials() = default;
PendingCredentials::~PendingCredentials() = default;
Authenticator::~Authenticator() = default;
AccountReader::~AccountReader() = default;

}  // namespace kestrune::accounts
