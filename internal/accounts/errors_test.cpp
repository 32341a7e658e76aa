/*
 * Runs both error mappings over tables of inputs and reads each result back with errs::Find to
 * compare code, message and retry flag. The two tables differ on the cause: a mapped sign-in
 * failure must carry none, while a mapped store failure must still match the error it came from.
 */
#include "internal/accounts/errors.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"

namespace kestrune::accounts {
namespace {

// The first row passes a wrapped sentinel, so the match has to look through the wrapping.
// kErrUnknownAuthError and an error without any sentinel must both end in the same general result.
TEST(MapAuthErrorTest, NamesTheFailureAndRetriesOnlyTransientOnes) {
  struct Case {
    base::Error err;
    std::string code;
    std::string message;
    bool retryable;
  };
  const Case cases[] = {
      {base::Wrap(kErrAuthNetworkError, "login"), "AUTH_NETWORK_ERROR",
       "Could not connect to the Vintage Story authentication server", true},
      {kErrAuthServerError, "AUTH_SERVER_ERROR",
       "The Vintage Story authentication server is unavailable", true},
      {kErrInvalidAuthResponse, "AUTH_INVALID_RESPONSE",
       "The authentication server returned an invalid response", false},
      {kErrUnknownAuthError, "AUTH_INVALID_RESPONSE",
       "Could not validate the account session", false},
      {base::Error("something else"), "AUTH_INVALID_RESPONSE",
       "Could not validate the account session", false},
  };
  for (const Case& c : cases) {
    base::Error mapped = MapAuthError(c.err);
    const errs::AppError* app = errs::Find(mapped);
    // Fatal on purpose, because the lines below dereference the pointer.
    ASSERT_NE(app, nullptr) << c.err.Text();
    EXPECT_EQ(app->code, c.code);
    EXPECT_EQ(app->message, c.message);
    EXPECT_EQ(app->retryable, c.retryable);
    EXPECT_FALSE(app->cause) << "no cause is attached";
  }
}

// An error that wraps two sentinels, as the credential store builds them.
base::Error BothOf(const base::Error& specific, const base::Error& general) {
  // Both errors go into the wrapped list, so base::Is can match either one; the joined text is
  // only for reading.
  return base::Error::Make(specific.Text() + ": " + general.Text(), {},
                           {specific, general}, nullptr);
}

// The two-sentinel rows fail if the general store-unavailable message is ever tried before the
// specific ones. The last row has no message of its own and must return the fallback unchanged.
TEST(CredentialStoreErrorTest, FirstMatchingSentinelPicksTheMessage) {
  struct Case {
    base::Error err;
    std::string message_start;
    bool retryable;
  };
  const Case cases[] = {
      {kErrStoreLocked, "The system credential store is locked. Unlock", true},
      {BothOf(kErrStoreUnlockFailed, kErrStoreUnavailable),
       "The system credential store is locked and could not be unlocked.",
       true},
      {base::Wrap(kErrStorePermissionDenied, "x"),
       "Kestrune does not have permission", false},
      {BothOf(kErrDesktopSessionUnavailable, kErrStoreUnavailable),
       "Kestrune could not connect to the desktop session D-Bus.", true},
      {kErrStoreUnavailable, "No system credential store is available.", true},
      {kErrUnknownStoreFailure, "An unknown system credential-store error",
       false},
      {kErrSecretCorrupt,
       "The saved account session is corrupt and must be replaced", false},
      {kErrSecretNotFound, "Fallback text", false},
  };
  for (const Case& c : cases) {
    base::Error mapped = CredentialStoreError("Fallback text", c.err);
    const errs::AppError* app = errs::Find(mapped);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->code, "SECRET_STORAGE_ERROR");
    // Only the beginning is compared. The full stop after "locked" tells the kErrStoreLocked text
    // from the kErrStoreUnlockFailed one, which opens with the same words.
    EXPECT_TRUE(app->message.starts_with(c.message_start))
        << c.err.Text() << " -> " << app->message;
    EXPECT_EQ(app->retryable, c.retryable) << c.err.Text();
    EXPECT_TRUE(base::Is(mapped, c.err)) << "the failure stays the cause";
  }
}

}  // namespace
}  // namespace kestrune::accounts
