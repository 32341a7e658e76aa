#include "internal/platform/filesystem/mod_file_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "testing/temp_dir.hpp"

namespace kestrune::platform::filesystem {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::WriteFile;

// Every path below the folder, relative, folders marked with a slash.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    out.insert(e.is_directory() ? rel + "/" : rel);
  }
  return out;
}

TEST(ModFileManagerTest, EnsureLayoutMigratesTheOlderFolders) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::set<std::string> after;
    std::string error;  // empty: success
  };
  std::vector<Case> cases = {
      {"nothing", {}, {"Mods/", "ModsDisabled/"}, ""},
      {"mods only",
       {"mods/a.zip", "mods-disabled/b.zip"},
       {"Mods/", "Mods/a.zip", "ModsDisabled/", "ModsDisabled/b.zip"},
       ""},
      {"both merge",
       {"mods/a.zip", "mods/sub/c.cs", "Mods/b.zip"},
       {"Mods/", "Mods/a.zip", "Mods/b.zip", "Mods/sub/", "Mods/sub/c.cs",
        "ModsDisabled/"},
       ""},
      {"clash keeps failing",
       {"mods/a.zip", "mods/same.zip", "Mods/same.zip"},
       {"Mods/", "Mods/a.zip", "Mods/same.zip", "mods/", "mods/same.zip"},
       "remove {}/mods: Directory not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    for (const std::string& f : c.files) WriteFile(tmp / f, f);
    ModFileManager manager;
    for (int round = 0; round < 2; ++round) {
      base::Status status = manager.EnsureLayout(tmp.path().string());
      if (c.error.empty()) {
        ASSERT_TRUE(status) << status.error().Text();
      } else {
        ASSERT_FALSE(status);
        std::string want = c.error;
        want.replace(want.find("{}"), 2, tmp.path().string());
        EXPECT_EQ(status.error().Text(), want);
      }
      EXPECT_EQ(Tree(tmp.path()), c.after);
    }
  }
}

TEST(ModFileManagerTest, ALegacyFileIsNoFolder) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "mods", "not a folder");
  auto status = ModFileManager().EnsureLayout(tmp.path().string());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "legacy mod path is not a directory: " + (tmp / "mods").string());
}

}  // namespace
}  // namespace kestrune::platform::filesystem
