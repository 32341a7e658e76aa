/*
 * Exercises hashing, config collection and import undo against a real temporary folder. The tests
 * build small trees with Touch, plant symbolic links that lead outside the instance, and then
 * check the returned lists and what is left on disk. Snapshot and RemoveAdded are tested as a
 * pair, since the set from the first is the input of the second.
 */
#include "internal/platform/instancepackage/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace kestrune::platform::instancepackage {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path, std::string_view content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// The expected text is the well-known SHA-256 digest of "abc" behind a "sha256:" prefix, and a
// missing file comes back as a failed result.
TEST(PackageFilesTest, HashesAFile) {
  testsupport::TempDir dir;
  Touch(dir / "m.zip", "abc");
  EXPECT_EQ(*Files().Sha256(dir / "m.zip"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f2"
            "0015ad");
  EXPECT_FALSE(Files().Sha256(dir / "missing.zip"));
}

TEST(PackageFilesTest, CollectsConfigFilesButNoLauncherFilesOrLinks) {
  testsupport::TempDir dir;
  const fs::path inst = dir / "inst";
  Touch(inst / "clientsettings.json");
  Touch(inst / "Config/a.json");
  Touch(inst / "Config/.kestrune-x");
  // Other letter cases too: the package reader refuses every one of them.
  Touch(inst / "Config/.Kestrune-x");
  Touch(inst / "Config/.KESTRUNE-cover.png");
  Touch(inst / "Config/Sub/b.json");
  Touch(inst / "Config/.kestrune-dir/c.json");
  Touch(dir / "outside/secret.json");
  fs::create_symlink(dir / "outside/secret.json", inst / "Config/link.json");
  fs::create_directory_symlink(dir / "outside", inst / "Config/LinkDir");
  auto configs = Files().CollectConfigs(inst);
  ASSERT_TRUE(configs) << configs.error().Text();
  // The order is by byte value, so "Config/Sub" comes before "Config/a.json" ('S' is 0x53, 'a' is
  // 0x61).
  EXPECT_EQ(*configs,
            (std::vector<std::string>{"Config/Sub/b.json", "Config/a.json",
                                      "clientsettings.json"}));

  // With neither source present the result is an empty list, not an error.
  fs::remove_all(inst / "Config");
  fs::remove(inst / "clientsettings.json");
  EXPECT_TRUE(Files().CollectConfigs(inst)->empty());
}

TEST(PackageFilesTest, RemovesOnlyWhatWasAdded) {
  testsupport::TempDir dir;
  const fs::path inst = dir / "chosen";
  Touch(inst / "old.txt");
  Touch(inst / "Config/old.json");
  Touch(dir / "outside/keep.txt");
  auto before = Files().Snapshot(inst);
  ASSERT_TRUE(before && *before);
  // A missing folder is a success that holds nullopt, so the result is dereferenced first and the
  // optional tested after.
  EXPECT_FALSE(*Files().Snapshot(dir / "missing"));

  Touch(inst / ".kestrune-instance");
  Touch(inst / "Config/new.json");
  Touch(inst / "Mods/m.zip");
  fs::create_directories(inst / "Empty/Deeper");
  // RemoveAdded has to drop the link itself and leave its target alone, which the check on
  // keep.txt confirms.
  fs::create_directory_symlink(dir / "outside", inst / "Link");
  ASSERT_TRUE(Files().RemoveAdded(inst, **before));

  auto after = Files().Snapshot(inst);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, **before);
  EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));
}

}  // namespace
}  // namespace kestrune::platform::instancepackage
