// The ports of the accounts service besides its repository: the game's
// account service, the credential store and its pending-commit journal, and
// the data-folder mutation gate.
#pragma once

#include <functional>
#include <optional>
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

// One sign-in attempt at the account service: a session, or a failure
// wrapping one of the authenticator sentinels of errors.hpp. A demand for a
// one-time code is kErrTOTPRequired together with the challenge.
struct LoginAttempt {
  base::Result<Session> session;
  std::optional<TOTPChallenge> challenge;
};

// The game's account service. Safe to call from any thread; concurrent
// calls are independent.
class Authenticator {
 public:
  virtual ~Authenticator();
  // The first attempt passes an empty code and token.
  virtual LoginAttempt Login(const base::Context& ctx, std::string_view email,
                             std::string_view password,
                             std::string_view totp_code,
                             std::string_view pre_login_token) = 0;
  // False without failure: the service says the session is not valid.
  virtual base::Result<bool> Validate(const base::Context& ctx,
                                      std::string_view uid,
                                      std::string_view session_key) = 0;
};

// Removes an account's session from every instance's game settings.
using InstanceCleanup =
    std::function<base::Status(const base::Context&, std::string_view)>;

}  // namespace kestrune::accounts
