/*
 * Runs ModFileManager against real files in temporary folders and checks both what a call returns
 * and what is left on disk. The tests build an instance folder by hand, call the manager, then
 * compare file contents or the whole tree, so that a leftover temporary or backup file shows up as
 * an extra name. Refused and cancelled calls get the same tree check as successful ones, because a
 * failed change must leave the user's files as they were. Links, FIFOs, a socket, odd names and
 * damaged archives stand beside ordinary mods to pin down what counts as a mod file.
 */
#include "internal/platform/filesystem/mod_file_manager.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/fserror.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unprivileged.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::platform::filesystem {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::WriteFile;

using velquist::modinfo::testkit::WriteArchive;

// Every path below the folder, relative, folders marked with a slash.
std::set<std::string> Tree(const fs::path& root) {
  // The set sorts the paths, so comparisons do not depend on the order in which the file system
  // lists entries. The iterator does not descend into linked folders.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    out.insert(e.is_directory() ? rel + "/" : rel);
  }
  return out;
}

// Seeds an instance from a list of relative paths, runs EnsureLayout twice and compares the full
// tree after each run.
TEST(ModFileManagerTest, EnsureLayoutMigratesTheOlderFolders) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::set<std::string> after;
    std::string error;  // empty: success
  };
  // In the clash case a.zip still moves, while same.zip stays in "mods" because "Mods" has that
  // name already; removing "mods" then fails. The expected tree has no "ModsDisabled/", since the
  // call stops at that failure before it creates the folder.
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
    // Each file holds its own relative path as content; the parent folders come into being with
    // it.
    for (const std::string& f : c.files) WriteFile(tmp / f, f);
    ModFileManager manager;
    // The second round starts from what the first one left. A migrated layout must pass unchanged,
    // and a clash must give the same error again instead of dropping one of the two files.
    for (int round = 0; round < 2; ++round) {
      base::Status status = manager.EnsureLayout(tmp.path().string());
      if (c.error.empty()) {
        ASSERT_TRUE(status) << status.error().Text();
      } else {
        ASSERT_FALSE(status);
        std::string want = c.error;
        // The temporary path differs on each run, so the table holds "{}" in its place. A
        // non-empty error without that marker would make replace throw, as find would return npos.
        want.replace(want.find("{}"), 2, tmp.path().string());
        EXPECT_EQ(status.error().Text(), want);
      }
      // Checked after failures too: a partial migration has to end in exactly this state.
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

// Builds the JSON by plain joining, without escaping, so arguments must hold no quotes,
// backslashes or control characters. Modinfo("off", "Off", "0.1") gives
// {"modid":"off","name":"Off","version":"0.1"}.
std::string Modinfo(const std::string& id, const std::string& name,
                    const std::string& version) {
  return R"({"modid":")" + id + R"(","name":")" + name + R"(","version":")" +
         version + R"("})";
}

// A failed ASSERT leaves only this helper, which must return void for it; the test is marked
// failed but its body runs on.
void MakeFifo(const fs::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
}

// Covers the filter, the metadata fallbacks and the order of the result in one scan.
TEST(ModFileManagerTest, ScanListsRegularModFilesByTheBytesOfTheirNames) {
  testsupport::TempDir tmp;
  const fs::path mods = tmp / "Mods";
  // A folder whose name ends in a mod extension; it must be missing from the result.
  fs::create_directories(mods / "pack.zip");
  fs::create_directories(tmp / "ModsDisabled");
  // An empty name falls back to the mod id, trimmed from " oak " to "oak", and an empty version
  // becomes "unknown".
  WriteArchive(mods / "root.zip", {{"modinfo.json", Modinfo(" oak ", "", "")}});
  // Metadata one folder down is found as well, and the blanks around its values are dropped.
  WriteArchive(mods / "nested.zip",
               {{"MyMod/modinfo.json", Modinfo("nest", " Nested ", " 2.0 ")}});
  WriteArchive(mods / "bare.zip", {{"readme.txt", "no metadata"}});
  // Begins with the zip signature but has no archive behind it, so the listing falls back to the
  // file's stem, "corrupt".
  WriteFile(mods / "corrupt.zip", "PK\x03\x04 not really");
  WriteFile(mods / "X.cs", "class X {}");
  // An empty file with an upper-case extension: the extension matches regardless of case, and a
  // size of 0 does not exclude the file.
  WriteFile(mods / "MYMOD.ZIP", "");
  WriteFile(mods / "readme.txt", "hello");
  // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so a scan
  // that opened it that way would hang.
  MakeFifo(mods / "f.zip");
  WriteArchive(tmp / "ModsDisabled" / "off.zip",
               {{"modinfo.json", Modinfo("off", "Off", "0.1")}});

  auto scanned = ModFileManager().Scan(tmp.path().string());
  ASSERT_TRUE(scanned) << scanned.error().Text();
  struct Want {
    std::string file, name, version, mod_id;
    bool enabled;
  };
  // Enabled mods come first, then disabled ones. Within a folder the names sort by byte value, so
  // 'M' (0x4D) and 'X' (0x58) come before 'b' (0x62).
  const std::vector<Want> want = {
      {"MYMOD.ZIP", "MYMOD", "unknown", "", true},
      {"X.cs", "X", "unknown", "", true},
      {"bare.zip", "bare", "unknown", "", true},
      {"corrupt.zip", "corrupt", "unknown", "", true},
      {"nested.zip", "Nested", "2.0", "nest", true},
      {"root.zip", "oak", "unknown", "oak", true},
      {"off.zip", "Off", "0.1", "off", false},
  };
  // Must stop the test on a mismatch, because the loop below indexes the result with the positions
  // of the expected list.
  ASSERT_EQ(scanned->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const mods::DiscoveredMod& got = (*scanned)[i];
    SCOPED_TRACE(want[i].file);
    EXPECT_EQ(got.file_name, want[i].file);
    EXPECT_EQ(got.name, want[i].name);
    EXPECT_EQ(got.version, want[i].version);
    EXPECT_EQ(got.mod_id, want[i].mod_id);
    EXPECT_EQ(got.enabled, want[i].enabled);
    EXPECT_EQ(got.file_path,
              (tmp / (want[i].enabled ? "Mods" : "ModsDisabled") / want[i].file)
                  .string());
    EXPECT_EQ(got.size_bytes,
              static_cast<int64_t>(fs::file_size(got.file_path)));
    // The real time depends on the run, so the test only asks that it was filled in.
    EXPECT_NE(got.modified_at, base::Time{});
  }

  // An instance without either mod folder is an empty list, not an error.
  testsupport::TempDir empty;
  auto none = ModFileManager().Scan(empty.path().string());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(ModFileManagerTest, HostileFilesListAndInstallAsPlainFiles) {
  testsupport::TempDir tmp;
  const fs::path mods = tmp / "inst" / "Mods";
  fs::create_directories(mods);
  WriteFile(tmp / "outside.zip", "outside");
  // The target exists and has a mod extension, so only the link itself can be the reason for
  // skipping it.
  fs::create_symlink(tmp / "outside.zip", mods / "x.zip");
  // 10 << 20 is 10 MiB of blanks, metadata that is both very large and without any JSON value.
  WriteArchive(mods / "huge.zip",
               {{"modinfo.json", std::string(10 << 20, ' ')}});
  // The explicit length of 6 keeps the embedded NULs; built from the bare literal, the string
  // would end after "{". The bytes are a UTF-16 little-endian mark followed by "{}".
  WriteArchive(mods / "utf16.zip",
               {{"modinfo.json", std::string("\xff\xfe{\0}\0", 6)}});
  WriteArchive(mods / "escape.zip",
               {{"../x", "up"}, {"../modinfo.json", Modinfo("up", "Up", "1")}});
  WriteArchive(tmp / "whole.zip",
               {{"modinfo.json", Modinfo("cut", "Cut", "1")}});
  std::string whole = testsupport::ReadFile(tmp / "whole.zip");
  // A zip file ends with its end-of-central-directory record, at least 22 bytes long. Cutting off
  // 10 bytes breaks that record, so the metadata cannot be read although the entry data is still
  // there.
  WriteFile(mods / "truncated.zip", whole.substr(0, whole.size() - 10));

  // A line break, bytes that are not UTF-8, and a name of 251 + 4 = 255 bytes, the usual limit for
  // one name. Adding ".partial" to the last would need 263 bytes, so its copy depends on the
  // shorter temporary name.
  const std::vector<std::string> odd = {"line\nbreak.zip", "bad\xff\xfe.zip",
                                        std::string(251, 'n') + ".zip"};
  ModFileManager manager;
  for (const std::string& name : odd) {
    WriteFile(tmp / "src" / name, "bytes of " + name);
    auto installed =
        manager.Install(base::Context::Background(),
                        (tmp / "src" / name).string(), (tmp / "inst").string());
    ASSERT_TRUE(installed) << installed.error().Text();
    EXPECT_EQ(installed->path, (mods / name).string());
  }
  auto scanned = manager.Scan((tmp / "inst").string());
  ASSERT_TRUE(scanned) << scanned.error().Text();
  std::set<std::string> names;
  for (const mods::DiscoveredMod& m : *scanned) {
    names.insert(m.file_name);
    if (m.file_name.ends_with("huge.zip") || m.file_name == "utf16.zip" ||
        m.file_name == "truncated.zip") {
      EXPECT_EQ(m.version, "unknown") << m.file_name;
      EXPECT_EQ(m.mod_id, "") << m.file_name;
    }
  }
  EXPECT_FALSE(names.contains("x.zip")) << "a link is no mod file";
  for (const std::string& name : odd) EXPECT_TRUE(names.contains(name));
  EXPECT_TRUE(names.contains("escape.zip"));

  // A "Mods" that is a link leads nowhere: nothing lands outside.
  testsupport::TempDir other;
  // The target is a real, empty folder, so a followed link would leave a file in it that the last
  // check finds.
  fs::create_directories(other / "target");
  fs::create_directories(other / "inst");
  fs::create_directory_symlink(other / "target", other / "inst" / "Mods");
  auto linked = manager.Install(base::Context::Background(),
                                (tmp / "src" / odd[0]).string(),
                                (other / "inst").string());
  EXPECT_FALSE(linked);
  EXPECT_TRUE(fs::is_empty(other / "target"));
}

TEST(ModFileManagerTest, InstallRefusesWhatIsNoModFile) {
  testsupport::TempDir tmp;
  const std::string inst = (tmp / "inst").string();
  fs::create_directories(tmp / "src" / "pack.zip");
  MakeFifo(tmp / "src" / "f.zip");
  WriteFile(tmp / "src" / "a.rar", "rar");
  WriteFile(tmp / "src" / "noext", "?");
  WriteFile(tmp / "src" / "taken.zip", "new");
  WriteFile(tmp / "inst" / "Mods" / "taken.zip", "old");
  // A Unix socket cannot even be opened.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (tmp / "src" / "s.zip").string();
  // sun_path is short, about a hundred bytes. The copy stops one byte early and the struct starts
  // zeroed, so the path stays NUL-terminated; a temporary folder with a very long path would cut
  // the name and bind elsewhere.
  std::strncpy(address.sun_path, socket_path.c_str(),
               sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  // The first two sources fail on their extension, which is empty for "noext", so that message
  // ends in a blank. The next three have a valid extension and fail on the kind of file.
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {"a.rar", "unsupported mod file extension: .rar"},
      {"noext", "unsupported mod file extension: "},
      {"pack.zip", "mod source must be a file"},
      {"f.zip", "mod source must be a file"},
      {"s.zip", "mod source must be a file"},
      {"taken.zip", "mod file already exists"},
  };
  ModFileManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto installed = manager.Install(base::Context::Background(),
                                     (tmp / "src" / c.source).string(), inst);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().Text(), c.error);
  }
  ::close(sock);
  // The text was compared above; this checks the error's identity, which callers can test without
  // relying on wording.
  EXPECT_TRUE(base::Is(manager
                           .Install(base::Context::Background(),
                                    (tmp / "src" / "taken.zip").string(), inst)
                           .error(),
                       mods::kErrModFileExists));
  EXPECT_EQ(testsupport::ReadFile(tmp / "inst" / "Mods" / "taken.zip"), "old");
  auto missing = manager.Install(base::Context::Background(),
                                 (tmp / "src" / "gone.zip").string(), inst);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), base::kErrNotExist));
  // No refusal left a temporary file behind. "ModsDisabled/" is absent too, so Install does not
  // create the full layout.
  EXPECT_EQ(Tree(tmp / "inst"),
            (std::set<std::string>{"Mods/", "Mods/taken.zip"}));
}

TEST(ModFileManagerTest, InstallCopiesBesideTheDisabledTwinAndCleansUp) {
  testsupport::TempDir tmp;
  const std::string inst = (tmp / "inst").string();
  const std::string big(100 * 1024, 'b');
  WriteFile(tmp / "src" / "oak.zip", big);
  WriteFile(tmp / "inst" / "ModsDisabled" / "oak.zip", "disabled twin");
  ModFileManager manager;

  auto [cancelled, cancel] =
      base::Context::WithCancel(base::Context::Background());
  // Cancelling before the call makes the outcome independent of how fast the copy runs.
  cancel();
  auto stopped =
      manager.Install(cancelled, (tmp / "src" / "oak.zip").string(), inst);
  ASSERT_FALSE(stopped);
  // "Mods/" is there although nothing was installed: the folder is created even when the copy does
  // not complete.
  EXPECT_EQ(Tree(tmp / "inst"), (std::set<std::string>{"Mods/", "ModsDisabled/",
                                                       "ModsDisabled/oak.zip"}))
      << "no target, no .partial";

  // The same name installs now, so the cancelled attempt did not leave it taken.
  auto installed = manager.Install(base::Context::Background(),
                                   (tmp / "src" / "oak.zip").string(), inst);
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->size_bytes, static_cast<int64_t>(big.size()));
  EXPECT_EQ(testsupport::ReadFile(tmp / "inst" / "Mods" / "oak.zip"), big);
  EXPECT_EQ(ModeOf(tmp / "inst" / "Mods" / "oak.zip") & 0777, 0644u);
  // A file of the same name in the other folder is no clash for Install, and it is not touched.
  EXPECT_EQ(testsupport::ReadFile(tmp / "inst" / "ModsDisabled" / "oak.zip"),
            "disabled twin");
}

TEST(ModFileManagerTest, ReplacingPutsTheOldFileBackOnAClash) {
  testsupport::TempDir tmp;
  const std::string inst = (tmp / "inst").string();
  WriteFile(tmp / "src" / "oak-1.1.zip", "1.1");
  WriteFile(tmp / "inst" / "ModsDisabled" / "oak-1.0.zip", "1.0");
  WriteFile(tmp / "inst" / "Mods" / "oak-1.1.zip", "someone else's");
  ModFileManager manager;
  const std::string old_path = inst + "/ModsDisabled/oak-1.0.zip";
  // The replaced file is in "ModsDisabled" while the new one goes to "Mods", where another file
  // holds its name.
  auto clash = manager.InstallOrReplace(base::Context::Background(),
                                        (tmp / "src" / "oak-1.1.zip").string(),
                                        inst, old_path);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().Text(), "mod file already exists");
  // Full equality also proves that neither ".kestrune-new" nor ".kestrune-backup" files remain.
  EXPECT_EQ(Tree(tmp / "inst"),
            (std::set<std::string>{"Mods/", "Mods/oak-1.1.zip", "ModsDisabled/",
                                   "ModsDisabled/oak-1.0.zip"}));
  EXPECT_EQ(testsupport::ReadFile(old_path), "1.0");

  // With the blocking file gone the identical call succeeds, so the failure left nothing in its
  // way.
  fs::remove(tmp / "inst" / "Mods" / "oak-1.1.zip");
  auto replaced = manager.InstallOrReplace(
      base::Context::Background(), (tmp / "src" / "oak-1.1.zip").string(), inst,
      old_path);
  ASSERT_TRUE(replaced) << replaced.error().Text();
  // Replacing a disabled mod yields an enabled one, because the new copy lands in "Mods".
  EXPECT_EQ(replaced->path, inst + "/Mods/oak-1.1.zip");
  EXPECT_EQ(
      Tree(tmp / "inst"),
      (std::set<std::string>{"Mods/", "Mods/oak-1.1.zip", "ModsDisabled/"}));

  // A stored path outside the mod folders is never replaced: a plain
  // install.
  WriteFile(tmp / "canary.zip", "canary");
  WriteFile(tmp / "src" / "oak-1.2.zip", "1.2");
  auto outside = manager.InstallOrReplace(
      base::Context::Background(), (tmp / "src" / "oak-1.2.zip").string(), inst,
      (tmp / "canary.zip").string());
  ASSERT_TRUE(outside) << outside.error().Text();
  EXPECT_EQ(testsupport::ReadFile(tmp / "canary.zip"), "canary");
  // The plain install adds oak-1.2.zip and does not go looking for an older version to replace.
  EXPECT_TRUE(fs::exists(tmp / "inst" / "Mods" / "oak-1.1.zip"));
}

TEST(ModFileManagerTest, MovesAndRemovalsStayInsideTheModFolders) {
  testsupport::TempDir tmp;
  const std::string inst = (tmp / "inst").string();
  WriteFile(tmp / "inst" / "Mods" / "oak.zip", "enabled");
  WriteFile(tmp / "inst" / "ModsDisabled" / "twin.zip", "disabled twin");
  WriteFile(tmp / "inst" / "Mods" / "twin.zip", "enabled twin");
  WriteFile(tmp / "canary.zip", "canary");
  ModFileManager manager;

  const std::string oak = inst + "/Mods/oak.zip";
  // A file already in the wanted folder is a success that returns the same path.
  auto same = manager.SetEnabled(oak, inst, true);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, oak);
  auto off = manager.SetEnabled(oak, inst, false);
  ASSERT_TRUE(off) << off.error().Text();
  EXPECT_EQ(*off, inst + "/ModsDisabled/oak.zip");
  EXPECT_EQ(testsupport::ReadFile(*off), "enabled");

  // Both folders hold twin.zip, so the move would have to overwrite one; it fails and both keep
  // their content.
  auto twin = manager.SetEnabled(inst + "/Mods/twin.zip", inst, false);
  ASSERT_FALSE(twin);
  EXPECT_TRUE(base::Is(twin.error(), mods::kErrModFileExists));
  EXPECT_EQ(testsupport::ReadFile(tmp / "inst" / "Mods" / "twin.zip"),
            "enabled twin");
  EXPECT_EQ(testsupport::ReadFile(tmp / "inst" / "ModsDisabled" / "twin.zip"),
            "disabled twin");

  // A path beside the instance, one that starts in "Mods" but climbs out through "..", and one
  // directly in the instance folder. The second shows that comparing path prefixes would not be
  // enough.
  for (const std::string& outside :
       {(tmp / "canary.zip").string(), inst + "/Mods/../../canary.zip",
        inst + "/canary.zip"}) {
    auto moved = manager.SetEnabled(outside, inst, true);
    ASSERT_FALSE(moved) << outside;
    EXPECT_EQ(moved.error().Text(),
              "mod file is outside the instance's mod folders");
    // Unlike SetEnabled, Remove reports success for these paths, so its success does not mean that
    // a file was deleted.
    EXPECT_TRUE(manager.Remove(outside, inst)) << outside;
  }
  EXPECT_EQ(testsupport::ReadFile(tmp / "canary.zip"), "canary");

  fs::create_directories(tmp / "inst" / "Mods" / "folder.zip");
  EXPECT_TRUE(manager.Remove(inst + "/Mods/folder.zip", inst));
  EXPECT_TRUE(fs::exists(tmp / "inst" / "Mods" / "folder.zip"));
  EXPECT_TRUE(manager.Remove(*off, inst));
  // Removing a missing file succeeds, so a removal can be repeated.
  EXPECT_TRUE(manager.Remove(*off, inst)) << "already gone";
  EXPECT_FALSE(fs::exists(*off));
}

TEST(ModFileManagerTest, PermissionFailuresKeepTheirErrno) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "secret.zip", "root only");
  ::chmod((tmp / "secret.zip").c_str(), 0600);
  // The modes set here and below let any user reach and write the instance, which leaves the
  // unreadable source, mode 0600, as the only cause of failure.
  fs::create_directories(tmp / "inst");
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod((tmp / "inst").c_str(), 0777);
  const std::string source = (tmp / "secret.zip").string();
  const std::string inst = (tmp / "inst").string();
  // The number tells the outcomes apart: 0 for the expected EACCES, 1 for an install that went
  // through, 2 for any other error.
  int code = testsupport::RunUnprivileged([&] {
    auto installed =
        ModFileManager().Install(base::Context::Background(), source, inst);
    if (installed) return 1;
    return confinedfs::ErrnoOf(installed.error()) == EACCES ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kestrune::platform::filesystem
