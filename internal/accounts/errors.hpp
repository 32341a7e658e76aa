// The failures the accounts ports raise, compared by identity through any
// wrapping, and the two mappings that turn them into application errors.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kestrune::accounts {

// Raised by the authenticator.
extern const base::Error kErrInvalidCredentials;   // "invalid credentials"
extern const base::Error kErrTOTPRequired;         // "totp required"
extern const base::Error kErrIPChanged;            // "ip changed"
extern const base::Error kErrTemporarilyBlocked;   // "temporarily blocked"
extern const base::Error kErrInvalidAuthResponse;  // "invalid auth response"
extern const base::Error kErrAuthNetworkError;     // "auth network error"
extern const base::Error kErrAuthServerError;      // "auth server error"
extern const base::Error kErrUnknownAuthError;     // "unknown auth error"

// Raised by the credential store. Some failures wrap two of them: an unlock
// that failed is also an unavailable store, and so is a missing desktop
// session.
extern const base::Error kErrStoreUnavailable;
extern const base::Error kErrStoreLocked;
extern const base::Error kErrStoreUnlockFailed;
extern const base::Error kErrStorePermissionDenied;
extern const base::Error kErrDesktopSessionUnavailable;
extern const base::Error kErrUnknownStoreFailure;
extern const base::Error kErrSecretNotFound;
extern const base::Error kErrSecretCorrupt;

// A failed session validation as the application error the user sees
// (AUTH_NETWORK_ERROR, AUTH_SERVER_ERROR or AUTH_INVALID_RESPONSE), without
// a cause.
base::Error MapAuthError(const base::Error& err);

// A credential-store failure as SECRET_STORAGE_ERROR with `err` as cause;
// the message names the first matching sentinel, else `fallback`.
base::Error CredentialStoreError(std::string fallback, const base::Error& err);

}  // namespace kestrune::accounts
