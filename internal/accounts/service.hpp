// The accounts service: signs players in to their game accounts (with the
// one-time-code step), keeps the account rows and their session secrets,
// selects, revalidates, logs out and removes accounts.
//
// Session secrets live only in the credential store; every account this
// service hands out has them blank, except ValidateAuthorizedAccount and
// AuthorizedAccount, whose caller writes them into the game's settings.
//
// Every method is safe from any thread. A session commit writes, in this
// order, a journal entry, the secret, the row, and removes the entry, so a
// crash in between is repaired at the next start. Commits, validation
// results, selection, log-out and removal are serialised by one lock
// (never held across a call to the account service); the login-flow table
// has its own leaf lock. Each change holds one admission of the mutation
// gate for its whole run.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/accounts/account.hpp"
#include "internal/accounts/ports.hpp"
#include "internal/accounts/reader.hpp"
#include "internal/accounts/repository.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::accounts {

// What a sign-in came to. `status` is one of the kLogin* texts.
struct LoginResult {
  std::string status = {};
  std::optional<Account> account = {};  // on success, secrets blank
  std::string flow_id = {};             // on kLoginTotpRequired
  std::string message = {};
};

inline constexpr std::string_view kLoginSuccess = "success";
inline constexpr std::string_view kLoginTotpRequired = "totp_required";
inline constexpr std::string_view kLoginInvalidCredentials =
    "invalid_credentials";
inline constexpr std::string_view kLoginIpChanged = "ip_changed";
inline constexpr std::string_view kLoginTemporarilyBlocked =
    "temporarily_blocked";
inline constexpr std::string_view kLoginNetworkError = "network_error";
inline constexpr std::string_view kLoginServerError = "server_error";
inline constexpr std::string_view kLoginInvalidResponse = "invalid_response";
inline constexpr std::string_view kLoginUnknownError = "unknown_error";

class Service final : public AccountReader {
 public:
  struct Ports {
    Repository* repository = nullptr;
    Authenticator* authenticator = nullptr;
    Credentials* credentials = nullptr;
    // Optional: without it commits skip the journal.
    PendingCredentials* pending = nullptr;
    // Optional: without it removal and log-out touch no instance.
    InstanceCleanup cleanup_instances = {};
    // Optional: without it nothing is gated.
    mutations::MutationGate* gate = nullptr;
    base::Duration flow_ttl = std::chrono::minutes(5);
    std::function<base::Time()> now = base::Now;
  };

  // Every port but the optional ones must be set and outlive the service.
  explicit Service(Ports ports);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Sign-in. Bad input and gate refusals fail; every answer of the account
  // service is a LoginResult.
  base::Result<LoginResult> Login(const base::Context& ctx,
                                  std::string_view email,
                                  std::string_view password);
  // Sign-in into an existing account (ACCOUNT_NOT_FOUND without a row).
  base::Result<LoginResult> ReauthenticateAccount(const base::Context& ctx,
                                                  std::string_view account_id,
                                                  std::string_view email,
                                                  std::string_view password);
  // Answers a kLoginTotpRequired flow. The flow stays open after a wrong
  // code; AUTH_FLOW_EXPIRED once it is gone.
  base::Result<LoginResult> CompleteTOTP(const base::Context& ctx,
                                         std::string_view flow_id,
                                         std::string_view code);
  // Forgets the flow; always succeeds.
  base::Status CancelLogin(std::string_view flow_id);

  // Default first, then by display name; secrets blank.
  base::Result<std::vector<Account>> ListAccounts(
      const base::Context& ctx) override;
  base::Result<Account> GetAccount(const base::Context& ctx,
                                   std::string_view id) override;
  base::Status SelectAccount(const base::Context& ctx, std::string_view id);
  base::Status RemoveAccount(const base::Context& ctx, std::string_view id);
  base::Status LogOutLocally(const base::Context& ctx, std::string_view id);

  // Asks the account service whether the stored session still holds and
  // records the answer. SESSION_EXPIRED when rejected or missing.
  base::Result<Account> ValidateAccount(const base::Context& ctx,
                                        std::string_view id);
  // The same, with the session's secrets filled in.
  base::Result<Account> ValidateAuthorizedAccount(const base::Context& ctx,
                                                  std::string_view id) override;
  // The row with its stored secrets, without asking the account service.
  base::Result<Account> AuthorizedAccount(const base::Context& ctx,
                                          std::string_view id);

  // Validates every account with a game user id whose last validation is
  // missing or not later than now minus `max_age`. Failures are logged.
  void ValidateStaleAccounts(const base::Context& ctx, base::Duration max_age);

 private:
  struct PendingLogin;

  base::Result<LoginResult> StartLogin(const base::Context& ctx,
                                       std::string expected_account_id,
                                       std::string_view email,
                                       std::string_view password);
  base::Result<LoginResult> PersistSession(const base::Context& ctx,
                                           const std::string& expected_id,
                                           const std::string& email,
                                           const Session& session);
  void PurgeExpiredLocked(base::Time now);
  void DeleteFlow(const std::string& flow_id);
  void RollbackCredential(const std::string& account_id,
                          const std::optional<Credential>& previous);
  void ClearPending(const std::string& account_id);
  base::Status CleanupInstances(const base::Context& ctx,
                                const std::string& id);
  // Saves a validation's outcome onto a fresh read of the row, unless the
  // stored secret is no longer `validated`; then the fresh row (with its
  // new secret) is returned instead and nothing is written.
  base::Result<Account> RecordValidation(const base::Context& ctx,
                                         const Account& validated,
                                         std::string_view status);

  Ports ports_;
  std::mutex flow_mu_;
  std::map<std::string, PendingLogin> login_flow_;
  std::mutex persist_mu_;
};

// The account without its session secrets.
Account SafeAccount(Account account);

}  // namespace kestrune::accounts
