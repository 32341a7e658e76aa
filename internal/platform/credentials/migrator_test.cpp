/*
 * Runs the migrator against a temporary folder and a real Store on top of the in-memory keyring.
 * Each test puts a file at the legacy path or leaves it out, calls Run, and then looks at the
 * state file, the legacy file and the keyring. Failures in the middle of a run are produced in two
 * ways: the keyring is told to fail from a given call on, or a hook changes the file system just
 * before a secret is stored.
 */
#include "internal/platform/credentials/migrator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/accounts/errors.hpp"
#include "internal/platform/credentials/credentials_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::credentials {
namespace {

namespace fs = std::filesystem;

// The migrator keeps entries in a sorted map, so a is stored before b; the tests that stop midway
// depend on this.
constexpr char kTwoSecrets[] =
    R"({"version":1,"secrets":{"a":{"sessionkey":"ka","sessionsignature":"sa"},)"
    R"("b":{"sessionkey":"kb","sessionsignature":"sb"}}})";

// Gives midnight UTC on 2026-12-31 plus 250 ms. The fraction shows up as ".25Z" in the expected
// state texts, so trailing zeros are trimmed.
base::Time FixedTime() {
  return base::Time(std::chrono::seconds(1798675200) +
                    std::chrono::milliseconds(250));
}

// Runs a hook before each write reaches the store.
class HookedCredentials final : public accounts::Credentials {
 public:
  explicit HookedCredentials(Store& store) : store_(store) {}
  std::function<void()> before_set;

  base::Status Delete(const base::Context& ctx, std::string_view id) override {
    return store_.Delete(ctx, id);
  }
  base::Result<accounts::Credential> Get(const base::Context& ctx,
                                         std::string_view id) override {
    return store_.Get(ctx, id);
  }
  base::Status Set(const base::Context& ctx, std::string_view id,
                   const accounts::Credential& c) override {
    if (before_set) before_set();
    return store_.Set(ctx, id, c);
  }

 private:
  Store& store_;
};

class MigratorTest : public ::testing::Test {
 protected:
  fs::path Legacy() const { return dir_ / "account-secrets.json"; }
  fs::path State() const {
    return dir_ / "security" / "credential-migration.json";
  }
  void WriteLegacy(const std::string& text) const {
    // Opening the stream truncates the file, so a test may call this repeatedly and each content
    // replaces the one before.
    std::ofstream(Legacy(), std::ios::binary) << text;
  }
  base::Status Run(std::vector<std::string> ids = {"a", "b"}) {
    return migrator_.Run(ctx_, ids);
  }
  std::string StateText() const { return testsupport::ReadFile(State()); }

  // The order of these members matters: each is built from ones declared above it, and they are
  // destroyed in reverse. The migrator keeps a reference to `hooked_`, which in turn keeps one to
  // `store_`.
  testsupport::TempDir dir_{"kestrune-migrator"};
  std::shared_ptr<testkit::MemoryBackend> backend_ =
      std::make_shared<testkit::MemoryBackend>();
  Store store_{backend_, (dir_ / "security" / kPendingFileName).string()};
  HookedCredentials hooked_{store_};
  Migrator migrator_{dir_.path().string(), hooked_, FixedTime};
  base::Context ctx_;
};

TEST_F(MigratorTest, NoLegacyFileWritesNothing) {
  ASSERT_TRUE(Run());
  EXPECT_FALSE(fs::exists(State()));
}

TEST_F(MigratorTest, ImportsVerifiesAndErases) {
  WriteLegacy(kTwoSecrets);
  ASSERT_TRUE(Run());
  // The whole text is compared, which also fixes the order of the keys and the final newline.
  EXPECT_EQ(StateText(),
            "{\"version\":1,\"status\":\"complete\",\"updatedAt\":"
            "\"2026-12-31T00:00:00.25Z\",\"imported\":2}\n");
  EXPECT_FALSE(fs::exists(Legacy()));
  // The stored form spells its keys differently from the legacy file: "sessionkey" there,
  // "sessionKey" here.
  EXPECT_EQ(backend_->Blob("b"),
            R"({"version":1,"sessionKey":"kb","sessionSignature":"sb"})");
}

// An empty object is a valid file with nothing to import, unlike null, which is refused. The file
// is still erased, and the state has no "imported" key because the count is 0.
TEST_F(MigratorTest, EmptySecretsCompleteWithoutACount) {
  WriteLegacy(R"({"version":1,"secrets":{}})");
  ASSERT_TRUE(Run());
  EXPECT_EQ(StateText(),
            "{\"version\":1,\"status\":\"complete\",\"updatedAt\":"
            "\"2026-12-31T00:00:00.25Z\"}\n");
  EXPECT_FALSE(fs::exists(Legacy()));
}

TEST_F(MigratorTest, InvalidFilesAreBlockedAndKept) {
  struct Case {
    std::string name;
    std::string content;
    std::string error;
  };
  // One byte more than the limit of 1 << 20, that is 1048576. The size is checked before parsing,
  // so the message is about the size and not about the blanks.
  const std::string big(1048577, ' ');
  const Case cases[] = {
      {"unknown id", kTwoSecrets,
       "legacy credential migration blocked: secret references unknown "
       "account metadata"},
      {"oversized", big,
       "legacy credential migration blocked: legacy credential file has an "
       "invalid size"},
      {"empty", "",
       "legacy credential migration blocked: legacy credential file has an "
       "invalid size"},
      {"extra key", R"({"version":1,"secrets":{},"x":1})",
       "legacy credential migration blocked: legacy credential file has an "
       "invalid schema"},
      {"extra entry key",
       R"({"version":1,"secrets":{"a":{"sessionkey":"k","sessionsignature":"s","x":"y"}}})",
       "legacy credential migration blocked: legacy credential file has an "
       "invalid schema"},
      {"trailing", R"({"version":1,"secrets":{}} x)",
       "legacy credential migration blocked: legacy credential file contains "
       "trailing data"},
      {"version 2", R"({"version":2,"secrets":{}})",
       "legacy credential migration blocked: legacy credential file has an "
       "unsupported schema"},
      {"null secrets", R"({"version":1,"secrets":null})",
       "legacy credential migration blocked: legacy credential file has an "
       "unsupported schema"},
      {"empty signature",
       R"({"version":1,"secrets":{"a":{"sessionkey":"k","sessionsignature":""}}})",
       "legacy credential migration blocked: legacy credential file contains "
       "an invalid entry"},
  };
  for (const Case& c : cases) {
    WriteLegacy(c.content);
    // Only the first case leaves b out of the known accounts. The others know both ids, so their
    // refusal comes from the content alone.
    base::Status run =
        Run(c.name == "unknown id" ? std::vector<std::string>{"a"}
                                   : std::vector<std::string>{"a", "b"});
    ASSERT_FALSE(run) << c.name;
    EXPECT_EQ(run.error().Text(), c.error) << c.name;
    // A refused file must not look like a store problem, which callers may take as a reason to try
    // again later.
    EXPECT_FALSE(base::Is(run.error(), accounts::kErrStoreUnavailable));
    EXPECT_NE(StateText().find("\"status\":\"blocked\""), std::string::npos);
    EXPECT_EQ(StateText().find("imported"), std::string::npos);
    EXPECT_TRUE(fs::exists(Legacy())) << c.name;
    // The keyring is shared by all cases, so zero here covers the earlier ones as well. It also
    // shows that the valid entry a of the first case was not written.
    EXPECT_EQ(backend_->Calls(), 0) << c.name << ": the store is untouched";
  }
}

// The target holds a valid file that would import if the link were followed. The refusal thus
// comes from the link itself.
TEST_F(MigratorTest, ALinkIsBlockedAndItsTargetKept) {
  const fs::path target = dir_ / "target.json";
  std::ofstream(target) << kTwoSecrets;
  fs::create_symlink(target, Legacy());
  base::Status run = Run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(),
            "legacy credential migration blocked: legacy credential path is a "
            "symlink");
  EXPECT_EQ(testsupport::ReadFile(target), kTwoSecrets);
  EXPECT_EQ(backend_->Calls(), 0);
}

// Calls 0 and 1 store and verify a, and call 2, the write of b, fails. The count is therefore 1,
// yet the file keeps both entries, so the next start can import them again.
TEST_F(MigratorTest, ALockedStoreKeepsTheFileForTheNextStart) {
  WriteLegacy(kTwoSecrets);
  // Entry one: Set and Get; entry two's Set fails.
  backend_->FailFrom(2, static_cast<int>(NativeFailureKind::kLocked));
  base::Status run = Run();
  ASSERT_FALSE(run);
  EXPECT_TRUE(base::Is(run.error(), accounts::kErrStoreLocked));
  EXPECT_EQ(run.error().Text(),
            "legacy credential migration requires an unlocked operating-system "
            "credential store; source file was retained: credential store "
            "locked");
  EXPECT_NE(StateText().find("\"status\":\"retry_required\""),
            std::string::npos);
  // The closing brace in the pattern makes sure that the number is exactly 1 and not the start of
  // a longer one.
  EXPECT_NE(StateText().find("\"imported\":1}"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(Legacy()), kTwoSecrets);
}

// The link replaces the file after it was read, so both secrets are still imported from memory.
// The erase step then refuses to open the link, which leaves the target's text and the link as
// they are, and the outcome is cleanup_required.
TEST_F(MigratorTest, ALinkSwappedInBeforeErasingLeavesItsTargetIntact) {
  WriteLegacy(kTwoSecrets);
  const fs::path target = dir_ / "precious.txt";
  std::ofstream(target) << "keep me";
  hooked_.before_set = [&] {
    hooked_.before_set = nullptr;
    fs::remove(Legacy());
    fs::create_symlink(target, Legacy());
  };
  base::Status run = Run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(),
            "legacy credentials were imported but the plaintext source could "
            "not be removed");
  EXPECT_NE(StateText().find("\"status\":\"cleanup_required\""),
            std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(Legacy()));
}

}  // namespace
}  // namespace kestrune::platform::credentials
