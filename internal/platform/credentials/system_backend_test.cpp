// The real keyring. Each suite runs in its own process on the session bus
// that testing/keyring-session gives it (see CMakeLists.txt).
#include "internal/platform/credentials/system_backend.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "internal/accounts/errors.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::platform::credentials {
namespace {

using accounts::Credential;
using std::chrono::steady_clock;

// Standard output of a shell command.
std::string Output(const std::string& command) {
  // A pipe that cannot be opened gives an empty string. Standard error is left out unless the
  // command redirects it, as the listing below does with 2>&1.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  ::pclose(pipe);
  return out;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". The part must not be empty, or
// the search position would never advance.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The error is kept in a static because the result points into it. The next call overwrites it, so
// a pointer from an earlier call must not be used after that.
const errs::AppError* UserError(const base::Error& err) {
  static base::Error kept;
  kept = accounts::CredentialStoreError("fallback", err);
  return errs::Find(kept);
}

// The store and the tests share one backend, so a test can go through the store or straight to the
// backend beneath it. The fixture is new for each test, but items left in the keyring are not
// cleared here.
class KeyringTest : public ::testing::Test {
 protected:
  std::shared_ptr<SystemBackend> backend_ = std::make_shared<SystemBackend>();
  Store store_{backend_, ""};
  base::Context ctx_;
};

using Keyring_keyring = KeyringTest;

// Sets "a" twice and "b" once, then inspects the keyring from outside with secret-tool, so the
// check does not rely on the backend's own reading. The newline at the end of each pattern keeps
// ":a" from matching a longer account id.
TEST_F(Keyring_keyring, OneItemPerAccountLabelledWithItsTarget) {
  ASSERT_TRUE(store_.Set(ctx_, "a", Credential{"old", "old"}));
  ASSERT_TRUE(store_.Set(ctx_, "a", Credential{"k", "s"})) << "replaces";
  ASSERT_TRUE(store_.Set(ctx_, "b", Credential{"k", "s"}));
  const std::string listing =
      Output("secret-tool search --all service com.kestrune.launcher 2>&1");
  EXPECT_EQ(Count(listing, "label = com.kestrune.launcher:a\n"), 1u) << listing;
  EXPECT_EQ(Count(listing, "label = com.kestrune.launcher:b\n"), 1u);
  EXPECT_EQ(Count(listing, "attribute.target = com.kestrune.launcher:a\n"), 1u);
  EXPECT_EQ(Count(listing, "attribute.account = a\n"), 1u);
  // Both accounts hold the same credential, so two equal secret lines are expected: one for "b"
  // and one for "a", whose "old" value has been replaced.
  EXPECT_EQ(Count(listing,
                  "secret = {\"version\":1,\"sessionKey\":\"k\","
                  "\"sessionSignature\":\"s\"}\n"),
            2u);

  auto read = store_.Get(ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->session_key, "k");

  // The second delete must report the missing item instead of succeeding quietly, and a read must
  // then agree that it is gone.
  ASSERT_TRUE(store_.Delete(ctx_, "a"));
  base::Status again = store_.Delete(ctx_, "a");
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), accounts::kErrSecretNotFound))
      << again.error().Text();
  EXPECT_TRUE(
      base::Is(store_.Get(ctx_, "a").error(), accounts::kErrSecretNotFound));
}

// Goes straight to the backend, so the byte counts are exactly those given, without the JSON the
// store wraps around a credential. 2561 is one byte over the limit and 2560 is the largest size
// accepted.
TEST_F(Keyring_keyring, OversizedSecretsAreRefusedAndNothingIsStored) {
  base::Status set =
      backend_->Set(ctx_, kServiceName, "big", std::string(2561, 'x'));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(),
            "native credential-store failure: credential secret exceeds 2560 "
            "bytes");
  ASSERT_TRUE(backend_->Set(ctx_, kServiceName, "max", std::string(2560, 'x')));
  auto read = backend_->Get(ctx_, kServiceName, "max");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2560u);
  // The refused secret must have left no item behind. The backend returns its native failure,
  // which MapStoreError turns into the error compared here.
  EXPECT_TRUE(
      base::Is(MapStoreError(backend_->Get(ctx_, kServiceName, "big").error()),
               accounts::kErrSecretNotFound));
}

// The context is cancelled before the call starts, so the test needs no timing. The result must be
// an unavailable store, the same kind the call limit gives.
TEST_F(Keyring_keyring, ACancelledContextEndsTheCall) {
  auto [cancelled, cancel] = base::Context::WithCancel(ctx_);
  cancel();
  base::Status set = backend_->Set(cancelled, kServiceName, "a", "x");
  ASSERT_FALSE(set);
  EXPECT_TRUE(
      base::Is(MapStoreError(set.error()), accounts::kErrStoreUnavailable))
      << set.error().Text();
}

using Keyring_locked = KeyringTest;

// Locks the default collection through the Secret Service, as a desktop's
// "lock keyring" does; gnome-keyring does this without a prompt.
void LockDefaultCollection() {
  // The ASSERT macros return from the function they are in, which is why this one returns void.
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  ASSERT_NE(bus, nullptr) << err->message;
  GVariant* alias = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "ReadAlias",
      g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  ASSERT_NE(alias, nullptr) << err->message;
  // The "&" in the format borrows the path from alias, so alias is released only after the Lock
  // call. The array ends with a null pointer, as "^ao" requires.
  const gchar* path = nullptr;
  g_variant_get(alias, "(&o)", &path);
  const gchar* paths[] = {path, nullptr};
  GVariant* locked = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  ASSERT_NE(locked, nullptr) << err->message;
  g_variant_unref(locked);
  g_variant_unref(alias);
  g_object_unref(bus);
}

// Reading an existing account, adding a new one and deleting must all fail as locked. The three
// calls together must take less than 25 seconds, the limit of a single call, so none of them can
// have waited for its limit to run out.
TEST_F(Keyring_locked, ALockedCollectionIsLockedNeverMissingAndNoPrompt) {
  ASSERT_TRUE(store_.Set(ctx_, "a", Credential{"k", "s"}));
  LockDefaultCollection();
  const auto start = steady_clock::now();
  auto read = store_.Get(ctx_, "a");
  base::Status set = store_.Set(ctx_, "b", Credential{"k", "s"});
  base::Status deleted = store_.Delete(ctx_, "a");
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(25));
  for (const base::Error& err : {read.error(), set.error(), deleted.error()}) {
    EXPECT_TRUE(base::Is(err, accounts::kErrStoreLocked)) << err.Text();
    EXPECT_FALSE(base::Is(err, accounts::kErrSecretNotFound));
    EXPECT_TRUE(UserError(err)->retryable);
  }
}

using Keyring_no_service = KeyringTest;

// The bus itself works here, so the failure must come from the service step: an unavailable store,
// but not a missing desktop session.
TEST_F(Keyring_no_service, ABusWithoutASecretServiceIsAnUnavailableStore) {
  base::Status set = store_.Set(ctx_, "a", Credential{"k", "s"});
  ASSERT_FALSE(set);
  EXPECT_TRUE(base::Is(set.error(), accounts::kErrStoreUnavailable))
      << set.error().Text();
  EXPECT_FALSE(base::Is(set.error(), accounts::kErrDesktopSessionUnavailable));
  const errs::AppError* app = UserError(set.error());
  EXPECT_EQ(app->message,
            "No system credential store is available. Make sure a Secret "
            "Service provider is installed and running in this desktop "
            "session.");
  EXPECT_TRUE(app->retryable);
}

using Keyring_no_bus = KeyringTest;

// The bus failure must match both errors: the specific one chooses the message, and the general
// one lets callers treat it like other unavailable stores.
TEST_F(Keyring_no_bus, NoSessionBusNamesTheDesktopSession) {
  auto read = store_.Get(ctx_, "a");
  ASSERT_FALSE(read);
  EXPECT_TRUE(base::Is(read.error(), accounts::kErrDesktopSessionUnavailable))
      << read.error().Text();
  EXPECT_TRUE(base::Is(read.error(), accounts::kErrStoreUnavailable));
  const errs::AppError* app = UserError(read.error());
  EXPECT_EQ(app->message,
            "Kestrune could not connect to the desktop session D-Bus. Start "
            "Kestrune from an active desktop session and try again.");
  EXPECT_TRUE(app->retryable);

  // Refused before any D-Bus call, so the size failure, not the bus one.
  base::Status big =
      backend_->Set(ctx_, kServiceName, "a", std::string(2561, 'x'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(),
            "native credential-store failure: credential secret exceeds 2560 "
            "bytes");
}

}  // namespace
}  // namespace kestrune::platform::credentials
