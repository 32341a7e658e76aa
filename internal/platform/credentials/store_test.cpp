/*
 * Exercises Store against an in-memory backend and a journal in a temporary folder, and
 * MapStoreError on its own. Some tests go through the public calls, while others plant blobs or
 * journal files directly to reach states that Store would not write itself. Backend failures are
 * injected by kind number and followed up to the message and retry flag the user gets. The journal
 * tests look at the file itself: its bytes, its mode and whether it exists.
 */
#include "internal/platform/credentials/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/accounts/errors.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/credentials/credentials_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::credentials {
namespace {

namespace fs = std::filesystem;
using accounts::Credential;

// Uses lstat, so a link would report its own mode and not its target's. A failed call gives 0,
// which matches none of the expected modes.
mode_t Mode(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Creates the parent folders first, because a planted journal may come before any SavePending call
// that would make them.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Members are initialised in the order they are declared: store_ is built from backend_ and,
// through JournalPath, from dir_, so it must stay below both.
class StoreTest : public ::testing::Test {
 protected:
  fs::path JournalPath() const { return dir_ / "security" / kPendingFileName; }

  testsupport::TempDir dir_{"kestrune-credentials"};
  std::shared_ptr<testkit::MemoryBackend> backend_ =
      std::make_shared<testkit::MemoryBackend>();
  Store store_{backend_, JournalPath().string()};
  base::Context ctx_;
};

TEST_F(StoreTest, SecretRoundTripAndDeleteTwice) {
  ASSERT_TRUE(store_.Set(ctx_, "a", Credential{"k", "s"}));
  // Pins the exact bytes, including key order and the absence of spaces, so a change to the stored
  // format shows up here.
  EXPECT_EQ(backend_->Blob("a"),
            R"({"version":1,"sessionKey":"k","sessionSignature":"s"})");
  auto read = store_.Get(ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->session_key, "k");
  EXPECT_EQ(read->session_signature, "s");

  ASSERT_TRUE(store_.Delete(ctx_, "a"));
  // Store passes the second deletion on as an error; it is ReconcilePending that chooses to
  // tolerate this sentinel.
  base::Status again = store_.Delete(ctx_, "a");
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), accounts::kErrSecretNotFound));
  EXPECT_TRUE(
      base::Is(store_.Get(ctx_, "a").error(), accounts::kErrSecretNotFound));
}

TEST_F(StoreTest, RequestsAreCheckedBeforeTheKeyring) {
  auto [cancelled, cancel] = base::Context::WithCancel(ctx_);
  cancel();
  struct Case {
    base::Context ctx;
    std::string id;
    std::string text;  // empty: accepted
    base::Error sentinel;
  };
  // The cancelled case has a valid id, so only the context can cause its failure. The lengths 128
  // and 129 sit on either side of the limit.
  const Case cases[] = {
      {cancelled, "a", "credential store unavailable: operation cancelled",
       accounts::kErrStoreUnavailable},
      {ctx_, "",
       "credential store permission denied: invalid account "
       "identifier",
       accounts::kErrStorePermissionDenied},
      {ctx_, std::string(129, 'x'),
       "credential store permission denied: invalid account identifier",
       accounts::kErrStorePermissionDenied},
      {ctx_, "a\nb",
       "credential store permission denied: invalid account "
       "identifier",
       accounts::kErrStorePermissionDenied},
      {ctx_, std::string(128, 'x'), "", {}},
  };
  // Set and MarkPending are both tried with each input because both start with ValidateRequest. An
  // accepted case must pass both.
  for (const Case& c : cases) {
    base::Status set = store_.Set(c.ctx, c.id, Credential{"k", "s"});
    base::Status marked = store_.MarkPending(c.ctx, c.id);
    if (c.text.empty()) {
      EXPECT_TRUE(set && marked) << c.id.size();
      continue;
    }
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Text(), c.text);
    EXPECT_TRUE(base::Is(set.error(), c.sentinel));
    ASSERT_FALSE(marked);
    EXPECT_TRUE(base::Is(marked.error(), c.sentinel));
  }
  EXPECT_EQ(backend_->Size(), 1u) << "only the 128-byte id reached the keyring";
}

TEST_F(StoreTest, CorruptSecretsReadAsCorrupt) {
  // The blobs differ from a valid one in one way each: an extra key, version 2, an empty
  // signature, a second object after the first, a number as the key, and no bytes at all.
  for (
      const std::string& blob : {
          std::string(
              R"({"version":1,"sessionKey":"k","sessionSignature":"s","x":1})"),
          std::string(
              R"({"version":2,"sessionKey":"k","sessionSignature":"s"})"),
          std::string(
              R"({"version":1,"sessionKey":"k","sessionSignature":""})"),
          std::string(
              R"({"version":1,"sessionKey":"k","sessionSignature":"s"}{})"),
          std::string(R"({"version":1,"sessionKey":1,"sessionSignature":"s"})"),
          std::string(""),
      }) {
    // Put places the blob in the backend directly, since EncodeSecret could not produce these.
    backend_->Put("a", blob);
    auto read = store_.Get(ctx_, "a");
    ASSERT_FALSE(read) << blob;
    EXPECT_TRUE(base::Is(read.error(), accounts::kErrSecretCorrupt)) << blob;
  }
  // The write side refuses an empty signature with the same sentinel, before the backend is
  // called.
  EXPECT_TRUE(base::Is(store_.Set(ctx_, "a", Credential{"k", ""}).error(),
                       accounts::kErrSecretCorrupt));
}

// What the user reads for each failure a keyring can report.
TEST_F(StoreTest, KeyringFailuresReachTheUserAsTheirMessages) {
  struct Case {
    int kind;
    std::vector<base::Error> sentinels;
    std::string message_start;
    bool retryable;
  };
  // Kinds 3 and 6 must match two sentinels each. Kind 9 has no enumerator and so takes the path
  // after the switch in MapStoreError. Kind 4 expects "fallback", the text handed to
  // CredentialStoreError below.
  const Case cases[] = {
      {1, {accounts::kErrStoreUnavailable}, "No system credential store", true},
      {2,
       {accounts::kErrStoreLocked},
       "The system credential store is locked.",
       true},
      {3,
       {accounts::kErrStoreUnlockFailed, accounts::kErrStoreUnavailable},
       "The system credential store is locked and could not be unlocked.",
       true},
      {4, {accounts::kErrSecretNotFound}, "fallback", false},
      {5,
       {accounts::kErrStorePermissionDenied},
       "Kestrune does not have",
       false},
      {6,
       {accounts::kErrDesktopSessionUnavailable,
        accounts::kErrStoreUnavailable},
       "Kestrune could not connect to the desktop session D-Bus.",
       true},
      {9, {accounts::kErrUnknownStoreFailure}, "An unknown system", false},
  };
  for (const Case& c : cases) {
    backend_->FailFrom(0, c.kind);
    base::Status set = store_.Set(ctx_, "a", Credential{"k", "s"});
    ASSERT_FALSE(set);
    // Wrapped once more, as a caller would.
    base::Error wrapped = base::Wrap(set.error(), "save");
    for (const base::Error& s : c.sentinels) {
      EXPECT_TRUE(base::Is(wrapped, s)) << c.kind << " " << s.Text();
    }
    // Rebuilds the joined text of WrapSentinels: each sentinel's text followed by ": ", then the
    // native failure and its cause. For kind 3 that puts two sentinel texts in front.
    std::string expected_text;
    for (const base::Error& s : c.sentinels) expected_text += s.Text() + ": ";
    EXPECT_EQ(set.error().Text(),
              expected_text +
                  "native credential-store failure: injected "
                  "failure");
    base::Error user = accounts::CredentialStoreError("fallback", wrapped);
    const errs::AppError* app = errs::Find(user);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->message.starts_with(c.message_start)) << app->message;
    EXPECT_EQ(app->retryable, c.retryable) << c.kind;
  }
}

TEST(MapStoreErrorTest, UntypedFailuresAreReadFromTheirText) {
  struct Case {
    std::string text;
    std::string mapped;
    base::Error sentinel;
  };
  // The errors are plain texts, so neither the typed branch nor the sentinel checks apply.
  // Capitals test the lower-casing, "denied" and "permission" are separate keywords, and "broken
  // pipe" has none and falls to unavailable.
  const Case cases[] = {
      {"Keyring is LOCKED",
       "credential store locked: native credential store "
       "is locked",
       accounts::kErrStoreLocked},
      {"Access denied",
       "credential store permission denied: native "
       "credential store denied access",
       accounts::kErrStorePermissionDenied},
      {"no permission",
       "credential store permission denied: native "
       "credential store denied access",
       accounts::kErrStorePermissionDenied},
      {"broken pipe",
       "credential store unavailable: native credential store "
       "operation failed",
       accounts::kErrStoreUnavailable},
  };
  for (const Case& c : cases) {
    base::Error mapped = MapStoreError(base::Error(c.text));
    EXPECT_EQ(mapped.Text(), c.mapped);
    EXPECT_TRUE(base::Is(mapped, c.sentinel));
  }
  // No error in must give no error out, not an unavailable store.
  EXPECT_FALSE(MapStoreError({}));
}

TEST_F(StoreTest, JournalIsCompactOwnerOnlyAndListsEachIdOnce) {
  ASSERT_TRUE(store_.MarkPending(ctx_, "a"));
  // The repeated mark must leave one entry, as the exact bytes below show.
  ASSERT_TRUE(store_.MarkPending(ctx_, "a"));
  EXPECT_EQ(testsupport::ReadFile(JournalPath()),
            "{\"version\":1,\"pendingAccountIds\":[\"a\"]}\n");
  EXPECT_EQ(Mode(JournalPath()), 0600u);
  EXPECT_EQ(Mode(JournalPath().parent_path()), 0700u);

  ASSERT_TRUE(store_.MarkPending(ctx_, "b"));
  ASSERT_TRUE(store_.ClearPending(ctx_, "a"));
  EXPECT_EQ(testsupport::ReadFile(JournalPath()),
            "{\"version\":1,\"pendingAccountIds\":[\"b\"]}\n");
  ASSERT_TRUE(store_.ClearPending(ctx_, "b"));
  EXPECT_FALSE(fs::exists(JournalPath())) << "the last id removes the file";
  // With the file already gone, this passes through both tolerant paths: ReadJournal's empty
  // optional and RemovePending's ENOENT.
  ASSERT_TRUE(store_.ClearPending(ctx_, "b"));
  EXPECT_FALSE(fs::exists(JournalPath()));
  EXPECT_EQ(backend_->Calls(), 0) << "the journal never touches the keyring";
}

TEST_F(StoreTest, JournalIsReadStrictly) {
  const std::string prefix = R"({"version":1,"pendingAccountIds":[")";
  const std::string suffix = "\"]}";
  // Spaces after the object bring a valid journal to the limit. The prefix has 35 bytes, the id
  // 128 and the suffix 3, so the padding is 65,370 spaces.
  const std::string exactly_max =
      prefix + std::string(128, 'a') + suffix +
      std::string(65536 - prefix.size() - 128 - suffix.size(), ' ');
  ASSERT_EQ(exactly_max.size(), 65536u);
  struct Case {
    std::string name;
    std::string content;  // empty: a link to a valid journal
    bool valid;
  };
  // The link case has to stay behind a case that writes a file: WriteFile creates the security
  // folder, and the link branch does not.
  const Case cases[] = {
      {"65,536 bytes", exactly_max, true},
      {"no list", R"({"version":1})", true},
      {"no version", R"({"pendingAccountIds":["a"]})", true},
      {"65,537 bytes", exactly_max + " ", false},
      {"extra key", R"({"version":1,"pendingAccountIds":[],"x":0})", false},
      {"second object", R"({"version":1,"pendingAccountIds":[]}{})", false},
      {"version 2", R"({"version":2,"pendingAccountIds":[]})", false},
      {"null list", R"({"version":1,"pendingAccountIds":null})", false},
      {"id with line feed", R"({"version":1,"pendingAccountIds":["a\nb"]})",
       false},
      {"not json", "pending", false},
      {"a link", "", false},
  };
  for (const Case& c : cases) {
    // Clears what the last case left. For a link this removes the link and not its target, and a
    // missing file is no error.
    fs::remove(JournalPath());
    if (c.content.empty()) {
      // The target would be accepted as a journal by itself, like the "no version" case, so the
      // refusal can only come from the link.
      WriteFile(dir_ / "elsewhere.json", R"({"pendingAccountIds":["a"]})");
      fs::create_symlink(dir_ / "elsewhere.json", JournalPath());
    } else {
      WriteFile(JournalPath(), c.content);
    }
    // MarkPending has to load the journal before it can add an id, so its result tells whether the
    // content was accepted.
    base::Status marked = store_.MarkPending(ctx_, "z");
    EXPECT_EQ(static_cast<bool>(marked), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(marked.error().Text(), "invalid pending credential journal")
          << c.name;
    }
  }
}

TEST_F(StoreTest, ReconcileDeletesSecretsOfIdsWithoutRowsThenTheJournal) {
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(store_.Set(ctx_, id, Credential{"k", "s"}));
    ASSERT_TRUE(store_.MarkPending(ctx_, id));
  }
  ASSERT_TRUE(store_.MarkPending(ctx_, "gone"));  // its secret never landed
  // Only "a" has a row, so its secret stays although it was journalled. "b" loses its secret, and
  // "gone" gives kErrSecretNotFound, which must not stop the run. The journal then goes as a
  // whole, with the entry for "a".
  ASSERT_TRUE(store_.ReconcilePending(ctx_, {"a"}));
  EXPECT_TRUE(backend_->Blob("a"));
  EXPECT_FALSE(backend_->Blob("b"));
  EXPECT_FALSE(fs::exists(JournalPath()));
}

TEST_F(StoreTest, ReconcileKeepsTheJournalWhenTheKeyringFails) {
  ASSERT_TRUE(store_.MarkPending(ctx_, "b"));
  // Injected after MarkPending, so the journal exists and the first deletion fails. The file must
  // survive so that the id can be reconciled later.
  backend_->FailFrom(0, static_cast<int>(NativeFailureKind::kLocked));
  base::Status reconciled = store_.ReconcilePending(ctx_, {});
  ASSERT_FALSE(reconciled);
  EXPECT_TRUE(base::Is(reconciled.error(), accounts::kErrStoreLocked));
  EXPECT_TRUE(fs::exists(JournalPath()));

  // An empty path fails in LoadPending. The backend is still set to fail as locked, so the
  // unavailable sentinel shows that the path check answered.
  Store unconfigured(backend_, "");
  EXPECT_TRUE(base::Is(unconfigured.ReconcilePending(ctx_, {}).error(),
                       accounts::kErrStoreUnavailable));
}

}  // namespace
}  // namespace kestrune::platform::credentials
