/*
 * Defines the sentinel errors of the accounts ports and translates them into application errors.
 * Both mappings test with base::Is and end in a general message when nothing matches. MapAuthError
 * is a chain of tests that drops the original error, while CredentialStoreError walks an ordered
 * table for its message, decides separately whether a retry makes sense, and keeps the original as
 * the cause.
 */
#include "internal/accounts/errors.hpp"

#include <array>
#include <utility>

#include "internal/errs/errs.hpp"

namespace kestrune::accounts {

// These constants are visible to other files only because the header declares them extern first; a
// namespace-scope const is otherwise private to its file.
const base::Error kErrInvalidCredentials =
    base::Sentinel("invalid credentials");
const base::Error kErrTOTPRequired = base::Sentinel("totp required");
const base::Error kErrIPChanged = base::Sentinel("ip changed");
const base::Error kErrTemporarilyBlocked =
    base::Sentinel("temporarily blocked");
const base::Error kErrInvalidAuthResponse =
    base::Sentinel("invalid auth response");
const base::Error kErrAuthNetworkError = base::Sentinel("auth network error");
const base::Error kErrAuthServerError = base::Sentinel("auth server error");
const base::Error kErrUnknownAuthError = base::Sentinel("unknown auth error");

const base::Error kErrStoreUnavailable =
    base::Sentinel("credential store unavailable");
const base::Error kErrStoreLocked = base::Sentinel("credential store locked");
const base::Error kErrStoreUnlockFailed =
    base::Sentinel("credential store unlock failed");
const base::Error kErrStorePermissionDenied =
    base::Sentinel("credential store permission denied");
const base::Error kErrDesktopSessionUnavailable =
    base::Sentinel("credential store desktop session unavailable");
const base::Error kErrUnknownStoreFailure =
    base::Sentinel("unknown credential store failure");
const base::Error kErrSecretNotFound =
    base::Sentinel("account secret not found");
const base::Error kErrSecretCorrupt =
    base::Sentinel("stored account secret is corrupt");

// Only network and server failures are retryable. Errors without a branch here, such as
// kErrInvalidCredentials or kErrTOTPRequired, reach the last return, which shares its code with
// the invalid-response branch and differs in the message.
base::Error MapAuthError(const base::Error& err) {
  if (base::Is(err, kErrAuthNetworkError)) {
    return errs::New(errs::kAuthNetworkError,
                     "Could not connect to the Vintage Story authentication "
                     "server",
                     {}, /*retryable=*/true);
  }
  if (base::Is(err, kErrAuthServerError)) {
    return errs::New(errs::kAuthServerError,
                     "The Vintage Story authentication server is unavailable",
                     {}, /*retryable=*/true);
  }
  if (base::Is(err, kErrInvalidAuthResponse)) {
    return errs::New(errs::kAuthInvalidResponse,
                     "The authentication server returned an invalid response");
  }
  return errs::New(errs::kAuthInvalidResponse,
                   "Could not validate the account session");
}

namespace {

// Holds the sentinel by pointer, so the table refers to the global errors themselves and not to
// copies.
struct StoreMessage {
  const base::Error* sentinel;
  const char* message;
};

// First match wins: an error that wraps several sentinels takes the most
// specific message.
const std::array<StoreMessage, 7>& StoreMessages() {
  // Built once, on the first call. The kErrStoreUnavailable row must stay below
  // kErrStoreUnlockFailed and kErrDesktopSessionUnavailable: an error that wraps one of them
  // together with it would otherwise get the general text. kErrSecretNotFound has no row, so it
  // takes the caller's fallback.
  static const std::array<StoreMessage, 7> table = {{
      {&kErrStoreLocked,
       "The system credential store is locked. Unlock the desktop keyring "
       "and try again."},
      {&kErrStoreUnlockFailed,
       "The system credential store is locked and could not be unlocked. On "
       "Linux desktop environments such as COSMIC, this can happen when the "
       "session login manager does not automatically unlock the system "
       "keyring."},
      {&kErrStorePermissionDenied,
       "Kestrune does not have permission to access the system credential "
       "store."},
      {&kErrDesktopSessionUnavailable,
       "Kestrune could not connect to the desktop session D-Bus. Start "
       "Kestrune from an active desktop session and try again."},
      {&kErrStoreUnavailable,
       "No system credential store is available. Make sure a Secret Service "
       "provider is installed and running in this desktop session."},
      {&kErrUnknownStoreFailure,
       "An unknown system credential-store error occurred. Check that the "
       "desktop keyring service is working and try again."},
      {&kErrSecretCorrupt,
       "The saved account session is corrupt and must be replaced"},
  }};
  return table;
}

// Looks at the whole error, not at the row that gave the message: one wrapping both
// kErrStorePermissionDenied and kErrStoreUnavailable gets the permission text and is still
// retryable.
bool RetryableStoreFailure(const base::Error& err) {
  return base::Is(err, kErrStoreLocked) ||
         base::Is(err, kErrStoreUnlockFailed) ||
         base::Is(err, kErrDesktopSessionUnavailable) ||
         base::Is(err, kErrStoreUnavailable);
}

}  // namespace

base::Error CredentialStoreError(std::string fallback, const base::Error& err) {
  std::string message = std::move(fallback);
  for (const StoreMessage& row : StoreMessages()) {
    if (base::Is(err, *row.sentinel)) {
      message = row.message;
      break;
    }
  }
  return errs::New(errs::kSecretStorageError, std::move(message), err,
                   RetryableStoreFailure(err));
}

}  // namespace kestrune::accounts
