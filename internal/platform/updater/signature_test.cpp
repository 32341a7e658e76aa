/*
 * Runs the verifier against keys and signatures made by the real minisign program, so the format
 * is checked against the tool and not only against this code's own reading of it. The fixture
 * creates a key and an archive, Sign writes the signature next to the archive, and VerifyError
 * reduces the outcome to one string to compare. One test goes the other way and lets minisign
 * check what the test kit signs. The last two tests cover id printing and key parsing without the
 * tool.
 */
#include "internal/platform/updater/signature.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "internal/platform/updater/updater_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::updater {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

// Counts from zero, so index 1 is the base64 line of a key or signature file.
std::string Line(const std::string& text, size_t index) {
  std::istringstream in(text);
  std::string line;
  for (size_t i = 0; i <= index; ++i) std::getline(in, line);
  return line;
}

// Keys and signatures made by the minisign tool itself.
class MinisignTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a missing tool gives one clear
  // message instead of many odd failures.
  void SetUp() override {
    ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0)
        << "minisign is missing: run scripts/setup";
    key_ = Generate("a");
    archive_ = dir_ / "Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz";
    WriteFile(archive_, std::string(300000, 'k') + "release");
  }

  struct Key {
    std::string public_line;
    std::string key_id;  // as minisign prints it
    fs::path secret;
  };

  // -W creates the key without a password, so nothing is asked for. The key id is taken as the
  // last word of the public key file's comment line, which gives the tests minisign's own spelling
  // of it.
  Key Generate(const std::string& name) {
    const fs::path pub = dir_ / (name + ".pub");
    const fs::path sec = dir_ / (name + ".key");
    Run("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "'");
    const std::string text = ReadFile(pub);
    const std::string comment = Line(text, 0);
    return {Line(text, 1), comment.substr(comment.rfind(' ') + 1), sec};
  }

  // Signs the archive as it is now and replaces an earlier signature. `legacy` selects the form
  // over the whole file instead of its digest.
  void Sign(const Key& key, bool legacy = false,
            const std::string& comment = "release 1.1.0") {
    Run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
        key.secret.string() + "' -m '" + archive_.string() + "' -t '" +
        comment + "'");
  }

  // Standard input is /dev/null, so a prompt ends at once instead of hanging the test. The ASSERT
  // returns from this function only; the caller carries on with the failure recorded.
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0)
        << command;
  }

  std::string VerifyError(const std::vector<std::string>& keys) {
    base::Status got = NewSignatureVerifier(keys).Verify({}, archive_.string());
    return got ? "verified" : got.error().Text();
  }

  std::string SignaturePath() const { return archive_.string() + ".minisig"; }

  testsupport::TempDir dir_;
  Key key_;
  fs::path archive_;
};

TEST_F(MinisignTest, VerifiesBothSignatureForms) {
  Sign(key_);
  // The first two base64 characters show the algorithm: "ED" is 0x45 0x44, whose first two six-bit
  // groups are 17 and 20, "R" and "U". With "Ed" the second group is 22, "W".
  EXPECT_EQ(Line(ReadFile(SignaturePath()), 1).substr(0, 2), "RU");  // "ED"
  EXPECT_EQ(VerifyError({"", key_.public_line}), "verified");
  Sign(key_, /*legacy=*/true);
  EXPECT_EQ(Line(ReadFile(SignaturePath()), 1).substr(0, 2), "RW");  // "Ed"
  EXPECT_EQ(VerifyError({key_.public_line}), "verified");
  // The public key file as a whole is accepted too.
  EXPECT_EQ(VerifyError({ReadFile(dir_ / "a.pub")}), "verified");
}

TEST_F(MinisignTest, RefusesEveryChange) {
  const Key other = Generate("b");
  struct Case {
    std::string name;
    std::function<void()> tamper;
    std::string want;
  };
  const std::string invalid = "signature is invalid or tampered: ";
  const std::vector<Case> cases = {
      {"archive byte",
       [&] {
         std::string data = ReadFile(archive_);
         data[1000] ^= 1;
         WriteFile(archive_, data);
       },
       invalid + "the signature does not match the file"},
      {"signature byte",
       [&] {
         std::string sig = ReadFile(SignaturePath());
         // The 40th character of the base64 line falls in decoded byte 29. That is past the
         // algorithm and key id in bytes 0 to 9, so the line still parses and the key is still
         // found; only the signature is wrong.
         const size_t at = sig.find('\n') + 40;
         // Picks a letter that surely differs from the present one and is still valid base64.
         sig[at] = sig[at] == 'A' ? 'B' : 'A';
         WriteFile(SignaturePath(), sig);
       },
       invalid + "the signature does not match the file"},
      {"trusted comment",
       [&] {
         std::string sig = ReadFile(SignaturePath());
         // The archive and its own signature stay intact, so only the global signature can notice
         // this change.
         sig.replace(sig.find("release 1.1.0"), 13, "release 9.9.9");
         WriteFile(SignaturePath(), sig);
       },
       invalid + "the trusted comment's signature does not match"},
      {"foreign key", [&] { Sign(other); },
       "publisher does not match trusted list: key id " + other.key_id},
      {"garbage", [&] { WriteFile(SignaturePath(), "not a signature\n"); },
       invalid + "malformed signature file"},
      {"no signature", [&] { fs::remove(SignaturePath()); },
       "file is not signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have changed the archive or removed the signature, so both are made
    // anew before each case.
    WriteFile(archive_, std::string(300000, 'k') + "release");
    Sign(key_);
    c.tamper();
    EXPECT_EQ(VerifyError({key_.public_line}), c.want);
  }
}

TEST_F(MinisignTest, ErrorsAreTestableByKind) {
  // Signed with a key that is not in the trusted list below, so the lookup by id fails before the
  // archive is read.
  Sign(Generate("c"));
  base::Status mismatch =
      NewSignatureVerifier({key_.public_line}).Verify({}, archive_.string());
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(base::Is(mismatch.error(), kErrPublisherMismatch));
  fs::remove(SignaturePath());
  base::Status unsigned_file =
      NewSignatureVerifier({key_.public_line}).Verify({}, archive_.string());
  EXPECT_TRUE(base::Is(unsigned_file.error(), kErrFileNotSigned));
  WriteFile(SignaturePath(), "x");
  base::Status bad =
      NewSignatureVerifier({key_.public_line}).Verify({}, archive_.string());
  EXPECT_TRUE(base::Is(bad.error(), kErrSignatureInvalid));
}

TEST_F(MinisignTest, WithoutATrustedKeyNothingIsRead) {
  // Not even the missing signature is noticed.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{}, std::vector<std::string>{"", "  "},
        std::vector<std::string>{"not a key"}}) {
    // Blank entries and the unreadable one are all dropped, so each list gives a verifier without
    // keys. Had the path been looked at first, the error would be the one for an unsigned file.
    base::Status got = NewSignatureVerifier(keys).Verify({}, "/nonexistent");
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), kErrNoTrustedPublisher));
    EXPECT_EQ(got.error().Text(), "no trusted Windows publisher is configured");
  }
}

TEST_F(MinisignTest, TheTestKitSignsAsMinisignDoes) {
  testkit::TestKey key;
  const std::string content = ReadFile(archive_);
  // Each form is checked by the verifier here and by minisign itself, so an error shared by the
  // kit and the verifier cannot hide.
  for (bool prehashed : {true, false}) {
    WriteFile(SignaturePath(), key.Sign(content, prehashed, "kit"));
    EXPECT_EQ(VerifyError({key.PublicKeyLine()}), "verified");
    WriteFile(dir_ / "kit.pub",
              "untrusted comment: kit\n" + key.PublicKeyLine() + "\n");
    Run("minisign -V -p '" + (dir_ / "kit.pub").string() + "' -m '" +
        archive_.string() + "'");
  }
}

TEST(KeyIdHexTest, PrintsAsMinisignDoes) {
  // The last byte, 0x05, is the most significant, and its leading zero is dropped, which leaves 15
  // digits. An id of all zeros still prints one digit.
  EXPECT_EQ(KeyIdHex({0xD2, 0xA7, 0xEA, 0xF5, 0xD2, 0xA3, 0x6B, 0x05}),
            "56BA3D2F5EAA7D2");
  EXPECT_EQ(KeyIdHex({}), "0");
}

// The empty text has no key line, the 11-character one is no whole number of base64 groups, and
// two key lines are refused even though they are equal.
TEST(ParsePublicKeyTest, RefusesWhatIsNoKey) {
  testkit::TestKey key;
  EXPECT_TRUE(ParsePublicKey(key.PublicKeyLine()));
  EXPECT_FALSE(ParsePublicKey(""));
  EXPECT_FALSE(ParsePublicKey("RWSd35BaBTz"));
  EXPECT_FALSE(
      ParsePublicKey(key.PublicKeyLine() + "\n" + key.PublicKeyLine()));
}

}  // namespace
}  // namespace kestrune::platform::updater
