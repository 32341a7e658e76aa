// Session secrets in the desktop keyring, one entry per account, and the
// journal of commits that wrote a secret before its account row.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/account.hpp"
#include "internal/accounts/ports.hpp"

namespace kestrune::platform::credentials {

// The service name of every entry.
inline constexpr std::string_view kServiceName = "com.kestrune.launcher";
// The journal's file name in the data folder's security folder.
inline constexpr std::string_view kPendingFileName =
    "pending-credential-commits.json";

// What went wrong in the keyring, as a backend reports it.
enum class NativeFailureKind : int {
  kUnavailable = 1,
  kLocked = 2,
  kUnlockFailed = 3,
  kNotFound = 4,
  kPermissionDenied = 5,
  kDesktopSessionUnavailable = 6,
};

// Which call and which object failed; carried for the log, not interpreted.
enum class NativeOperation : int { kGet = 1, kSet = 2, kDelete = 3 };
enum class NativeTarget : int {
  kBus = 1,
  kService = 2,
  kCollection = 3,
  kItem = 4
};

// A typed keyring failure. Its text is "native credential-store failure"
// followed by the cause's text, so logs say what the keyring answered.
struct NativeStoreError {
  int kind = 0;  // a NativeFailureKind, or another value for unknown
  NativeOperation operation = NativeOperation::kGet;
  NativeTarget target = NativeTarget::kItem;
  base::Error cause;

  std::string Text() const;
  base::Error Unwrap() const { return cause; }
};

base::Error NativeFailure(NativeFailureKind kind, NativeOperation operation,
                          NativeTarget target, base::Error cause);

// The operating system's keyring. Implementations are safe to call from any
// thread and return promptly when ctx ends.
class KeyringBackend {
 public:
  virtual ~KeyringBackend();
  virtual base::Status Delete(const base::Context& ctx,
                              std::string_view service,
                              std::string_view user) = 0;
  virtual base::Result<std::string> Get(const base::Context& ctx,
                                        std::string_view service,
                                        std::string_view user) = 0;
  // Replaces an existing entry.
  virtual base::Status Set(const base::Context& ctx, std::string_view service,
                           std::string_view user, std::string_view secret) = 0;
};

// A backend failure in terms of the accounts sentinels: a typed failure by
// its kind (kinds 3 and 6 wrap two sentinels), else by its text.
base::Error MapStoreError(const base::Error& backend_err);

// The one credential store of the process: the accounts service's secrets
// and journal, and the start-up reconciliation, go through the same object,
// so every read-modify-write of the journal is serialised by one lock.
// Backend calls take no lock. Thread-safe.
class Store final : public accounts::Credentials,
                    public accounts::PendingCredentials {
 public:
  // `pending_path` is the journal's full path; empty makes every journal
  // operation fail as an unavailable store.
  Store(std::shared_ptr<KeyringBackend> backend, std::string pending_path);

  base::Result<accounts::Credential> Get(const base::Context& ctx,
                                         std::string_view account_id) override;
  base::Status Set(const base::Context& ctx, std::string_view account_id,
                   const accounts::Credential& credential) override;
  // A missing entry is kErrSecretNotFound.
  base::Status Delete(const base::Context& ctx,
                      std::string_view account_id) override;

  base::Status MarkPending(const base::Context& ctx,
                           std::string_view account_id) override;
  base::Status ClearPending(const base::Context& ctx,
                            std::string_view account_id) override;

  // Start-up repair: deletes the secret of every journalled id that is not
  // in `existing_ids`, then the journal. A secret already gone is fine; any
  // other failure leaves the journal as it was.
  base::Status ReconcilePending(const base::Context& ctx,
                                const std::vector<std::string>& existing_ids);

  const std::string& pending_path() const { return pending_path_; }

 private:
  base::Result<std::vector<std::string>> LoadPending() const;
  base::Status SavePending(const std::vector<std::string>& ids) const;
  base::Status RemovePending() const;

  std::shared_ptr<KeyringBackend> backend_;
  std::string pending_path_;
  std::mutex pending_mu_;
};

// Not empty, at most 128 bytes, and free of NUL, CR and LF.
bool ValidAccountId(std::string_view id);

}  // namespace kestrune::platform::credentials
