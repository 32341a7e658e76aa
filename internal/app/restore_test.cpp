// Restores of snapshot folders made by the test, through the real store,
// the real restore files and a real operations manager; the catalog serves
// release files from a folder, the records, free space and clock are fakes.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "internal/app/helpers/file_tree_testing.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/snapshots/files.hpp"
#include "internal/platform/snapshots/restore_files.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/snapshots/snapshots_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testkit::Tree;
namespace dirs = platform::instancedirectory;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The release id comes from the mod id: "10" gives "r10", and a restored record then has the
// source "moddb:10:r10".
snapshots::Mod CatalogEntry(std::string name, std::string mod_id,
                            bool enabled = true) {
  snapshots::Mod mod;
  mod.source = "moddb";
  mod.mod_id = mod_id;
  mod.release_id = "r" + mod_id;
  mod.identifier = std::move(name);
  mod.version = "1.0.0";
  // Built from the identifier because name has been moved from.
  mod.file_name = mod.identifier + ".zip";
  mod.enabled = enabled;
  return mod;
}

// Has no mod or release id, so its file can only come from the snapshot's own data folder; a
// restore is refused when it isn't there.
snapshots::Mod LocalEntry(std::string file_name) {
  snapshots::Mod mod;
  mod.source = "unknown";
  mod.identifier = "Local";
  mod.version = "0.1";
  mod.file_name = std::move(file_name);
  mod.enabled = true;
  return mod;
}

// renameat2 that refuses the calls a test names.
struct RenameHook {
  // Calls by their number (1: the first); the errno given back.
  std::map<int, int> refuse;
  // Refuses only calls that ask for an exchange, whatever their number; plain renames go through.
  bool no_exchange = false;
  int calls = 0;
  int operator()(int dirfd, const char* from, const char* to,
                 unsigned int flags) {
    // Counted before any refusal, so a refused call uses up a number too.
    ++calls;
    if (no_exchange && (flags & RENAME_EXCHANGE) != 0) {
      // The error renameat2 gives where the file system doesn't support the flag; the restore
      // answers it by falling back to plain renames.
      errno = EINVAL;
      return -1;
    }
    if (auto it = refuse.find(calls); it != refuse.end()) {
      errno = it->second;
      return -1;
    }
    // Both names are relative to the one folder, so a swap stays among its direct entries.
    return ::renameat2(dirfd, from, dirfd, to, flags);
  }
};

// The members are public because the case setups reach them through a plain RestoreTest reference,
// which protected access would not allow from a derived test.
class RestoreTest : public ::testing::Test,
                    public snapshots::testkit::ServiceFixture {
 public:
  // The instance starts with its marker, a mod and a text file. The last two are in no snapshot,
  // so they show whether the folder was replaced or merely written over.
  RestoreTest() {
    instance_ = temp_ / "instances/i1";
    fs::create_directories(instance_);
    WriteFile(instance_ / ".kestrune-instance", "i1");
    WriteFile(instance_ / "Mods/old.zip", "old mod");
    WriteFile(instance_ / "notes.txt", "before the restore");
    instances_.instances["i1"] =
        snapshots::InstanceRef{"i1", "Winter", instance_.string(), "v1"};
  }

  // Puts the real store, restore files and settings code in place of the fixture's ports; those
  // not named here stay as the fixture made them. The ports point into this fixture, so the
  // service must not outlive it.
  snapshots::Service& Real() {
    return Build([this](snapshots::Service::Ports& ports) {
      ports.storage = &store_;
      ports.restore_files = &restore_files_;
      ports.sanitize_settings = platform::filesystem::SanitizeClientSettings;
      ports.clear_client_settings = [this](const std::string& path) {
        return client_settings_.Clear(path);
      };
      ports.harden_logs = dirs::HardenLogs;
      ports.remove_directory = [this](const std::string& dir) {
        return dirs::SafeRemoveAll(dir, data_root_, dirs::kMarkerName);
      };
      ports.data_root = data_root_;
    });
  }

  // A snapshot folder "s1" of instance i1 with the given data files.
  fs::path PutSnapshot(int format, std::vector<snapshots::Mod> mods,
                       const std::map<std::string, std::string>& files,
                       std::string owner = "i1") {
    // The folder is i1/s1 whoever the owner is; the owner goes into the manifest only. With "i2"
    // the snapshot lies in the place of i1 but claims another instance.
    fs::path folder = fs::path(store_.Root()) / "i1" / "s1";
    fs::create_directories(folder);
    snapshots::Manifest manifest;
    manifest.format_version = format;
    manifest.id = "s1";
    manifest.instance_id = std::move(owner);
    manifest.instance_name = "Winter";
    manifest.created_at = *base::ParseRFC3339("2026-01-02T03:04:05Z");
    manifest.type = "manual";
    manifest.game_version = "1.21.0";
    // Has to come before the next line, which moves the list away.
    manifest.mod_count = static_cast<int>(mods.size());
    manifest.mods = std::move(mods);
    WriteFile(folder / "manifest.json",
              platform::snapshots::EncodeManifest(manifest));
    for (const auto& [rel, content] : files) {
      WriteFile(folder / "data" / rel, content);
    }
    return folder;
  }

  // A release file in the fake shared store.
  void PutRelease(const snapshots::Mod& entry, std::string file_name,
                  std::string checksum = "") {
    // The file's content names its mod, so "release 10" in the instance proves which release
    // landed there. For these two-digit ids it is 10 bytes long, which the size check of a record
    // counts on.
    fs::path file =
        temp_ / "cache" / entry.mod_id / entry.release_id / file_name;
    WriteFile(file, "release " + entry.mod_id);
    catalog_.releases[entry.mod_id + ":" + entry.release_id] =
        snapshots::DownloadedRelease{.file_path = file.string(),
                                     .checksum = std::move(checksum),
                                     .name = entry.identifier + " Mod"};
  }

  // The restore's folders beside the instance folder.
  std::vector<std::string> Siblings() const {
    // A directory listing has no fixed order, so comparing this with a list is only sound while
    // one name at most is expected. The prefix takes in both staging folders and replaced folders
    // set aside.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(instance_.parent_path())) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".kestrune-restore")) out.push_back(name);
    }
    return out;
  }

  // The order of these members matters: the data root is built from the temporary folder and the
  // store from the data root.
  testsupport::TempDir temp_{"kestrune-restore"};
  std::string data_root_ = (temp_ / "data").string();
  fs::path instance_;
  platform::snapshots::Store store_{data_root_ + "/backups/instances"};
  RenameHook rename_hook_;
  // Goes through the fixture's hook at each call, so a test can change or replace the hook after
  // this object has been built.
  platform::snapshots::RestoreFiles restore_files_{
      [this](int fd, const char* from, const char* to, unsigned int flags) {
        return rename_hook_(fd, from, to, flags);
      }};
  platform::filesystem::ClientSettingsService client_settings_;
};

// The parameter is true when exchanges are refused, so the same restore is checked with both ways
// of swapping the folders.
class RestoreSwapTest : public RestoreTest,
                        public ::testing::WithParamInterface<bool> {};

TEST_P(RestoreSwapTest, AFullSnapshotComesBackWithItsMods) {
  rename_hook_.no_exchange = GetParam();
  const snapshots::Mod alpha = CatalogEntry("alpha", "10");
  const snapshots::Mod beta = CatalogEntry("beta", "11", /*enabled=*/false);
  const snapshots::Mod gamma = CatalogEntry("gamma", "12");
  PutRelease(alpha, "alpha-1.0.0.zip", "ABCDEF");
  PutRelease(beta, "beta-1.0.0.zip");
  PutRelease(gamma, "gamma-1.0.0.zip");
  snapshots::Mod alpha_entry = alpha;
  alpha_entry.sha256 = "abcdef";  // the store's checksum in other letters
  // The manifest calls the file alpha.zip, while the release is stored as alpha-1.0.0.zip, so the
  // checks below can tell which name was used.
  PutSnapshot(2, {alpha_entry, beta, gamma, LocalEntry("local.zip")},
              {{"Mods/local.zip", "local bytes"},
               {"Logs/client.log", "log"},
               {"clientsettings.json",
                R"({"stringSettings":{"sessionKey":"secret","lang":"en"}})"},
               {"SaveGame/world.vcdbs", "world"}});
  // This record must be gone afterwards. It has no name, so if it stayed it would be a fifth key
  // in the map built below.
  mods_.mods = {snapshots::InstalledMod{.id = "old", .instance_id = "i1"}};

  ASSERT_TRUE(Real().Restore(ctx_, "i1", "s1"));

  // Neither file is in the snapshot: a restore replaces the folder and doesn't merge into it.
  EXPECT_FALSE(fs::exists(instance_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(instance_ / "Mods/old.zip"));
  // The snapshot's data holds no marker, so the restore has to write it itself, readable by the
  // owner only.
  EXPECT_EQ(ReadFile(instance_ / ".kestrune-instance"), "i1");
  EXPECT_EQ(ModeOf(instance_ / ".kestrune-instance") & 0777, 0600u);
  EXPECT_EQ(ReadFile(instance_ / "SaveGame/world.vcdbs"), "world");
  // The name on disk is the release file's, not the one in the manifest.
  EXPECT_EQ(ReadFile(instance_ / "Mods/alpha-1.0.0.zip"), "release 10");
  // A disabled mod goes into a folder of its own, and its record says so as well.
  EXPECT_EQ(ReadFile(instance_ / "ModsDisabled/beta-1.0.0.zip"), "release 11");
  for (const char* rel : {"Mods/alpha-1.0.0.zip", "ModsDisabled/beta-1.0.0.zip",
                          "Mods/gamma-1.0.0.zip"}) {
    EXPECT_EQ(ModeOf(instance_ / rel) & 0777, 0644u) << rel;
  }
  // The test wrote the snapshot's log folder with default rights; the restore narrows it to the
  // owner.
  EXPECT_EQ(ModeOf(instance_ / "Logs") & 0777, 0700u);
  EXPECT_EQ(ReadFile(instance_ / "clientsettings.json").find("secret"),
            std::string::npos);
  // The journal is only of use until the records are rebuilt. Here that worked, so it must not be
  // left in the instance.
  EXPECT_FALSE(fs::exists(instance_ / ".kestrune-restore.json"));
  EXPECT_TRUE(Siblings().empty());

  std::map<std::string, snapshots::InstalledMod> records;
  // Keyed by name because the mods finish in no fixed order.
  for (const snapshots::InstalledMod& mod : mods_.mods) records[mod.name] = mod;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records["alpha Mod"].source, "moddb:10:r10");
  EXPECT_TRUE(records["alpha Mod"].managed);
  EXPECT_EQ(records["alpha Mod"].file_path,
            (instance_ / "Mods/alpha-1.0.0.zip").string());
  EXPECT_FALSE(records["beta Mod"].enabled);
  // "release 11" is ten bytes long.
  EXPECT_EQ(records["beta Mod"].size_bytes, 10);
  // The manifest said "unknown"; a mod whose file came from the snapshot's data is recorded as
  // local and not managed.
  EXPECT_EQ(records["Local"].source, "local");
  EXPECT_FALSE(records["Local"].managed);
  EXPECT_EQ(records["Local"].file_path,
            (instance_ / "Mods/local.zip").string());

  std::vector<std::string> titles;
  std::vector<double> progress;
  for (const auto& [title, first] : events_.Titles()) {
    titles.push_back(title);
    progress.push_back(first);
  }
  ASSERT_EQ(titles.size(), 8u);
  // Mods finish in any order, and their workers save in any order.
  std::sort(titles.begin() + 3, titles.begin() + 6);
  // Only places 3 to 5 are sorted; the titles and values around them must still come in exactly
  // this order.
  std::sort(progress.begin() + 3, progress.begin() + 6);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Restoring snapshot", "Restoring files...",
                        "Downloading mods...", "Restoring mods 1 / 3",
                        "Restoring mods 2 / 3", "Restoring mods 3 / 3",
                        "Finishing restore...", "Restoring snapshot"}));
  // The sanitised client settings are shorter than the snapshot's copy.
  EXPECT_GT(progress[2], 0.3);
  EXPECT_LE(progress[2], 0.4);
  // Files end at 0.4 and the downloads share the next 0.5 evenly: three mods give about 0.567,
  // 0.733 and 0.9. The local mod has no share, as it comes with the files.
  EXPECT_DOUBLE_EQ(progress[3], 0.4 + 0.5 / 3);
  EXPECT_DOUBLE_EQ(progress[4], 0.4 + 0.5 * 2 / 3);
  EXPECT_DOUBLE_EQ(progress[5], 0.9);
  EXPECT_DOUBLE_EQ(progress[6], 0.95);
  EXPECT_DOUBLE_EQ(progress[7], 1.0);
  std::vector<operations::Operation> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "snapshot_restore");
  EXPECT_EQ(rows[0].status, "completed");
  // The instance's slot must be free again, or nothing else could start on it.
  EXPECT_FALSE(slot_.IsBusy("i1"));
}

// Bool gives false and true: once with the exchange working, once with it refused.
INSTANTIATE_TEST_SUITE_P(BothSwaps, RestoreSwapTest, ::testing::Bool());

// A first-format snapshot has no mod list to rebuild from, so the records stay as they are and no
// mod titles are sent.
TEST_F(RestoreTest, AFirstFormatSnapshotRestoresFilesOnly) {
  PutSnapshot(1, {}, {{"Mods/kept.zip", "kept"}});
  mods_.mods = {snapshots::InstalledMod{.id = "old", .instance_id = "i1"}};
  ASSERT_TRUE(Real().Restore(ctx_, "i1", "s1"));
  EXPECT_EQ(ReadFile(instance_ / "Mods/kept.zip"), "kept");
  EXPECT_EQ(mods_.replaced, 0);
  EXPECT_EQ(events_.Names(), (std::vector<std::string>{"operation:created",
                                                       "operation:completed"}));
  EXPECT_EQ(events_.Titles(), (std::vector<std::pair<std::string, double>>{
                                  {"Restoring snapshot", 0.0}}));
}

// Each case sets up one reason to refuse, runs the restore and compares the instance's tree with
// the one from before. The cases share one instance, so a case that changed it would also disturb
// those after it.
TEST_F(RestoreTest, RefusalsLeaveTheInstanceAsItWas) {
  struct Case {
    std::string name;
    std::function<void(RestoreTest&)> setup;
    std::string text;  // the whole text, or its start when it ends in "…"
  };
  const snapshots::Mod alpha = CatalogEntry("alpha", "10");
  const snapshots::Mod beta = CatalogEntry("beta", "11");
  // Captured by value, so the setups kept in the table hold their own copy.
  auto with_alpha = [alpha](RestoreTest& t) {
    t.PutRelease(alpha, "alpha.zip");
    t.PutSnapshot(2, {alpha}, {{"a.txt", "a"}});
  };
  // No release is put into the catalog here. That the error still speaks of the name shows the
  // manifest's names are checked before any download.
  auto bad_name = [](std::string name) {
    return [name](RestoreTest& t) {
      snapshots::Mod entry = CatalogEntry("alpha", "10");
      entry.file_name = name;
      t.PutSnapshot(2, {entry}, {});
    };
  };
  const std::vector<Case> cases = {
      {"another instance's manifest",
       [](RestoreTest& t) { t.PutSnapshot(2, {}, {}, "i2"); },
       "SNAPSHOT_INVALID: This snapshot does not belong to the selected "
       "instance"},
      {"an unknown mod without its file",
       [](RestoreTest& t) { t.PutSnapshot(2, {LocalEntry("gone.zip")}, {}); },
       "SNAPSHOT_INVALID: This snapshot contains a mod that Kestrune cannot "
       "download automatically: Local 0.1"},
      {"format 3",
       [](RestoreTest& t) {
         fs::path folder = t.PutSnapshot(2, {}, {});
         std::string text = ReadFile(folder / "manifest.json");
         // The text replaced is 18 characters long. If the encoder wrote it differently, find
         // would give npos and replace would throw, so the case can't pass unnoticed with format
         // 2.
         text.replace(text.find("\"formatVersion\": 2"), 18,
                      "\"formatVersion\": 3");
         WriteFile(folder / "manifest.json", text);
       },
       "SNAPSHOT_INVALID: Snapshot is corrupted or incomplete"},
      {"missing", [](RestoreTest&) {},
       "SNAPSHOT_NOT_FOUND: Snapshot not found"},
      {"one byte too little",
       [](RestoreTest& t) {
         t.PutSnapshot(2, {}, {{"a.txt", "12345"}});
         // The only data file has 5 bytes, so 4 free bytes are just short.
         t.space_.available = 4;
       },
       "INSUFFICIENT_DISK_SPACE: Not enough free disk space"},
      {"a withdrawn release",
       [with_alpha, alpha](RestoreTest& t) {
         with_alpha(t);
         t.catalog_.download_errors["10:r10"] =
             errs::New(errs::kModVersionNotFound,
                       "The exact mod release is no longer available");
       },
       "SNAPSHOT_INVALID: Snapshot could not be restored. The following mod "
       "release is no longer available: alpha 1.0.0"},
      {"a checksum that differs beyond letter case",
       [alpha](RestoreTest& t) {
         t.PutRelease(alpha, "alpha.zip", "abcdef");
         snapshots::Mod entry = alpha;
         // The last letter is another one, not another case, so ignoring case doesn't make the two
         // equal.
         entry.sha256 = "abcdee";
         t.PutSnapshot(2, {entry}, {});
       },
       "SNAPSHOT_INVALID: Snapshot could not be restored. Could not download "
       "the mod alpha 1.0.0: the downloaded release does not match the "
       "snapshot checksum"},
      {"one file name twice",
       [alpha, beta](RestoreTest& t) {
         // The manifest names differ and only the stored files collide, so this shows after the
         // downloads. Either mod may be the second to arrive, which is why only the start of the
         // message is compared.
         t.PutRelease(alpha, "same.zip");
         t.PutRelease(beta, "same.zip");
         t.PutSnapshot(2, {alpha, beta}, {});
       },
       "SNAPSHOT_INVALID: Snapshot could not be restored. Could not download "
       "the mod …"},
      {"a release file named like the marker",
       [alpha](RestoreTest& t) {
         // The manifest says alpha.zip, which is fine; the bad name only comes with the download,
         // so the release's own file name is checked as well.
         t.PutRelease(alpha, ".kestrune-instance");
         t.PutSnapshot(2, {alpha}, {});
       },
       "SNAPSHOT_INVALID: Snapshot could not be restored. Could not download "
       "the mod alpha 1.0.0: the downloaded release has an unsafe file name: "
       ".kestrune-instance"},
      {"a refused swap",
       [with_alpha](RestoreTest& t) {
         with_alpha(t);
         // Call 1 is the exchange. Only a missing exchange leads to the fallback: had this error
         // led there too, the later calls would have gone through and the restore would have
         // succeeded.
         t.rename_hook_.refuse[1] = EACCES;
       },
       "FILE_PERMISSION_DENIED: Could not restore snapshot"},
      {"a failed fallback move-in",
       [with_alpha](RestoreTest& t) {
         with_alpha(t);
         // When the third call fails, the old folder has already been moved aside, so the
         // unchanged tree below also shows that it was put back.
         t.rename_hook_.no_exchange = true;
         // The third call moves the staging folder in, after the refused
         // exchange and the move aside.
         t.rename_hook_.refuse[3] = EACCES;
       },
       "FILE_PERMISSION_DENIED: Could not restore snapshot"},
      {"mod file name ..", bad_name(".."),
       "SNAPSHOT_INVALID: Snapshot lists an unsafe mod file name: .."},
      {"mod file name a/b", bad_name("a/b"),
       "SNAPSHOT_INVALID: Snapshot lists an unsafe mod file name: a/b"},
      {"mod file name of the marker", bad_name(".kestrune-instance"),
       "SNAPSHOT_INVALID: Snapshot lists an unsafe mod file name: "
       ".kestrune-instance"},
      {"mod file name of the journal", bad_name(".kestrune-restore.json"),
       "SNAPSHOT_INVALID: Snapshot lists an unsafe mod file name: "
       ".kestrune-restore.json"},
      {"upper-case keys",
       [](RestoreTest& t) {
         fs::path folder = t.PutSnapshot(2, {}, {});
         std::string text = ReadFile(folder / "manifest.json");
         // Goes in right behind the opening brace. The key is spelled with a capital, unlike the
         // encoder's own, and the manifest is refused rather than read with it.
         text.insert(1, "\"InstanceId\": \"i2\",");
         WriteFile(folder / "manifest.json", text);
       },
       "SNAPSHOT_INVALID: Snapshot is corrupted or incomplete"},
      {"a 9 MiB manifest",
       [](RestoreTest& t) {
         fs::path folder = t.PutSnapshot(2, {}, {});
         std::string text = ReadFile(folder / "manifest.json");
         // The padding is 9437184 blanks, which mean nothing in JSON, so it is the size that gets
         // this manifest refused.
         text.insert(text.size() - 2, std::string(9 << 20, ' '));
         WriteFile(folder / "manifest.json", text);
       },
       "SNAPSHOT_INVALID: Snapshot is corrupted or incomplete"},
      {"a link under data/",
       [](RestoreTest& t) {
         fs::path folder = t.PutSnapshot(2, {}, {{"a.txt", "a"}});
         // The link is neither followed nor copied: the restore ends and the instance gets nothing
         // from outside the snapshot.
         fs::create_symlink("/etc/passwd", folder / "data/passwd");
       },
       "SNAPSHOT_INVALID: Could not restore snapshot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreTest& t = *this;
    // PutSnapshot always writes to the same folder, so files of the last case would otherwise mix
    // with this one, and the missing snapshot would be found.
    fs::remove_all(store_.Root());
    catalog_.releases.clear();
    catalog_.download_errors.clear();
    // A new hook also sets the call count back to 0; with the old count a refusal of call 1 would
    // never come about again.
    rename_hook_ = RenameHook{};
    space_.available = int64_t{1} << 40;
    c.setup(t);
    // Taken after the setup, so that only the restore can cause a difference.
    const std::map<std::string, std::string> before = Tree(instance_);
    base::Status restored = Real().Restore(ctx_, "i1", "s1");
    ASSERT_FALSE(restored);
    // The ellipsis is three bytes in UTF-8, so its length is taken from the string and not assumed
    // to be 1.
    if (c.text.ends_with("…")) {
      EXPECT_TRUE(restored.error().Text().starts_with(
          c.text.substr(0, c.text.size() - std::string("…").size())))
          << restored.error().Text();
    } else {
      EXPECT_EQ(restored.error().Text(), c.text);
    }
    EXPECT_EQ(Tree(instance_), before);
    EXPECT_TRUE(Siblings().empty());
    EXPECT_FALSE(slot_.IsBusy("i1"));
  }
}

// Six mods with the ids 20 to 25: the first is held in its download and the fourth fails. The
// error returned has to be that of the failing mod, not the cancellation it causes in the others.
TEST_F(RestoreTest, OneFailingModOfSixCancelsTheOthers) {
  std::vector<snapshots::Mod> entries;
  for (int i = 0; i < 6; ++i) {
    entries.push_back(
        CatalogEntry("mod" + std::to_string(i), std::to_string(20 + i)));
    PutRelease(entries.back(), "mod" + std::to_string(i) + ".zip");
  }
  // The keys are mod id and release id: 20:r20 is mod0 and 23:r23 is mod3.
  catalog_.held = "20:r20";
  catalog_.download_errors["23:r23"] = base::Error("connection reset");
  PutSnapshot(2, entries, {{"a.txt", "a"}});
  const std::map<std::string, std::string> before = Tree(instance_);

  base::Status restored = Real().Restore(ctx_, "i1", "s1");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().Text(),
            "SNAPSHOT_INVALID: Snapshot could not be restored. Could not "
            "download the mod mod3 1.0.0: connection reset");
  // Shows that the failure reached a download that was already waiting, instead of the restore
  // sitting it out.
  EXPECT_TRUE(catalog_.held_cancelled);
  EXPECT_EQ(Tree(instance_), before);
  EXPECT_TRUE(Siblings().empty());
  std::vector<operations::Operation> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error_code, "SNAPSHOT_INVALID");
  // The stored operation keeps its own wording with the cause, while the caller gets the longer
  // message above; the two texts are checked apart.
  EXPECT_EQ(rows[0].error_message,
            "could not restore the mod mod3 1.0.0: connection reset");
}

// When the records can't be replaced the files are already in place, so the restore still counts
// as completed. The journal stays in the instance with the records to write.
TEST_F(RestoreTest, AFailedRebuildLeavesTheJournalForTheNextStart) {
  const snapshots::Mod alpha = CatalogEntry("alpha", "10");
  PutRelease(alpha, "alpha.zip");
  PutSnapshot(2, {alpha}, {});
  mods_.fail_replace = true;
  ASSERT_TRUE(Real().Restore(ctx_, "i1", "s1"));
  EXPECT_EQ(Rows()[0].status, "completed");

  // Stands in for the next start. A successful result may still be empty, so the call and the
  // presence of a journal are checked one after the other.
  auto left = platform::snapshots::InterruptedRestoreScan().Recover(
      "i1", instance_.string());
  ASSERT_TRUE(left) << left.error().Text();
  ASSERT_TRUE(*left);
  // The id ties the journal to the stored operation it belongs to.
  EXPECT_EQ((*left)->operation_id, Rows()[0].id);
  ASSERT_EQ((*left)->records.size(), 1u);
  EXPECT_EQ((*left)->records[0].source, "moddb:10:r10");
  // The path is the one in the instance folder, so the record is right as it stands and needs no
  // rewriting after the swap.
  EXPECT_EQ((*left)->records[0].file_path,
            (instance_ / "Mods/alpha.zip").string());
}

// Each case lays out what a kill at one moment leaves beside the instance, then runs one scan.
// None leaves a journal, so the scan tidies the folders and has no records to hand back.
TEST_F(RestoreTest, StartupPutsRightWhatAKilledRestoreLeft) {
  const fs::path parent = instance_.parent_path();
  struct Case {
    std::string name;
    std::function<void()> setup;
    bool instance_back;
    std::vector<std::string> siblings;
  };
  const std::vector<Case> cases = {
      {"staging of this instance goes",
       [&] {
         // The marker inside tells whose staging folder it is; this one belongs to the instance
         // being recovered and is removed.
         WriteFile(parent / ".kestrune-restore-a/.kestrune-instance", "i1");
       },
       true,
       {}},
      {"staging killed before its marker goes",
       [&] { fs::create_directories(parent / ".kestrune-restore-b"); },
       true,
       {}},
      {"another instance's staging stays",
       [&] {
         // It may belong to a restore of i2, so recovering i1 must not touch it.
         WriteFile(parent / ".kestrune-restore-c/.kestrune-instance", "i2");
       },
       true,
       {".kestrune-restore-c"}},
      {"the replaced folder of a folder-less instance comes back",
       [&] {
         // The state between the two plain renames: the old folder is moved aside and the staging
         // folder not yet moved in. The old folder has to come back and the staging folder to go.
         fs::rename(instance_, parent / ".kestrune-restore-old-123456789012");
         WriteFile(parent / ".kestrune-restore-d/.kestrune-instance", "i1");
       },
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last case left, such as the staging folder of i2 that was meant to stay.
    for (const auto& e : fs::directory_iterator(parent)) {
      if (e.path() != instance_) fs::remove_all(e.path());
    }
    // Taken before the setup, because the last case moves the instance folder away.
    const std::map<std::string, std::string> before = Tree(instance_);
    c.setup();
    auto left = platform::snapshots::InterruptedRestoreScan().Recover(
        "i1", instance_.string());
    ASSERT_TRUE(left) << left.error().Text();
    EXPECT_FALSE(*left);
    // Stops the case here, since the tree of a missing folder could not be compared.
    ASSERT_EQ(fs::exists(instance_), c.instance_back);
    EXPECT_EQ(Tree(instance_), before);
    EXPECT_EQ(Siblings(), c.siblings);
  }
}

// Both instances lie in the same parent folder and are recovered by one scan object. Each call
// removes only its own staging folder, and that of i3, which is never asked for, stays.
TEST_F(RestoreTest, OneStartupScanPutsRightEveryInstanceOfAFolder) {
  const fs::path parent = instance_.parent_path();
  const fs::path second = parent / "second";
  fs::create_directories(second);
  WriteFile(parent / ".kestrune-restore-a/.kestrune-instance", "i1");
  WriteFile(parent / ".kestrune-restore-b/.kestrune-instance", "i2");
  WriteFile(parent / ".kestrune-restore-c/.kestrune-instance", "i3");

  platform::snapshots::InterruptedRestoreScan scan;
  for (const auto& [id, dir] :
       {std::pair{"i1", instance_}, std::pair{"i2", second}}) {
    auto left = scan.Recover(id, dir.string());
    ASSERT_TRUE(left) << left.error().Text();
    EXPECT_FALSE(*left);
  }
  EXPECT_EQ(Siblings(), std::vector<std::string>{".kestrune-restore-c"});
}

// The scan must tell four states apart: a folder to move back, one that came back since, one that
// is missing and one that was there all along.
TEST_F(RestoreTest, OneStartupScanSeesWhichInstanceFoldersAreThere) {
  const fs::path parent = instance_.parent_path();
  const fs::path present = parent / "present";
  fs::create_directories(present);
  fs::rename(instance_, parent / ".kestrune-restore-old-123456789012");
  // Not readable as a journal, so recovering the instance in this folder has to fail instead of
  // passing it over.
  WriteFile(present / ".kestrune-restore.json", "not a journal");

  platform::snapshots::InterruptedRestoreScan scan;
  // Finds the folder set aside and renames it back; there was no journal in it, so the result is
  // empty.
  auto moved_back = scan.Recover("i1", instance_.string());
  ASSERT_TRUE(moved_back) << moved_back.error().Text();
  EXPECT_FALSE(*moved_back);
  EXPECT_TRUE(fs::is_directory(instance_));
  // A folder that came back after the listing is looked into: its
  // unreadable journal fails, as the one of a listed folder does.
  WriteFile(instance_ / ".kestrune-restore.json", "not a journal");
  EXPECT_FALSE(scan.Recover("i1", instance_.string()));

  // No folder and nothing set aside for it is not an error; there is just nothing to recover.
  auto missing = scan.Recover("i2", (parent / "missing").string());
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_FALSE(*missing);
  // The failure of this one instance is its own: the calls before it on the same scan were not
  // affected by the bad journal.
  EXPECT_FALSE(scan.Recover("i3", present.string()));
  EXPECT_TRUE(Siblings().empty());
}

}  // namespace
}  // namespace kestrune::app
