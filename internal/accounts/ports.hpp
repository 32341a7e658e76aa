// The ports of the accounts service besides its repository: the credential
// store and its pending-commit journal.
#pragma once

#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/account.hpp"

namespace kestrune::accounts {

// Session secrets per account. Failures wrap the credential-store sentinels
// of errors.hpp; a missing secret is kErrSecretNotFound. Safe to call from
// any thread.
class Credentials {
 public:
  virtual ~Credentials();
  virtual base::Status Delete(const base::Context& ctx,
                              std::string_view account_id) = 0;
  virtual base::Result<Credential> Get(const base::Context& ctx,
                                       std::string_view account_id) = 0;
  virtual base::Status Set(const base::Context& ctx,
                           std::string_view account_id,
                           const Credential& credential) = 0;
};

// The journal of accounts whose secret may have been written before their
// row: a crash between the two writes is repaired at the next start.
class PendingCredentials {
 public:
  virtual ~PendingCredentials();
  virtual base::Status ClearPending(const base::Context& ctx,
                                    std::string_view account_id) = 0;
  virtual base::Status MarkPending(const base::Context& ctx,
                                   std::string_view account_id) = 0;
};

}  // namespace kestrune::accounts
