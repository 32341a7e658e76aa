/*
 * Tests how start-up settles credentials that an earlier run left half committed, first through
 * the reconcile function alone and then through whole starts. The fixture makes a realistic data
 * folder by starting and shutting down a container; the tests then plant a journal or a legacy
 * secrets file in it. Results are read from the secret backend, the error text, the files and the
 * recorded log. A last test needs no data folder and checks which errors count as an unavailable
 * store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/accounts/errors.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/startup.hpp"
#include "internal/platform/credentials/credentials_testing.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using platform::credentials::Store;
using platform::credentials::testkit::MemoryBackend;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Both times come from one clock reading, so they are equal.
accounts::Account Row(const std::string& id) {
  accounts::Account a;
  a.id = id;
  a.username = a.display_name = "Player " + id;
  a.status = std::string(accounts::kStatusValid);
  a.created_at = a.updated_at = base::Now();
  return a;
}

// Counts records whose message is exactly `message`. With an empty `phase` that is enough;
// otherwise a `phase` attribute must match too, so asking for "reconcile credentials" passes over
// the record of "open database". The flag makes a record count once however many attributes it
// has.
size_t Count(const std::vector<base::log::Record>& records,
             const std::string& message, const std::string& phase = "") {
  size_t n = 0;
  for (const base::log::Record& r : records) {
    if (r.message != message) continue;
    bool phase_matches = phase.empty();
    for (const base::log::Attr& a : r.attrs) {
      if (a.key == "phase" && base::log::ValueText(a.value) == phase) {
        phase_matches = true;
      }
    }
    if (phase_matches) ++n;
  }
  return n;
}

class CredentialStartupTest : public testkit::HomeTest {
 protected:
  // This has to be the path start-up itself reads, since tests plant a journal here and expect the
  // next start to find it.
  fs::path Journal() const {
    return fs::path(Home()) / "security" / "pending-credential-commits.json";
  }
  fs::path Legacy() const { return fs::path(Home()) / "account-secrets.json"; }

  // A data folder with the given account rows, as a previous run left it.
  void Seed(const std::vector<std::string>& ids) {
    // A real start creates the database with its schema, even for an empty list of ids. A failed
    // ASSERT leaves only this helper, not the test that called it.
    std::unique_ptr<Container> app = Start();
    ASSERT_TRUE(app);
    for (const std::string& id : ids) {
      platform::sqlite::AccountRows rows(app->database());
      ASSERT_TRUE(rows.SaveAccount(base::Context::Background(), Row(id)));
    }
    app->Shutdown(base::Context::Background());
  }
};

TEST_F(CredentialStartupTest, InterruptedCommitsOfRemovedRowsLoseTheirSecret) {
  Seed({"a"});
  auto db = platform::sqlite::Database::Open(DatabasePath());
  ASSERT_TRUE(db) << db.error().Text();
  platform::sqlite::AccountRows rows(*db);
  // The test keeps its own hold on the backend, so it can look at the stored secrets beneath the
  // store.
  auto backend = std::make_shared<MemoryBackend>();
  Store store(backend, Journal().string());
  // Both ids get a secret and a pending mark, but only "a" has an account row. Reconciling must
  // therefore keep the secret of "a", drop that of "b" and remove the journal.
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(store.Set(base::Context(), id, accounts::Credential{"k", "s"}));
    ASSERT_TRUE(store.MarkPending(base::Context(), id));
  }
  // Recording begins after `Seed`, whose own start logs the same phase and would spoil the count
  // of one.
  testsupport::LogRecorder log;
  ASSERT_TRUE(ReconcileCredentials(rows, store, Home()));
  EXPECT_TRUE(backend->Blob("a"));
  EXPECT_FALSE(backend->Blob("b"));
  EXPECT_FALSE(fs::exists(Journal()));
  EXPECT_EQ(
      Count(log.Records(), "wire: startup phase", "reconcile credentials"), 1u);
  EXPECT_EQ(Count(log.Records(), "wire: credential recovery checks finished"),
            1u);
  ASSERT_TRUE((*db)->Close());
}

TEST_F(CredentialStartupTest, ACorruptJournalEndsStartUpWithTheDatabaseClosed) {
  Seed({});
  // Readable JSON, but with version 2 and no list of ids, unlike the version 1 journal in the next
  // test.
  WriteFile(Journal(), "{\"version\":2}\n");
  auto app = NewWithHome(Home());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().Text(),
            "reconcile interrupted credential commit: invalid pending "
            "credential journal");
  EXPECT_EQ(testkit::OpenDescriptorsOn(DatabasePath()), 0);
}

TEST_F(CredentialStartupTest, WithoutASessionBusStartUpWarnsAndKeepsTheFiles) {
  Seed({"a"});
  // "b" waits in the journal and "a" in the legacy file, so both recovery steps have work they
  // must put off. The files have to survive byte for byte, or a later start would have nothing to
  // retry.
  const std::string journal = "{\"version\":1,\"pendingAccountIds\":[\"b\"]}\n";
  const std::string legacy =
      R"({"version":1,"secrets":{"a":{"sessionkey":"k","sessionsignature":"s"}}})";
  WriteFile(Journal(), journal);
  WriteFile(Legacy(), legacy);
  // No bus to reach, and no display to start one.
  const char* old_bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string saved_bus = old_bus ? old_bus : "";
  const std::string no_bus = "unix:path=" + TempPath("no-bus");
  setenv("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str(), 1);
  const char* old_display = getenv("DISPLAY");
  const std::string saved_display = old_display ? old_display : "";
  unsetenv("DISPLAY");

  testsupport::LogRecorder log;
  std::unique_ptr<Container> app = Start();
  // EXPECT rather than ASSERT: a failed start must still reach the lines that restore the
  // environment for later tests.
  EXPECT_TRUE(app);
  if (app) app->Shutdown(base::Context::Background());

  if (old_bus)
    setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (old_display) setenv("DISPLAY", saved_display.c_str(), 1);

  EXPECT_EQ(Count(log.Records(),
                  "wire: credential store unavailable; interrupted credential "
                  "recovery will retry later"),
            1u);
  EXPECT_EQ(Count(log.Records(),
                  "wire: credential store unavailable; legacy credential "
                  "migration will retry later"),
            1u);
  EXPECT_EQ(testsupport::ReadFile(Journal()), journal);
  EXPECT_EQ(testsupport::ReadFile(Legacy()), legacy);
}

TEST(CredentialStoreUnavailableTest, OnlyStoreFailuresRetryLater) {
  // The wrapped error shows that the cause is looked up through added context, not by comparing
  // the outermost error.
  EXPECT_TRUE(
      CredentialStoreUnavailable(base::Wrap(accounts::kErrStoreLocked, "x")));
  EXPECT_TRUE(CredentialStoreUnavailable(accounts::kErrStoreUnavailable));
  EXPECT_TRUE(CredentialStoreUnavailable(accounts::kErrUnknownStoreFailure));
  EXPECT_TRUE(CredentialStoreUnavailable(accounts::kErrStorePermissionDenied));
  // A missing or corrupt secret concerns one entry, not the store as a whole, so waiting for the
  // store would not help.
  EXPECT_FALSE(CredentialStoreUnavailable(accounts::kErrSecretNotFound));
  EXPECT_FALSE(CredentialStoreUnavailable(accounts::kErrSecretCorrupt));
  EXPECT_FALSE(CredentialStoreUnavailable(base::Error("disk full")));
}

}  // namespace
}  // namespace kestrune::app
