/*
 * Tests the store against real folders in a temporary directory, reading results back through the
 * store and straight from the file system. Most tests put a finished snapshot in place with the
 * fixture's helper and then call one operation; the staging test goes through TempDir and Commit
 * instead. Several plant links, plain files or foreign folders to show that these are neither
 * counted, listed nor followed.
 */
#include "internal/platform/snapshots/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/fserror.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::snapshots {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Snapshots made here belong to instance "i1", so tests look for them under that id.
class StoreTest : public ::testing::Test {
 protected:
  // The member function hides the type of the same name inside the fixture, which is why the type
  // is written with its namespace.
  domain::Manifest Manifest(std::string id, int second,
                            std::string type = "manual") {
    domain::Manifest m;
    m.format_version = 2;
    m.id = std::move(id);
    m.instance_id = "i1";
    m.instance_name = "World";
    m.type = std::move(type);
    m.game_version = "1.20.4";
    // 56 years of 365 days are 20440 days after 1970-01-01. The 14 leap days in between are not
    // added, so second 0 is 2025-12-18T00:00:00Z, the text ManualManifestWithoutMods expects.
    m.created_at = base::Time{} + std::chrono::hours(24 * 365 * 56) +
                   std::chrono::seconds(second);
    return m;
  }

  // A finished snapshot folder written through the store.
  std::string Put(const domain::Manifest& m) {
    // SnapshotDir only computes the path, so the folder has to be created before the manifest is
    // written. No staging or rename is involved.
    std::string folder = *store_.SnapshotDir("i1", m.id);
    fs::create_directories(folder);
    EXPECT_TRUE(store_.WriteManifest(folder, m));
    return folder;
  }

  // Declared before the store, because members are initialised in this order and the store's root
  // is built from it.
  testsupport::TextTempDir temp_;
  Store store_{temp_ / "backups/instances"};
};

TEST_F(StoreTest, Identifiers) {
  // "C:x" and "c:" are refused as drive prefixes, while "1:2" passes because a digit before the
  // colon is no drive letter.
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {{" id ", true}, {"id", true},  {"", false},   {"  ", false},
               {".", false},   {"..", false}, {"a/b", false}, {"a\\b", false},
               {"C:x", false}, {"c:", false}, {"1:2", true}};
  for (const Case& c : cases) {
    base::Result<std::string> dir = store_.SnapshotDir(c.id, "s");
    ASSERT_EQ(dir.has_value(), c.ok) << c.id;
    if (!c.ok) {
      EXPECT_EQ(dir.error().Text(),
                "VALIDATION_ERROR: Invalid snapshot identifier")
          << c.id;
      // The same id must be refused in the second place too, since each argument is checked on its
      // own.
      EXPECT_FALSE(store_.SnapshotDir("i1", c.id)) << c.id;
    }
  }
  EXPECT_EQ(*store_.SnapshotDir(" id ", " s "), *store_.SnapshotDir("id", "s"));
}

TEST_F(StoreTest, ListSkipsWhatIsNoSnapshot) {
  // Nothing has been created for the instance yet, so this covers the missing folder.
  EXPECT_TRUE(store_.List(base::Context::Background(), "i1")->empty());
  Put(Manifest("good", 1));
  std::string base = *store_.InstancePath("i1");
  fs::create_directories(base + "/no-manifest");
  std::string other = base + "/other-id";
  fs::create_directories(other);
  // A readable manifest whose id is "elsewhere" in a folder named "other-id": only the comparison
  // of the two can reject it.
  ASSERT_TRUE(store_.WriteManifest(other, Manifest("elsewhere", 2)));
  fs::create_directories(base + "/.tmp-x");
  // This manifest is valid and its id equals the folder name, so the leading dot is the sole
  // reason for leaving it out.
  ASSERT_TRUE(store_.WriteManifest(base + "/.tmp-x", Manifest(".tmp-x", 3)));
  WriteFile(base + "/plain", "x");

  testsupport::LogRecorder log;
  auto listed = store_.List(base::Context::Background(), "i1");
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "good");
  EXPECT_TRUE(log.Contains(base::log::kWarn,
                           "skipping an unreadable instance snapshot"));
  EXPECT_TRUE(log.Contains(base::log::kWarn,
                           "skipping an instance snapshot whose manifest does "
                           "not match its directory"));
  // Two warnings, for "no-manifest" and "other-id"; the staging folder and the plain file must be
  // skipped silently.
  EXPECT_EQ(log.Records().size(), 2u);
}

// Written with seconds 3, 5 and 1, the snapshots must come back as 5, 3, 1.
TEST_F(StoreTest, ListsNewestFirst) {
  Put(Manifest("b", 3));
  Put(Manifest("a", 5));
  Put(Manifest("c", 1));
  auto listed = store_.List(base::Context::Background(), "i1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].id, "a");
  EXPECT_EQ((*listed)[1].id, "b");
  EXPECT_EQ((*listed)[2].id, "c");
}

TEST_F(StoreTest, ManifestTexts) {
  // Each refused text breaks a single rule and keeps the others, so the message shows which check
  // caught it. The accepted one has format 1, an unknown key and no game version, name or size,
  // which shows that those may be missing.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {"format 3",
       R"({"formatVersion":3,"id":"s","instanceId":"i1","type":"manual","createdAt":"2026-01-02T03:04:05Z"})",
       "unsupported snapshot format version"},
      {"no ids",
       R"({"formatVersion":2,"id":" ","instanceId":"i1","type":"manual","createdAt":"2026-01-02T03:04:05Z"})",
       "snapshot manifest misses its identifiers"},
      {"type in another case",
       R"({"formatVersion":2,"id":"s","instanceId":"i1","type":"Manual","createdAt":"2026-01-02T03:04:05Z"})",
       "unsupported snapshot type"},
      {"automatic without reason",
       R"({"formatVersion":2,"id":"s","instanceId":"i1","type":"automatic","reason":"","createdAt":"2026-01-02T03:04:05Z"})",
       "automatic snapshot manifest misses its reason"},
      {"no creation time",
       R"({"formatVersion":2,"id":"s","instanceId":"i1","type":"manual"})",
       "snapshot manifest misses its creation time"},
      {"format 1",
       R"({"formatVersion":1,"id":"s","instanceId":"i1","type":"manual","createdAt":"2026-01-02T03:04:05Z","extra":1})",
       ""},
  };
  for (const Case& c : cases) {
    base::Result<domain::Manifest> read = DecodeManifest(c.text);
    EXPECT_EQ(read ? std::string() : read.error().Text(), c.error) << c.name;
  }
  base::Result<domain::Manifest> missing =
      store_.ReadManifest(temp_ / "nowhere");
  ASSERT_FALSE(missing);
  // The kind of error must survive ReadManifest, so that a caller can tell a missing folder from a
  // damaged manifest.
  EXPECT_TRUE(base::Is(missing.error(), base::kErrNotExist));
}

TEST_F(StoreTest, ManualManifestWithoutMods) {
  std::string folder = Put(Manifest("s1", 0));
  std::string text = ReadFile(folder + "/manifest.json");
  // Compared as a whole, which fixes key order, indentation and the final line feed. It also shows
  // that reason, context, both counts and mods are left out when empty, while sizeBytes stays at
  // 0.
  EXPECT_EQ(text,
            "{\n"
            "  \"formatVersion\": 2,\n"
            "  \"id\": \"s1\",\n"
            "  \"instanceId\": \"i1\",\n"
            "  \"instanceName\": \"World\",\n"
            "  \"createdAt\": \"2025-12-18T00:00:00Z\",\n"
            "  \"type\": \"manual\",\n"
            "  \"gameVersion\": \"1.20.4\",\n"
            "  \"sizeBytes\": 0\n"
            "}\n");
  EXPECT_EQ(testsupport::ModeOf(folder + "/manifest.json") & 0777, 0600u);
}

TEST_F(StoreTest, SizeCountsRegularFilesOfData) {
  std::string folder = Put(Manifest("s1", 0));
  // The manifest exists but there is no data folder yet, so the size is 0.
  EXPECT_EQ(*store_.Size(folder), 0);
  WriteFile(folder + "/data/ten", "0123456789");
  WriteFile(folder + "/data/sub/five", "01234");
  fs::create_symlink("ten", folder + "/data/link");
  // 10 bytes plus 5 in the subfolder make 15; the link to "ten" adds neither its own length nor
  // its target's.
  EXPECT_EQ(*store_.Size(folder), 15);
}

TEST_F(StoreTest, RemoveTwiceAndNoFolder) {
  std::string folder = Put(Manifest("s1", 0));
  ASSERT_TRUE(store_.Remove("i1", "s1"));
  EXPECT_FALSE(fs::exists(folder));
  // The second removal must report a missing snapshot instead of succeeding quietly.
  base::Status again = store_.Remove("i1", "s1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "SNAPSHOT_NOT_FOUND: Snapshot not found");
  WriteFile(*store_.InstancePath("i1") + "/file", "x");
  EXPECT_EQ(store_.Remove("i1", "file").error().Text(),
            "SNAPSHOT_INVALID: Snapshot path is not a directory");
}

TEST_F(StoreTest, RemoveTakesLinksAsLinks) {
  std::string outside = temp_ / "outside";
  WriteFile(outside + "/keep", "precious");
  std::string folder = Put(Manifest("s1", 0));
  fs::create_directories(folder + "/data");
  fs::create_directory_symlink(outside, folder + "/data/planted");
  // A link in place of a whole snapshot is no snapshot either.
  fs::create_directory_symlink(outside, *store_.InstancePath("i1") + "/s2");
  // The link leads to a real folder, so this fails if the store ever looks at the target instead
  // of the link.
  EXPECT_EQ(store_.Remove("i1", "s2").error().Text(),
            "SNAPSHOT_INVALID: Snapshot path is not a directory");
  ASSERT_TRUE(store_.Remove("i1", "s1"));
  EXPECT_FALSE(fs::exists(folder));
  // Removing "s1" deleted the link planted in its data, and the file behind that link must still
  // be there.
  EXPECT_EQ(ReadFile(outside + "/keep"), "precious");
}

TEST_F(StoreTest, StagingCommitAndLeftovers) {
  base::Result<std::string> staging = store_.TempDir("i1");
  ASSERT_TRUE(staging) << staging.error().Text();
  EXPECT_TRUE(fs::path(*staging).filename().string().starts_with(".tmp-"));
  EXPECT_EQ(testsupport::ModeOf(*staging) & 0777, 0700u);
  // TempDir also created the instance folder on the way, with the same owner-only mode.
  EXPECT_EQ(testsupport::ModeOf(*store_.InstancePath("i1")) & 0777, 0700u);
  ASSERT_TRUE(store_.WriteManifest(*staging, Manifest("s1", 0)));
  std::string final_dir = *store_.SnapshotDir("i1", "s1");
  ASSERT_TRUE(store_.Commit(*staging, final_dir));
  EXPECT_FALSE(fs::exists(*staging));
  EXPECT_EQ(store_.List(base::Context::Background(), "i1")->size(), 1u);

  // An existing snapshot is never replaced.
  base::Result<std::string> second = store_.TempDir("i1");
  ASSERT_TRUE(second);
  // The refused rename leaves the second staging folder in place, which gives the clean-up below
  // something to find.
  EXPECT_FALSE(store_.Commit(*second, final_dir));
  store_.RemoveStagingLeftovers();
  EXPECT_FALSE(fs::exists(*second));
  // The clean-up goes by prefix, so the committed snapshot beside the leftover keeps its manifest.
  EXPECT_TRUE(fs::exists(final_dir + "/manifest.json"));
}

TEST_F(StoreTest, HasDataFile) {
  std::string folder = Put(Manifest("s1", 0));
  WriteFile(folder + "/data/Mods/on.zip", "z");
  fs::create_symlink("on.zip", folder + "/data/Mods/link.zip");
  fs::create_directories(folder + "/data/Mods/dir.zip");
  EXPECT_TRUE(store_.HasDataFile(folder, "Mods", "on.zip"));
  // "../Mods/on.zip" would lead to the file that does exist, so it must be refused for its slash
  // and not for being absent. The link and the folder exist too, but are no regular files.
  for (const char* name : {"link.zip", "dir.zip", "gone.zip", "../Mods/on.zip",
                           "", ".."}) {
    EXPECT_FALSE(store_.HasDataFile(folder, "Mods", name)) << name;
  }
  // The same file name in another subfolder is not found, so the subfolder takes part in the
  // look-up.
  EXPECT_FALSE(store_.HasDataFile(folder, "ModsDisabled", "on.zip"));
}

}  // namespace
}  // namespace kestrune::platform::snapshots
