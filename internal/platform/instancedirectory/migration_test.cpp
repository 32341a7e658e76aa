/*
 * Checks discovery, inspection, version detection, target validation and copying of an existing
 * game data folder against a real temporary tree. The fixture builds that tree afresh for each
 * test, with entries that should be counted beside near misses that should not. The first test
 * runs the calls in the order an import needs: discover, inspect, copy, with the copy's totals
 * compared to the inspected ones. The later tests write logs or targets of their own, or change a
 * source file from inside the copy.
 */
#include "internal/platform/instancedirectory/migration.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "internal/platform/filesystem/client_settings.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::instancedirectory {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Sets the modification time, seconds since the epoch.
void Age(const fs::path& path, int64_t seconds) {
  // The first entry is the access time and the second the modification time; utimensat takes both,
  // so they are set alike.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Keeps an environment variable changed for one test.
class ScopedEnv {
 public:
  // The name is kept as a pointer, so it must outlive the object; the string literals used here
  // do. The old value is copied before the variable changes, because setenv may invalidate what
  // getenv returned.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left as an empty string. Two of these in
  // one scope are undone in reverse order.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MigrationStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Worlds come as a file, a folder and a file under the second folder name, SaveGame, which
    // gives the expected count of 3. The dot folder .backup must not raise it.
    WriteFile(data() / "Saves/a.vcdbs", "world a");
    WriteFile(data() / "Saves/b/region", "world b");
    WriteFile(data() / "Saves/.backup/x", "hidden");
    WriteFile(data() / "SaveGame/c.vcdbs", "world c");
    // A.ZIP, b.cs and c.dll make up the expected mod count of 3. The upper-case extension has to
    // match, while d.zip.bak shows that ".zip" inside a name is not enough.
    for (const char* mod :
         {"A.ZIP", "b.cs", "c.dll", "readme.txt", "d.zip.bak"}) {
      WriteFile(data() / "Mods" / mod, mod);
    }
    WriteFile(data() / "ModConfig/a.json", "{}");
    WriteFile(data() / "clientsettings.json",
              R"({"stringsettings": {"sessionkey": "s", "lang": "en"}})");
    // The link has a mod's extension, yet it must be reported and skipped, not counted as a fourth
    // mod or followed out of the tree.
    fs::create_symlink("/etc/hostname", data() / "Mods/link.zip");
    WriteFile(data() / "Cache/big", std::string(1000, 'c'));
    WriteFile(data() / ".kestrune-instance", "x");
    // Three logs that agree on one version are what the "high" confidence below rests on. Their
    // times are 1000, 1001 and 1002, so client-2 is the newest.
    for (int i = 0; i < 3; ++i) {
      fs::path log = data() / "Logs" / ("client-" + std::to_string(i) + ".log");
      WriteFile(log, "12:00 [Notification] Game Version: v1.20.4 (Stable)\n");
      Age(log, 1000 + i);
    }
  }

  fs::path data() const { return tmp_ / "config/VintagestoryData"; }

  testsupport::TempDir tmp_;
  MigrationStorage storage_{filesystem::SanitizeClientSettings};
};

TEST_F(MigrationStorageTest, TheStockFolderIsFoundAndInspected) {
  // The blanks around the path have to be trimmed, or it would not count as absolute and discovery
  // would fall back to the home folder.
  ScopedEnv config("XDG_CONFIG_HOME", " " + (tmp_ / "config").string() + " ");
  ASSERT_EQ(storage_.Discover(), std::vector<std::string>{data().string()});
  auto candidate = storage_.Inspect(data().string());
  ASSERT_TRUE(candidate) << candidate.error().Text();
  EXPECT_EQ(candidate->world_count, 3);
  EXPECT_EQ(candidate->mod_count, 3);
  EXPECT_TRUE(candidate->has_client_settings);
  EXPECT_TRUE(candidate->has_mod_config);
  EXPECT_EQ(candidate->detected_game_version, "1.20.4");
  EXPECT_EQ(candidate->version_confidence, "high");
  EXPECT_EQ(candidate->warnings,
            (std::vector<std::string>{
                "Close Vintage Story before importing this data",
                "Symbolic link will be skipped: Mods/link.zip"}));

  fs::create_directories(tmp_ / "new");
  instances::MigrationCopyResult copied;
  std::vector<int64_t> files_seen;
  ASSERT_TRUE(storage_.Copy(
      base::Context::Background(), data().string(), (tmp_ / "new").string(),
      [&](const instances::MigrationCopyProgress& p) {
        files_seen.push_back(p.files);
      },
      copied));
  EXPECT_EQ(copied.files, candidate->total_files);
  // The settings count with their source size when inspected and with
  // their sanitised size when copied.
  EXPECT_EQ(
      copied.bytes -
          static_cast<int64_t>(fs::file_size(tmp_ / "new/clientsettings.json")),
      candidate->total_bytes -
          static_cast<int64_t>(fs::file_size(data() / "clientsettings.json")));
  // One progress call per copied file is required; the values passed are collected but not
  // compared.
  EXPECT_EQ(static_cast<int64_t>(files_seen.size()), copied.files);
  EXPECT_EQ(copied.warnings,
            std::vector<std::string>{"Skipped symbolic link: Mods/link.zip"});
  EXPECT_FALSE(fs::exists(tmp_ / "new/Cache"));
  EXPECT_FALSE(fs::exists(tmp_ / "new/Logs"));
  EXPECT_FALSE(fs::exists(tmp_ / "new/.kestrune-instance"));
  // The session key is gone and the rest is written out again with two-space indentation, so the
  // copy went through the sanitiser given to the fixture's storage_.
  EXPECT_EQ(ReadFile(tmp_ / "new/clientsettings.json"),
            "{\n  \"stringsettings\": {\n    \"lang\": \"en\"\n  }\n}\n");
}

TEST_F(MigrationStorageTest, DiscoveryNeedsAnAbsoluteConfigFolderOrAHome) {
  {
    // A relative XDG_CONFIG_HOME is ignored in favour of .config under HOME. The expected path is
    // returned although the test does not create it.
    ScopedEnv config("XDG_CONFIG_HOME", "relative");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(storage_.Discover(),
              std::vector<std::string>{"/home/u/.config/VintagestoryData"});
  }
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_TRUE(storage_.Discover().empty());
}

TEST_F(MigrationStorageTest, VersionDetectionWeighsTheNewestLogs) {
  fs::path logs = tmp_ / "logs";
  // Writes a log and then dates it; the order matters, since writing would reset the time.
  auto log = [&](const std::string& name, const std::string& text, int64_t t) {
    WriteFile(logs / name, text);
    Age(logs / name, t);
  };
  // The times, not the order of writing, rank the logs: 300, 200, 100, then 50. The two newest
  // name different versions that are expected to weigh the same, so the newest decides, with
  // reduced confidence.
  log("newest",
      "Game Version: 1.20.4\n" + std::string(60, 'x') +
          "\nvintage story 1.20.4 again",
      300);
  log("next", "Vintage Story v1.19.8-rc.1\nGame Version: 1.19.8", 200);
  log("oldest-not-sampled", "", 50);
  log("third", "nothing here", 100);
  DetectedVersion tie = DetectGameVersion(logs.string());
  EXPECT_EQ(tie.version, "1.20.4") << "a tie goes to the version seen first";
  EXPECT_EQ(tie.confidence, "medium");

  fs::remove_all(logs);
  // With 512 KiB of filler on both sides, the version in "middle" lies out of reach of the
  // detection, which therefore answers an empty version. In "end" it follows 1 MiB of filler as
  // the last line and is found, so the tail of a large log has to be read.
  std::string filler(512 * 1024, 'x');
  log("middle", filler + "\nGame Version: 1.18.0\n" + filler, 10);
  EXPECT_EQ(DetectGameVersion(logs.string()).version, "");
  log("end", filler + filler + "\nGame Version: 1.18.0", 20);
  DetectedVersion end = DetectGameVersion(logs.string());
  EXPECT_EQ(end.version, "1.18.0");
  EXPECT_EQ(end.confidence, "medium");
  EXPECT_EQ(DetectGameVersion((tmp_ / "missing").string()).version, "");
}

TEST_F(MigrationStorageTest, TargetsThatMeetTheSourceAreRefused) {
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directory_symlink(data() / "Saves", tmp_ / "linked");
  // In turn: the source itself, a folder in it, its parent, a path that enters it through a link,
  // and its name in other letter case reached through "..". The last two fail only if links are
  // resolved and case is ignored.
  for (const fs::path& target :
       {data(), data() / "instances", tmp_ / "config",
        tmp_ / "linked/instances",
        fs::path(data().string() + "/../VINTAGESTORYDATA")}) {
    auto valid = storage_.ValidateTarget(data().string(), target.string());
    ASSERT_FALSE(valid) << target;
    EXPECT_EQ(valid.error().Text(), "source and import destination overlap");
  }
  EXPECT_TRUE(storage_.ValidateTarget(data().string(),
                                      (tmp_ / "elsewhere/instances").string()));
}

TEST_F(MigrationStorageTest, AFileThatGrowsWhileCopiedFailsTheCopy) {
  WriteFile(data() / "Saves/big", std::string(3 * 32768, 'b'));
  bool grown = false;
  // The hook runs during the copy and acts once, as soon as the target file exists. The temporary
  // stream is closed at the end of its statement, so the source has grown from 98304 to 98308
  // bytes before the copy goes on.
  MigrationStorage growing(filesystem::SanitizeClientSettings, [&] {
    if (grown || !fs::exists(tmp_ / "new/Saves/big")) return;
    grown = true;
    std::ofstream(data() / "Saves/big", std::ios::app) << "more";
  });
  fs::create_directories(tmp_ / "new");
  instances::MigrationCopyResult copied;
  auto status = growing.Copy(base::Context::Background(), data().string(),
                             (tmp_ / "new").string(), {}, copied);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "source file changed during import");
}

}  // namespace
}  // namespace kestrune::platform::instancedirectory
