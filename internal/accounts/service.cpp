#include "internal/accounts/service.hpp"

#include <utility>

#include "base/id.hpp"
#include "base/log.hpp"
#include "base/wipe.hpp"
#include "internal/accounts/errors.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::accounts {

namespace {

constexpr size_t kMaxCodeBytes = 16;

void Wipe(Credential& c) {
  base::Wipe(c.session_key);
  base::Wipe(c.session_signature);
}

void WipeSecrets(Account& a) {
  base::Wipe(a.session_key);
  base::Wipe(a.session_signature);
}

bool SameCredential(const Credential& c, const Account& a) {
  return c.session_key == a.session_key &&
         c.session_signature == a.session_signature;
}

Account WithSecret(Account account, const Credential& c) {
  account.session_key = c.session_key;
  account.session_signature = c.session_signature;
  return account;
}

std::string LoginFailure(const base::Error& err) {
  struct Row {
    const base::Error* sentinel;
    std::string_view status;
  };
  const Row rows[] = {
      {&kErrInvalidCredentials, kLoginInvalidCredentials},
      {&kErrIPChanged, kLoginIpChanged},
      {&kErrTemporarilyBlocked, kLoginTemporarilyBlocked},
      {&kErrAuthNetworkError, kLoginNetworkError},
      {&kErrAuthServerError, kLoginServerError},
      {&kErrInvalidAuthResponse, kLoginInvalidResponse},
  };
  for (const Row& row : rows) {
    if (base::Is(err, *row.sentinel)) return std::string(row.status);
  }
  return std::string(kLoginUnknownError);
}

LoginResult Outcome(std::string_view status) {
  return LoginResult{.status = std::string(status)};
}

// An account's stored secret, if any, wiped when dropped.
struct StoredSecret {
  std::optional<Credential> credential;
  StoredSecret() = default;
  StoredSecret(StoredSecret&&) = default;
  ~StoredSecret() {
    if (credential) Wipe(*credential);
  }
};

// The stored secret; none when there is no entry, and a credential-store
// failure with the caller's `fallback` message for anything else.
base::Result<StoredSecret> ReadSecret(Credentials& credentials,
                                      const base::Context& ctx,
                                      const std::string& id,
                                      std::string fallback) {
  StoredSecret out;
  base::Result<Credential> stored = credentials.Get(ctx, id);
  if (stored) {
    out.credential = std::move(*stored);
  } else if (!base::Is(stored.error(), kErrSecretNotFound)) {
    return base::Fail(
        CredentialStoreError(std::move(fallback), stored.error()));
  }
  return out;
}

base::Error SessionExpired(std::string message) {
  return errs::New(errs::kSessionExpired, std::move(message));
}

}  // namespace

// One open second-factor flow. Its password and token are wiped when it is
// dropped.
struct Service::PendingLogin {
  std::string email;
  std::string password;
  std::string pre_login_token;
  std::string expected_account_id;
  base::Time expires_at{};

  PendingLogin() = default;
  PendingLogin(const PendingLogin&) = default;
  PendingLogin& operator=(const PendingLogin&) = delete;
  ~PendingLogin() {
    base::Wipe(password);
    base::Wipe(pre_login_token);
  }
};

Account SafeAccount(Account account) {
  WipeSecrets(account);
  return account;
}

Service::Service(Ports ports) : ports_(std::move(ports)) {}

Service::~Service() = default;

// --- Sign-in ---------------------------------------------------------------

base::Result<LoginResult> Service::Login(const base::Context& ctx,
                                         std::string_view email,
                                         std::string_view password) {
  return StartLogin(ctx, "", email, password);
}

base::Result<LoginResult> Service::ReauthenticateAccount(
    const base::Context& ctx, std::string_view account_id,
    std::string_view email, std::string_view password) {
  KST_ASSIGN(Account row, ports_.repository->GetAccount(ctx, account_id));
  return StartLogin(ctx, row.id, email, password);
}

base::Result<LoginResult> Service::StartLogin(const base::Context& ctx,
                                              std::string expected_account_id,
                                              std::string_view email_text,
                                              std::string_view password) {
  const std::string email(base::TrimSpace(email_text));
  if (email.empty() || email.find('@') == std::string::npos) {
    return base::Fail(
        errs::New(errs::kValidationError, "Enter a valid email address"));
  }
  if (password.empty()) {
    return base::Fail(errs::New(errs::kValidationError, "Enter your password"));
  }
  LoginAttempt attempt =
      ports_.authenticator->Login(ctx, email, password, "", "");
  if (!attempt.session) {
    const base::Error& err = attempt.session.error();
    if (!base::Is(err, kErrTOTPRequired) || !attempt.challenge) {
      return Outcome(LoginFailure(err));
    }
    std::string flow_id = base::NewUuid();
    if (flow_id.empty()) {
      base::Wipe(attempt.challenge->pre_login_token);
      return base::Fail("create login flow: the system random source failed");
    }
    {
      std::scoped_lock lock(flow_mu_);
      const base::Time now = ports_.now();
      PurgeExpiredLocked(now);
      PendingLogin& flow = login_flow_[flow_id];
      flow.email = email;
      flow.password = std::string(password);
      flow.pre_login_token = std::move(attempt.challenge->pre_login_token);
      flow.expected_account_id = std::move(expected_account_id);
      flow.expires_at = now + ports_.flow_ttl;
    }
    base::log::Info("login requires a TOTP challenge");
    LoginResult result = Outcome(kLoginTotpRequired);
    result.flow_id = std::move(flow_id);
    return result;
  }
  Session session = std::move(*attempt.session);
  base::Result<LoginResult> committed =
      PersistSession(ctx, expected_account_id, email, session);
  base::Wipe(session.session_key);
  base::Wipe(session.session_signature);
  return committed;
}

base::Result<LoginResult> Service::CompleteTOTP(const base::Context& ctx,
                                                std::string_view flow_id,
                                                std::string_view code_text) {
  const std::string_view code = base::TrimSpace(code_text);
  if (code.empty() || code.size() > kMaxCodeBytes) {
    return base::Fail(
        errs::New(errs::kValidationError, "Enter the authentication code"));
  }
  std::optional<PendingLogin> flow;
  {
    std::scoped_lock lock(flow_mu_);
    PurgeExpiredLocked(ports_.now());
    auto it = login_flow_.find(std::string(flow_id));
    if (it != login_flow_.end()) flow.emplace(it->second);
  }
  if (!flow) {
    return base::Fail(
        errs::New(errs::kAuthFlowExpired, "The login attempt has expired"));
  }
  LoginAttempt attempt = ports_.authenticator->Login(
      ctx, flow->email, flow->password, code, flow->pre_login_token);
  if (!attempt.session) return Outcome(LoginFailure(attempt.session.error()));
  Session session = std::move(*attempt.session);
  base::Result<LoginResult> committed =
      PersistSession(ctx, flow->expected_account_id, flow->email, session);
  base::Wipe(session.session_key);
  base::Wipe(session.session_signature);
  if (committed && committed->status == kLoginSuccess) {
    DeleteFlow(std::string(flow_id));
  }
  return committed;
}

base::Status Service::CancelLogin(std::string_view flow_id) {
  DeleteFlow(std::string(flow_id));
  return base::Ok();
}

void Service::PurgeExpiredLocked(base::Time now) {
  std::erase_if(login_flow_, [now](const auto& entry) {
    return entry.second.expires_at <= now;
  });
}

void Service::DeleteFlow(const std::string& flow_id) {
  std::scoped_lock lock(flow_mu_);
  login_flow_.erase(flow_id);
}

// --- Session commit --------------------------------------------------------

base::Result<LoginResult> Service::PersistSession(
    const base::Context& ctx, const std::string& expected_id,
    const std::string& email, const Session& session) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(ports_.gate));
  std::scoped_lock lock(persist_mu_);
  KST_ASSIGN(std::vector<Account> rows, ports_.repository->ListAccounts(ctx));
  std::optional<Account> target;
  if (!expected_id.empty()) {
    KST_ASSIGN(Account expected,
               ports_.repository->GetAccount(ctx, expected_id));
    if (!expected.uid.empty() && expected.uid != session.uid) {
      return Outcome(kLoginInvalidCredentials);
    }
    target = std::move(expected);
  } else {
    for (Account& row : rows) {
      if (!row.uid.empty() && row.uid == session.uid) {
        target = std::move(row);
        break;
      }
    }
  }
  const base::Time now = ports_.now();
  const bool fresh = !target.has_value();
  Account account;
  if (fresh) {
    account.id = base::NewUuid();
    if (account.id.empty()) {
      return base::Fail("create account: the system random source failed");
    }
    account.created_at = now;
    account.is_default = rows.empty();
  } else {
    account = std::move(*target);
  }
  account.username = session.player_name;
  account.display_name = session.player_name;
  account.email = email;
  account.uid = session.uid;
  account.status = std::string(kStatusValid);
  account.updated_at = now;
  account.last_validated_at = now;
  base::log::Info("account authenticated",
                  {{"account", account.id}, {"fresh", fresh}});

  KST_ASSIGN(StoredSecret previous,
             ReadSecret(*ports_.credentials, ctx, account.id,
                        "Could not read the existing account session"));

  if (ports_.pending != nullptr) {
    if (base::Status marked = ports_.pending->MarkPending(ctx, account.id);
        !marked) {
      return base::Fail(CredentialStoreError(
          "Could not prepare the account session commit", marked.error()));
    }
  }
  if (base::Status set = ports_.credentials->Set(
          ctx, account.id,
          Credential{session.session_key, session.session_signature});
      !set) {
    ClearPending(account.id);
    return base::Fail(CredentialStoreError("Could not save the account session",
                                           set.error()));
  }
  if (base::Status saved = ports_.repository->SaveAccountAndSelect(
          ctx, account, account.is_default);
      !saved) {
    RollbackCredential(account.id, previous.credential);
    ClearPending(account.id);
    return base::Fail(saved.error());
  }
  ClearPending(account.id);
  LoginResult result = Outcome(kLoginSuccess);
  result.account = SafeAccount(std::move(account));
  return result;
}

void Service::RollbackCredential(const std::string& account_id,
                                 const std::optional<Credential>& previous) {
  const base::Context ctx = base::Context::Background();
  base::Status rolled =
      previous ? ports_.credentials->Set(ctx, account_id, *previous)
               : ports_.credentials->Delete(ctx, account_id);
  if (!rolled) {
    base::log::Error("could not roll back the account session",
                     {{"account", account_id}, {"error", rolled.error()}});
  }
}

void Service::ClearPending(const std::string& account_id) {
  if (ports_.pending == nullptr) return;
  if (base::Status cleared =
          ports_.pending->ClearPending(base::Context::Background(), account_id);
      !cleared) {
    base::log::Warn("could not clear the pending account session marker",
                    {{"account", account_id}, {"error", cleared.error()}});
  }
}

// --- Reading, selecting, removing -------------------------------------------

base::Result<std::vector<Account>> Service::ListAccounts(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<Account> rows, ports_.repository->ListAccounts(ctx));
  for (Account& row : rows) WipeSecrets(row);
  return rows;
}

base::Result<Account> Service::GetAccount(const base::Context& ctx,
                                          std::string_view id) {
  KST_ASSIGN(Account row, ports_.repository->GetAccount(ctx, id));
  return SafeAccount(std::move(row));
}

base::Status Service::SelectAccount(const base::Context& ctx,
                                    std::string_view id) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(ports_.gate));
  std::scoped_lock lock(persist_mu_);
  KST_ASSIGN(Account row, ports_.repository->GetAccount(ctx, id));
  base::log::Info("default account selected", {{"account", row.id}});
  return ports_.repository->SetDefaultAccount(ctx, row.id);
}

base::Status Service::CleanupInstances(const base::Context& ctx,
                                       const std::string& id) {
  if (!ports_.cleanup_instances) return base::Ok();
  return ports_.cleanup_instances(ctx, id);
}

base::Status Service::RemoveAccount(const base::Context& ctx,
                                    std::string_view id_text) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(ports_.gate));
  KST_ASSIGN(Account row, ports_.repository->GetAccount(ctx, id_text));
  // Outside the commit lock: the clean-up reaches the launch coordinator,
  // which may itself be waiting for this service.
  KST_TRY(CleanupInstances(ctx, row.id));
  std::scoped_lock lock(persist_mu_);
  KST_ASSIGN(StoredSecret stored,
             ReadSecret(*ports_.credentials, ctx, row.id,
                        "Could not read the saved account session"));
  if (base::Status deleted = ports_.credentials->Delete(ctx, row.id);
      !deleted && !base::Is(deleted.error(), kErrSecretNotFound)) {
    return base::Fail(CredentialStoreError(
        "Could not remove the saved account session", deleted.error()));
  }
  if (base::Status removed = ports_.repository->DeleteAccount(ctx, row.id);
      !removed) {
    if (stored.credential) RollbackCredential(row.id, stored.credential);
    return removed;
  }
  base::log::Info("account removed", {{"account", row.id}});
  return base::Ok();
}

base::Status Service::LogOutLocally(const base::Context& ctx,
                                    std::string_view id_text) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(ports_.gate));
  KST_ASSIGN(Account row, ports_.repository->GetAccount(ctx, id_text));
  KST_TRY(CleanupInstances(ctx, row.id));
  std::scoped_lock lock(persist_mu_);
  if (base::Status deleted = ports_.credentials->Delete(ctx, row.id);
      !deleted && !base::Is(deleted.error(), kErrSecretNotFound)) {
    return base::Fail(CredentialStoreError(
        "Could not remove the saved account session", deleted.error()));
  }
  // A fresh read, so a default chosen meanwhile is not undone.
  KST_ASSIGN(Account fresh, ports_.repository->GetAccount(ctx, row.id));
  fresh.status = std::string(kStatusNeedsReauth);
  fresh.updated_at = ports_.now();
  base::log::Info("account logged out locally", {{"account", fresh.id}});
  return ports_.repository->SaveAccount(ctx, fresh);
}

// --- Validation --------------------------------------------------------------

base::Result<Account> Service::AuthorizedAccount(const base::Context& ctx,
                                                 std::string_view id) {
  KST_ASSIGN(Account row, ports_.repository->GetAccount(ctx, id));
  base::Result<Credential> stored = ports_.credentials->Get(ctx, row.id);
  if (stored) {
    Account out = WithSecret(std::move(row), *stored);
    Wipe(*stored);
    return out;
  }
  if (!base::Is(stored.error(), kErrSecretNotFound)) {
    return base::Fail(CredentialStoreError("Could not read the account session",
                                           stored.error()));
  }
  // Flag the row, unless a sign-in stored a secret meanwhile.
  base::Status flagged = [&]() -> base::Status {
    KST_ASSIGN(mutations::Admission admission,
               mutations::Admission::Enter(ports_.gate));
    std::scoped_lock lock(persist_mu_);
    base::Result<Credential> now_stored = ports_.credentials->Get(ctx, row.id);
    if (now_stored) {
      Wipe(*now_stored);
      return base::Ok();
    }
    KST_ASSIGN(Account fresh, ports_.repository->GetAccount(ctx, row.id));
    fresh.status = std::string(kStatusNeedsReauth);
    fresh.updated_at = ports_.now();
    return ports_.repository->SaveAccount(ctx, fresh);
  }();
  if (!flagged) {
    base::log::Warn("could not persist the reauthentication flag",
                    {{"account", row.id}, {"error", flagged.error()}});
  }
  return base::Fail(
      SessionExpired("The account needs to be authenticated again"));
}

base::Result<Account> Service::RecordValidation(const base::Context& ctx,
                                                const Account& validated,
                                                std::string_view status) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(ports_.gate));
  std::scoped_lock lock(persist_mu_);
  KST_ASSIGN(Account fresh, ports_.repository->GetAccount(ctx, validated.id));
  base::Result<Credential> stored = ports_.credentials->Get(ctx, fresh.id);
  if (!stored) {
    if (base::Is(stored.error(), kErrSecretNotFound)) {
      return base::Fail(
          SessionExpired("The account needs to be authenticated again"));
    }
    return base::Fail(CredentialStoreError("Could not read the account session",
                                           stored.error()));
  }
  if (!SameCredential(*stored, validated)) {
    // A sign-in replaced the session while it was being checked: its
    // outcome stands, this one is dropped.
    Account superseded = WithSecret(std::move(fresh), *stored);
    Wipe(*stored);
    return superseded;
  }
  Wipe(*stored);
  const base::Time now = ports_.now();
  fresh.status = std::string(status);
  fresh.updated_at = now;
  fresh.last_validated_at = now;
  KST_TRY(ports_.repository->SaveAccount(ctx, fresh));
  return WithSecret(std::move(fresh), Credential{validated.session_key,
                                                 validated.session_signature});
}

base::Result<Account> Service::ValidateAuthorizedAccount(
    const base::Context& ctx, std::string_view id) {
  KST_ASSIGN(Account account, AuthorizedAccount(ctx, id));
  base::Result<bool> valid =
      ports_.authenticator->Validate(ctx, account.uid, account.session_key);
  if (!valid) {
    WipeSecrets(account);
    return base::Fail(MapAuthError(valid.error()));
  }
  base::Result<Account> recorded =
      RecordValidation(ctx, account, *valid ? kStatusValid : kStatusExpired);
  const bool superseded =
      recorded && !SameCredential(Credential{recorded->session_key,
                                             recorded->session_signature},
                                  account);
  WipeSecrets(account);
  if (!recorded || *valid || superseded) return recorded;
  base::log::Warn("account session expired", {{"account", recorded->id}});
  WipeSecrets(*recorded);
  return base::Fail(SessionExpired("The account session has expired"));
}

base::Result<Account> Service::ValidateAccount(const base::Context& ctx,
                                               std::string_view id) {
  KST_ASSIGN(Account account, ValidateAuthorizedAccount(ctx, id));
  return SafeAccount(std::move(account));
}

void Service::ValidateStaleAccounts(const base::Context& ctx,
                                    base::Duration max_age) {
  base::Result<std::vector<Account>> rows =
      ports_.repository->ListAccounts(ctx);
  if (!rows) {
    base::log::Warn("could not list accounts for stale validation",
                    {{"error", rows.error()}});
    return;
  }
  const base::Time cutoff = ports_.now() - max_age;
  int64_t count = 0;
  for (const Account& row : *rows) {
    if (ctx.Done()) break;
    if (row.uid.empty()) continue;
    if (row.last_validated_at && *row.last_validated_at > cutoff) continue;
    ++count;
    if (base::Result<Account> validated = ValidateAccount(ctx, row.id);
        !validated) {
      base::log::Warn("stale account validation failed",
                      {{"account", row.id}, {"error", validated.error()}});
    }
  }
  if (count > 0) {
    base::log::Info("validated stale accounts", {{"count", count}});
  }
}

}  // namespace kestrune::accounts
