/*
 * Builds small archives and one plain source file in a temporary directory, runs
 * ReadModArchiveInfo on them and compares the mod id or the whole error text. The checks after the
 * table look at what it does not cover: a parsed dependency, and whether an error carries a cause.
 */
#include "internal/mods/archive.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::mods {
namespace {

using velquist::modinfo::testkit::WriteArchive;

TEST(ReadModArchiveInfoTest, MapsTheReadersOutcomes) {
  testsupport::TempDir tmp;
  WriteArchive(
      tmp / "good.zip",
      {{"modinfo.json", R"({"modid":"oak","name":"Oak","version":"1.2.0",)"
                        R"("dependencies":{"game":"1.20.0","bark":"*"}})"}});
  WriteArchive(tmp / "bare.zip", {{"readme.txt", "hi"}});
  // 1 << 20 is 1,048,576, so this entry holds 1,048,577 spaces. It must be refused for its size,
  // before anything complains that blanks are no JSON.
  WriteArchive(tmp / "large.zip",
               {{"modinfo.json", std::string((1 << 20) + 1, ' ')}});
  WriteArchive(tmp / "broken.zip", {{"modinfo.json", "\x01\x02 nothing"}});
  testsupport::WriteFile(tmp / "code.cs", "class A {}");
  struct Case {
    std::string file;
    std::string mod_id;  // on success
    std::string error;   // empty: success
  } cases[] = {
      {"good.zip", "oak", ""},
      {"bare.zip", "", ""},
      {"code.cs", "", ""},
      {"large.zip", "", "INVALID_MOD_FILE: modinfo.json is unexpectedly large"},
      {"broken.zip", "",
       "INVALID_MOD_FILE: The downloaded mod contains an invalid modinfo.json"},
      {"missing.zip", "",
       "INVALID_MOD_FILE: Could not inspect the downloaded mod archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto info = ReadModArchiveInfo((tmp / c.file).string());
    if (c.error.empty()) {
      ASSERT_TRUE(info) << info.error().Text();
      // For bare.zip and code.cs the expected id is empty: a file without metadata is a success
      // with nothing declared, not an error.
      EXPECT_EQ(info->mod_id, c.mod_id);
    } else {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error().Text(), c.error);
    }
  }
  auto good = ReadModArchiveInfo((tmp / "good.zip").string());
  ASSERT_TRUE(good);
  EXPECT_EQ(good->dependencies.at("bark"), "*");
  auto large = ReadModArchiveInfo((tmp / "large.zip").string());
  EXPECT_FALSE(errs::Find(large.error())->cause) << "no cause";
  auto missing = ReadModArchiveInfo((tmp / "missing.zip").string());
  EXPECT_TRUE(errs::Find(missing.error())->cause) << "the reader's failure";
}

}  // namespace
}  // namespace kestrune::mods
