/*
 * Drives Store against a temporary directory holding real files. Records get there in two ways:
 * Save writes them from a DownloadedMod, and WriteRaw plants JSON text that Save would not have
 * produced. Get, List, Delete and RelocateOldRoot then act on them, and the tests compare both the
 * returned values and the text on disk, so the stored format is pinned as well as the behaviour.
 * Each test gets a fresh directory, so no record carries over from one to the next.
 */
#include "internal/platform/modstorage/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/log.hpp"
#include "internal/errs/errs.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"
#include "testing/testdata.hpp"

namespace kestrune::platform::modstorage {
namespace {

namespace fs = std::filesystem;
using mods::DownloadedMod;
using testsupport::ReadFile;

// Dereferences the parse result unchecked, so the text must be a valid RFC 3339 time.
base::Time At(std::string_view text) { return *base::ParseRFC3339(text); }

std::string ErrorText(const base::Error& err) { return err.Text(); }

class StoreTest : public ::testing::Test {
 protected:
  // Fills in a record that Save accepts when both identifiers are valid. tags and game_versions
  // stay unset, which NullAndMissingTagsReadAsUnknown relies on. Later lines read m.mod_id and
  // m.version_id because the parameters have been moved from.
  DownloadedMod Release(std::string mod_id, std::string version_id) {
    DownloadedMod m;
    m.schema_version = 1;
    m.mod_id = std::move(mod_id);
    m.version_id = std::move(version_id);
    m.name = "Mod " + m.mod_id;
    m.author_name = "someone";
    m.side = "both";
    m.downloaded_version = "1.0.0";
    m.file_name = "m.zip";
    m.file_path = root_ + "/" + m.mod_id + "/" + m.version_id + "/m.zip";
    m.downloaded_at = At("2026-12-27T07:05:09Z");
    return m;
  }
  // Goes around Save, so the text can be malformed or carry another schema version. The stream is
  // a temporary that closes at the end of the statement, so the bytes are on disk before the next
  // call reads them.
  void WriteRaw(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  // Members are built in declaration order: dir_ must precede root_, and root_ must precede
  // store_. Only the temporary directory exists at first; cache/mods below it does not, so a test
  // can see how the store acts before its first Save.
  std::string root_ = (dir_.path() / "cache" / "mods").string();
  Store store_{root_};
};

TEST_F(StoreTest, SavedRecordMatchesTheGoldenFileAndReadsBack) {
  DownloadedMod m = Release("1234", "5678");
  m.slug = "carrycapacity";
  m.name = "Carry <b>Capacity</b>";
  m.downloaded_version = "1.2.0";
  m.game_versions = std::vector<std::string>{"1.20.3"};
  // Present but empty, which is a different state from unset; the read below must return an empty
  // list, not a missing one.
  m.tags = std::vector<std::string>{};
  m.file_name = "carry.zip";
  m.file_path = root_ + "/1234/5678/carry.zip";
  m.file_size = 2048;
  m.download_url = "https://files.example/carry.zip";
  // The same instant as 07:05:09.500 UTC. The fraction and the instant must both survive the round
  // trip.
  m.downloaded_at = At("2026-12-27T08:05:09.500+01:00");
  ASSERT_TRUE(store_.Save(ctx_, m).has_value());

  const std::string file = root_ + "/1234/5678/metadata.json";
  EXPECT_EQ(ReadFile(file),
            testsupport::ReadTestData(KST_TESTDATA_DIR, "metadata.json"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Spaces around an identifier are trimmed, so this finds the record saved under 1234.
  base::Result<DownloadedMod> got = store_.Get(ctx_, " 1234 ", "5678");
  ASSERT_TRUE(got.has_value()) << ErrorText(got.error());
  EXPECT_EQ(got->file_path, root_ + "/1234/5678/carry.zip");
  ASSERT_TRUE(got->tags.has_value());
  EXPECT_TRUE(got->tags->empty());
  EXPECT_EQ(got->game_versions, m.game_versions);
  EXPECT_EQ(got->downloaded_at, m.downloaded_at);
  EXPECT_EQ(got->name, m.name);
}

TEST_F(StoreTest, NullAndMissingTagsReadAsUnknown) {
  DownloadedMod m = Release("1", "2");
  ASSERT_TRUE(store_.Save(ctx_, m).has_value());
  // An unset list is written as an explicit null, neither left out nor turned into an empty array.
  EXPECT_NE(ReadFile(root_ + "/1/2/metadata.json").find("\"tags\": null"),
            std::string::npos);
  EXPECT_FALSE(store_.Get(ctx_, "1", "2")->tags.has_value());

  // Here the keys are absent altogether. The record still reads, and absence means the same as
  // null.
  WriteRaw("3/4/metadata.json",
           R"({"schemaVersion": 1, "modId": "3", "versionId": "4"})");
  base::Result<DownloadedMod> missing = store_.Get(ctx_, "3", "4");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->tags.has_value());
  EXPECT_FALSE(missing->game_versions.has_value());
}

TEST_F(StoreTest, PathsInsideTheStoreAreStoredRelativeAndOthersAbsolute) {
  struct Case {
    std::string given;
    std::string stored;
    std::string read;
  };
  // The third path begins with the same characters as the root but lies in a sibling folder, so a
  // plain text prefix test would wrongly shorten it. The fourth is already relative: it is stored
  // as given and joined to the root on reading. An empty path stays empty and does not become the
  // root itself.
  const Case cases[] = {
      {root_ + "/a/b/x.zip", "a/b/x.zip", root_ + "/a/b/x.zip"},
      {"/srv/elsewhere/x.zip", "/srv/elsewhere/x.zip", "/srv/elsewhere/x.zip"},
      {root_ + "-other/a/b/x.zip", root_ + "-other/a/b/x.zip",
       root_ + "-other/a/b/x.zip"},
      {"a/b/x.zip", "a/b/x.zip", root_ + "/a/b/x.zip"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The identifiers are the same in every round, so each Save replaces the record of the round
    // before.
    DownloadedMod m = Release("a", "b");
    m.file_path = c.given;
    ASSERT_TRUE(store_.Save(ctx_, m).has_value()) << c.given;
    // The closing quote is part of the search text, so the whole stored value has to match, not
    // just its beginning.
    EXPECT_NE(ReadFile(root_ + "/a/b/metadata.json")
                  .find("\"filePath\": \"" + c.stored + "\""),
              std::string::npos)
        << c.given;
    EXPECT_EQ(store_.Get(ctx_, "a", "b")->file_path, c.read) << c.given;
  }
}

TEST_F(StoreTest, IdentifiersArePathSegments) {
  // Covers the dot names, blank text, both kinds of slash, and a single letter followed by a
  // colon, which reads as a drive prefix.
  for (const char* bad : {"..", ".", "", "  ", "a/b", "a\\b", "C:", "c:x"}) {
    SCOPED_TRACE(bad);
    const std::string want = "VALIDATION_ERROR: Invalid mod identifier";
    EXPECT_EQ(ErrorText(store_.Get(ctx_, bad, "1").error()), want);
    EXPECT_EQ(ErrorText(store_.Get(ctx_, "1", bad).error()), want);
    EXPECT_EQ(ErrorText(store_.Delete(ctx_, bad, "1").error()), want);
    // The file name is a valid one, so the error can come only from the identifier.
    EXPECT_EQ(ErrorText(store_.FilePath("1", bad, "m.zip").error()), want);
    EXPECT_EQ(ErrorText(store_.Save(ctx_, Release(bad, "1")).error()), want);
  }
  EXPECT_EQ(*store_.FilePath(" 123 ", "7", "m.zip"), root_ + "/123/7/m.zip");
  // A colon alone is no reason to refuse: in "12:3" it follows two characters, unlike "c:x" above.
  EXPECT_EQ(*store_.FilePath("12:3", "7", "m.zip"), root_ + "/12:3/7/m.zip");
}

TEST_F(StoreTest, FilePathKeepsTheLastElementOfTheName) {
  // The name is trimmed, a backslash separates like a slash, and the letter case of the extension
  // is kept.
  EXPECT_EQ(*store_.FilePath("a", "b", " sub\\Mod.ZIP "),
            root_ + "/a/b/Mod.ZIP");
  // Parent steps are dropped with the rest of the leading path, so the result stays in the release
  // folder.
  EXPECT_EQ(*store_.FilePath("a", "b", "../../x.dll"), root_ + "/a/b/x.dll");
  struct Case {
    const char* name;
    const char* error;
  };
  // The message depends on what is left after the last separator. "sub/.." leaves "..", which
  // fails as an unsupported type, while an empty remainder or "." fails as an invalid name.
  const Case cases[] = {
      {"mod.jar", "INVALID_MOD_FILE: Unsupported mod file type"},
      {"sub/..", "INVALID_MOD_FILE: Unsupported mod file type"},
      {"", "INVALID_MOD_FILE: Invalid mod file name"},
      {"sub/", "INVALID_MOD_FILE: Invalid mod file name"},
      {"sub\\.", "INVALID_MOD_FILE: Invalid mod file name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(store_.FilePath("a", "b", c.name).error()), c.error)
        << c.name;
  }
  // FilePath only computes a path; none of the calls above may create a folder.
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(StoreTest, ListWalksEveryDepthInByteOrder) {
  EXPECT_TRUE(store_.List(ctx_)->empty());  // no store folder yet
  for (auto [mod, release] :
       {std::pair{"b", "1"}, {"a", "2"}, {"a", "10"}, {"B", "1"}}) {
    ASSERT_TRUE(store_.Save(ctx_, Release(mod, release)).has_value());
  }
  // Plants copies above and below the usual mod/release depth. They keep the identifiers of their
  // originals, so b:1 and a:2 each turn up twice in the list.
  WriteRaw("metadata.json", ReadFile(root_ + "/b/1/metadata.json"));
  WriteRaw("a/2/deeper/metadata.json", ReadFile(root_ + "/a/2/metadata.json"));
  std::vector<std::string> keys;
  for (const DownloadedMod& m : *store_.List(ctx_)) {
    keys.push_back(m.mod_id + ":" + m.version_id);
  }
  // Bytes decide the order, not letters or numbers: "B" (0x42) comes before "a" (0x61), and "10"
  // before "2" because "1" is less than "2".
  EXPECT_EQ(keys, (std::vector<std::string>{"B:1", "a:10", "a:2", "a:2", "b:1",
                                            "b:1"}));
}

TEST_F(StoreTest, OtherSchemaVersionsAreNeitherListedNorRead) {
  WriteRaw("1/2/metadata.json",
           R"({"schemaVersion": 2, "modId": "1", "versionId": "2"})");
  // One record with another version does not fail the listing; it is just left out.
  EXPECT_TRUE(store_.List(ctx_)->empty());
  EXPECT_EQ(ErrorText(store_.Get(ctx_, "1", "2").error()),
            "VALIDATION_ERROR: Unsupported downloaded mod metadata");
  // An absent release has its own error code, so a caller can tell it from a record that is there
  // but cannot be used.
  EXPECT_EQ(ErrorText(store_.Get(ctx_, "1", "3").error()),
            "MOD_VERSION_NOT_FOUND: Downloaded mod version not found");
}

// Plants one good record among six bad ones. List must still succeed with the good one alone, and
// Get must refuse each bad one when asked for it directly.
TEST_F(StoreTest, HostileRecordsAreSkippedWithAWarningAndNeverFollowed) {
  ASSERT_TRUE(store_.Save(ctx_, Release("good", "1")).has_value());
  const std::string good = ReadFile(root_ + "/good/1/metadata.json");
  WriteRaw("trunc/1/metadata.json", good.substr(0, good.size() / 2));
  // Leading spaces are legal JSON and the record after them is intact, so the 10 MiB of padding is
  // the only thing wrong with this file.
  WriteRaw("huge/1/metadata.json", std::string(10 << 20, ' ') + good);
  WriteRaw("passwd/1/metadata.json",
           R"({"schemaVersion": 1, "modId": "passwd", "versionId": "1",)"
           R"( "filePath": "/etc/passwd"})");
  WriteRaw("escape/1/metadata.json",
           R"({"schemaVersion": 1, "modId": "escape", "versionId": "1",)"
           R"( "filePath": "../../../x.zip"})");
  // A link in place of the record, and a link in place of a release
  // folder, both pointing at a good record elsewhere.
  testsupport::TempDir outside;
  std::ofstream(outside / "metadata.json") << good;
  fs::create_directories(root_ + "/link/1");
  fs::create_symlink(outside / "metadata.json",
                     root_ + "/link/1/metadata.json");
  fs::create_directories(root_ + "/folderlink");
  fs::create_directory_symlink(outside.path(), root_ + "/folderlink/1");

  // Created just before List, after all the files are planted, and read before the Get calls
  // below, so the count covers the listing alone.
  testsupport::LogRecorder log;
  base::Result<std::vector<DownloadedMod>> listed = store_.List(ctx_);
  ASSERT_TRUE(listed.has_value()) << ErrorText(listed.error());
  // Must be an ASSERT, since the next line indexes the first element.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].mod_id, "good");
  int warnings = 0;
  for (const base::log::Record& r : log.Records()) {
    // The comparison adds 1 for a match and 0 otherwise.
    warnings += r.message == "skipping unreadable downloaded mod metadata";
  }
  EXPECT_EQ(warnings, 5);  // the folder link is not entered at all
  for (const char* mod : {"trunc", "huge", "passwd", "escape", "link"}) {
    EXPECT_FALSE(store_.Get(ctx_, mod, "1").has_value()) << mod;
  }
  EXPECT_FALSE(store_.Get(ctx_, "folderlink", "1").has_value());
  // Refusing a record changes nothing on disk: the link's target keeps its content and the
  // truncated file is not removed.
  EXPECT_EQ(ReadFile(outside / "metadata.json"), good);
  EXPECT_TRUE(fs::exists(root_ + "/trunc/1/metadata.json"));
}

TEST_F(StoreTest, OutsideTextIsStoredAndListedAsText) {
  DownloadedMod m = Release("7", "8");
  // Neither 0xff nor 0xfe can occur in UTF-8, and each becomes one U+FFFD. The markup comes back
  // unescaped, so whoever displays the name has to escape it.
  m.name = "<script>alert(1)</script> \xff\xfe";
  ASSERT_TRUE(store_.Save(ctx_, m).has_value());
  base::Result<std::vector<DownloadedMod>> listed = store_.List(ctx_);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "<script>alert(1)</script> \uFFFD\uFFFD");
}

TEST_F(StoreTest, DeleteRemovesTheReleaseFolderOnly) {
  ASSERT_TRUE(store_.Delete(ctx_, "1", "2").has_value());  // no store yet
  ASSERT_TRUE(store_.Save(ctx_, Release("1", "2")).has_value());
  // A second file beside the record shows that the whole release folder goes, not just
  // metadata.json.
  WriteRaw("1/2/m.zip", "zip");
  ASSERT_TRUE(store_.Delete(ctx_, "1", " 2 ").has_value());
  EXPECT_FALSE(fs::exists(root_ + "/1/2"));
  // The mod's own folder stays, even though it is now empty.
  EXPECT_TRUE(fs::is_directory(root_ + "/1"));
  // Deleting what is already gone succeeds, so a repeated call does no harm.
  EXPECT_TRUE(store_.Delete(ctx_, "1", "2").has_value());
}

TEST_F(StoreTest, RelocationRewritesPathsOfTheOldStoreOnly) {
  const std::string old_root = "/old/data";
  const std::string new_root = (dir_.path() / "new").string();
  // The store sits at cache/mods below the data root, while RelocateOldRoot takes the old data
  // root itself.
  Store moved(new_root + "/cache/mods");
  struct Case {
    std::string mod;
    std::string stored;
    std::string read;
  };
  // Only mod 1 is rewritten. Mod 3 differs in letter case, mod 4 has a folder name that merely
  // begins with "mods", and mod 5 is relative, so it follows the new root without any rewriting.
  const Case cases[] = {
      {"1", old_root + "/cache/mods/1/2/m.zip",
       new_root + "/cache/mods/1/2/m.zip"},
      {"3", "/OLD/data/cache/mods/3/2/m.zip", "/OLD/data/cache/mods/3/2/m.zip"},
      {"4", "/old/data/cache/modsX/4/2/m.zip",
       "/old/data/cache/modsX/4/2/m.zip"},
      {"5", "5/2/m.zip", new_root + "/cache/mods/5/2/m.zip"},
  };
  for (const Case& c : cases) {
    DownloadedMod m = Release(c.mod, "2");
    m.file_path = c.stored;
    ASSERT_TRUE(moved.Save(ctx_, m).has_value());
  }
  // The trailing slash must make no difference to the match.
  ASSERT_TRUE(moved.RelocateOldRoot(ctx_, old_root + "/").has_value());
  for (const Case& c : cases) {
    EXPECT_EQ(moved.Get(ctx_, c.mod, "2")->file_path, c.read) << c.mod;
  }
  // The file itself was changed, not just the value Get returns, and the new path is stored
  // relative.
  EXPECT_NE(ReadFile(new_root + "/cache/mods/1/2/metadata.json")
                .find("\"filePath\": \"1/2/m.zip\""),
            std::string::npos);
  // An empty old root is accepted and reported as success.
  EXPECT_TRUE(moved.RelocateOldRoot(ctx_, "").has_value());
}

}  // namespace
}  // namespace kestrune::platform::modstorage
