#include "internal/platform/filesystem/archive_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/platform/filesystem/filesystem_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::filesystem {
namespace {

namespace fs = std::filesystem;
using testkit::TarEntry;
using testkit::ZipEntry;

constexpr char kGame[] = "#!/bin/sh\necho game\n";

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class ArchiveInstallerTest : public ::testing::Test {
 protected:
  // A data folder with a canary beside "versions" and another version.
  void SetUp() override {
    WriteFile(dir_ / "data/canary", "canary");
    WriteFile(dir_ / "data/versions/other/vintagestory", "other");
  }
  std::string Target() const { return (dir_ / "data/versions/1.0").string(); }
  std::string Source(const std::string& name) const {
    return (dir_ / name).string();
  }

  base::Result<versions::InstalledFiles> Install(
      const std::string& source, const std::string& relative = "",
      const std::string& sha = "") {
    progress_.clear();
    return installer_.Install(ctx_, source, Target(), relative, sha,
                              [this](int64_t done, int64_t total) {
                                progress_.emplace_back(done, total);
                              });
  }

  // Nothing written outside the target, no staging folder left.
  void ExpectNothingLeft() {
    EXPECT_FALSE(fs::exists(Target() + ".partial"));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "data/canary"), "canary");
    EXPECT_EQ(testsupport::ReadFile(dir_ / "data/versions/other/vintagestory"),
              "other");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists(dir_ / "data/x"));
  }

  testsupport::TempDir dir_;
  base::Context ctx_;
  ArchiveInstaller installer_;
  std::vector<std::pair<int64_t, int64_t>> progress_;
};

TEST_F(ArchiveInstallerTest, InstallsEveryKindOfSource) {
  const std::string tar = testkit::Tar({
      {.name = "game/", .type = '5', .mode = 0755},
      {.name = "game/vintagestory", .data = kGame, .mode = 0644},
      {.name = "game/assets/a.json", .data = "{}"},
  });
  ASSERT_TRUE(testkit::WriteGzip(Source("game.tar.gz"), tar));
  ASSERT_TRUE(testkit::WriteGzip(Source("game.TGZ"), tar));
  ASSERT_TRUE(testkit::WriteZip(
      Source("game.zip"),
      {{.name = "game\\assets\\a.json", .data = "{}", .unix = false, .mode = 0x20},
       {.name = "game\\Vintagestory.exe", .data = kGame, .unix = false, .mode = 0x20}}));
  WriteFile(dir_ / "folder.zip/game/vintagestory", kGame);
  WriteFile(dir_ / "folder.zip/game/assets/a.json", "{}");

  struct Case {
    std::string source;
    std::string executable;
  };
  for (const Case& c : std::vector<Case>{
           {"game.tar.gz", "game/vintagestory"},
           {"game.TGZ", "game/vintagestory"},
           {"game.zip", "game/Vintagestory.exe"},
           {"folder.zip", "game/vintagestory"}}) {
    SCOPED_TRACE(c.source);
    auto installed = Install(Source(c.source));
    ASSERT_TRUE(installed) << installed.error().Text();
    EXPECT_EQ(installed->executable_path, Target() + "/" + c.executable);
    EXPECT_EQ(installed->size_bytes,
              static_cast<int64_t>(std::string(kGame).size() + 2));
    EXPECT_EQ(ModeOf(installed->executable_path) & 0111, 0111);
    EXPECT_EQ(testsupport::ReadFile(Target() + "/game/assets/a.json"), "{}");
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back().first, progress_.back().second);
    ExpectNothingLeft();
  }
}

TEST_F(ArchiveInstallerTest, ReplacesAnExistingTargetCompletely) {
  WriteFile(Target() + "/stale.txt", "old");
  ASSERT_TRUE(testkit::WriteGzip(
      Source("g.tar.gz"), testkit::Tar({{.name = "vintagestory", .data = kGame}})));
  ASSERT_TRUE(Install(Source("g.tar.gz")));
  EXPECT_FALSE(fs::exists(Target() + "/stale.txt"));
  EXPECT_TRUE(fs::exists(Target() + "/vintagestory"));
}

TEST_F(ArchiveInstallerTest, RefusesHostileArchives) {
  const std::string game = testkit::TarBlocks({.name = "vintagestory", .data = kGame});
  std::string cut = testkit::Tar({{.name = "vintagestory", .data = std::string(4000, 'x')}});
  cut.resize(2048);
  struct Case {
    std::string name;
    std::string file;
    std::string tar;  // gzip-compressed into `file` when not empty
    std::vector<ZipEntry> zip;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"zip parent", "a.zip", "", {{.name = "../x", .data = "x"}},
       "unsafe archive path: ../x"},
      {"zip climb", "a.zip", "", {{.name = "a/../../x", .data = "x"}},
       "unsafe archive path: a/../../x"},
      {"zip backslash", "a.zip", "",
       {{.name = "..\\..\\x", .data = "x", .unix = false, .mode = 0x20}},
       "unsafe archive path: ..\\..\\x"},
      {"zip symlink", "a.zip", "",
       {{.name = "vintagestory", .data = "/etc/passwd", .mode = 0120777}},
       "symbolic links are not allowed in archives: vintagestory"},
      {"tar parent", "a.tar.gz", game + testkit::Tar({{.name = "../x", .data = "x"}}), {},
       "unsafe archive path: ../x"},
      {"tar symlink", "a.tar.gz",
       game + testkit::Tar({{.name = "link", .type = '2', .link = "/etc"}}), {},
       "links are not allowed in archives: link"},
      {"tar hard link", "a.tar.gz",
       game + testkit::Tar({{.name = "hard", .type = '1', .link = "/etc/passwd"}}), {},
       "links are not allowed in archives: hard"},
      {"tar fifo", "a.tar.gz", game + testkit::Tar({{.name = "fifo", .type = '6'}}), {},
       "unsupported archive entry type for fifo"},
      {"tar device", "a.tar.gz", game + testkit::Tar({{.name = "dev", .type = '3'}}), {},
       "unsupported archive entry type for dev"},
      {"tar contiguous", "a.tar.gz",
       game + testkit::Tar({{.name = "big", .type = '7', .data = "x"}}), {},
       "unsupported archive entry type for big"},
      {"pax global header", "a.tgz",
       testkit::TarBlocks({.name = "pax_global_header", .type = 'g',
                           .data = testkit::PaxRecord("comment", "x")}) +
           game + testkit::Tar({}),
       {}, "unsupported archive entry type for pax_global_header"},
      {"cut tar", "a.tar.gz", cut, {}, "invalid tar archive: unexpected EOF"},
      {"not gzip", "plain.tar.gz", "", {}, "invalid gzip archive: gzip: invalid header"},
      {"not an archive", "game.rar", "", {},
       "unsupported game archive \"game.rar\"; use .zip, .tar.gz, .tgz, or a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Source(c.file);
    if (!c.zip.empty()) {
      ASSERT_TRUE(testkit::WriteZip(path, c.zip));
    } else if (!c.tar.empty()) {
      ASSERT_TRUE(testkit::WriteGzip(path, c.tar));
    } else {
      WriteFile(path, testkit::Tar({{.name = "vintagestory", .data = kGame}}));
    }
    auto installed = Install(path);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().Text(), c.error);
    EXPECT_FALSE(fs::exists(Target()));
    ExpectNothingLeft();
  }
}

TEST_F(ArchiveInstallerTest, ACutGzipFileIsAnInvalidTarArchive) {
  const std::string path = Source("a.tar.gz");
  ASSERT_TRUE(testkit::WriteGzip(
      path, testkit::Tar({{.name = "vintagestory", .data = kGame},
                          {.name = "data", .data = std::string(40000, 'x')}})));
  fs::resize_file(path, fs::file_size(path) / 2);
  auto installed = Install(path);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().Text().starts_with("invalid tar archive: "))
      << installed.error().Text();
  EXPECT_FALSE(fs::exists(Target()));
  ExpectNothingLeft();
}

TEST_F(ArchiveInstallerTest, AnAbsoluteEntryNameLandsUnderTheTarget) {
  ASSERT_TRUE(testkit::WriteZip(Source("a.zip"),
                                {{.name = "/abs/vintagestory", .data = kGame}}));
  auto installed = Install(Source("a.zip"));
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->executable_path, Target() + "/abs/vintagestory");
}

TEST_F(ArchiveInstallerTest, AppliesPaxAndGnuLongNames) {
  const std::string long_dir(120, 'd');
  const std::string tar =
      testkit::TarBlocks({.name = "././@LongLink", .type = 'L',
                          .data = long_dir + "/vintagestory"}) +
      testkit::TarBlocks({.name = "truncated", .data = kGame}) +
      testkit::TarBlocks({.name = "PaxHeaders/x", .type = 'x',
                          .data = testkit::PaxRecord("path", "pax/named.txt")}) +
      testkit::Tar({{.name = "ignored", .data = "pax"}});
  ASSERT_TRUE(testkit::WriteGzip(Source("a.tar.gz"), tar));
  auto installed = Install(Source("a.tar.gz"));
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->executable_path, Target() + "/" + long_dir + "/vintagestory");
  EXPECT_EQ(testsupport::ReadFile(Target() + "/pax/named.txt"), "pax");
  EXPECT_FALSE(fs::exists(Target() + "/ignored"));
}

TEST_F(ArchiveInstallerTest, EntryPermissions) {
  ASSERT_TRUE(testkit::WriteZip(
      Source("a.zip"),
      {{.name = "vintagestory", .data = kGame, .mode = 0100000},
       {.name = "readonly.txt", .data = "r", .unix = false, .mode = 0x01},
       {.name = "script.sh", .data = "s", .mode = 0100750}}));
  ASSERT_TRUE(Install(Source("a.zip")));
  EXPECT_EQ(ModeOf(Target() + "/vintagestory"), 0755);  // 0644, then made executable
  EXPECT_EQ(ModeOf(Target() + "/readonly.txt"), 0444);
  EXPECT_EQ(ModeOf(Target() + "/script.sh"), 0750);
}

TEST_F(ArchiveInstallerTest, FolderSourcesRefuseLinksAndSpecialFiles) {
  WriteFile(dir_ / "src/vintagestory", kGame);
  ASSERT_EQ(::mkfifo((dir_ / "src/pipe").c_str(), 0644), 0);
  auto installed = Install(Source("src"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Text(),
            "special files are not allowed: " + Source("src/pipe"));
  ExpectNothingLeft();

  fs::remove(dir_ / "src/pipe");
  fs::create_symlink("/etc", dir_ / "src/link");
  installed = Install(Source("src"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Text(),
            "symbolic links are not allowed: " + Source("src/link"));
  ExpectNothingLeft();
}

TEST_F(ArchiveInstallerTest, ChecksBeforeUnpacking) {
  const std::string source = Source("g.tar.gz");
  ASSERT_TRUE(testkit::WriteGzip(
      source, testkit::Tar({{.name = "vintagestory", .data = kGame}})));
  auto digest = FileSha256(ctx_, source);
  ASSERT_TRUE(digest);
  const std::string wrong(64, '0');
  auto installed = Install(source, "", wrong);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Text(),
            "checksum mismatch: expected " + wrong + ", got " + *digest);
  EXPECT_FALSE(fs::exists(Target()));

  std::string upper = *digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(Install(source, "", upper));
}

TEST_F(ArchiveInstallerTest, FindsTheExecutable) {
  const fs::path root = dir_ / "found";
  WriteFile(root / "Vintagestory.exe", "root");
  WriteFile(root / "Game/vintagestory.exe", "game");
  auto found = installer_.FindExecutable(root.string(), "");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (root / "Game/vintagestory.exe").string());

  fs::rename(root / "Game", root / "mods");
  found = installer_.FindExecutable(root.string(), "");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (root / "Vintagestory.exe").string());

  struct Case {
    std::string relative;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {".", "executable path escapes the installation directory"},
           {"../elsewhere", "executable path escapes the installation directory"},
           {"mods", "executable not found: mods"},
           {"missing", "executable not found: missing"}}) {
    found = installer_.FindExecutable(root.string(), c.relative);
    ASSERT_FALSE(found) << c.relative;
    EXPECT_EQ(found.error().Text(), c.error);
  }
  EXPECT_EQ(installer_.FindExecutable(root.string(), "mods/vintagestory.exe"),
            (root / "mods/vintagestory.exe").string());
  EXPECT_EQ(installer_.FindExecutable((dir_ / "none").string(), "").error().Text().rfind("lstat", 0), 0u);
}

TEST_F(ArchiveInstallerTest, CancellationStopsBetweenEntries) {
  ASSERT_TRUE(testkit::WriteGzip(
      Source("g.tar.gz"), testkit::Tar({{.name = "vintagestory", .data = kGame}})));
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  cancel();
  auto installed = installer_.Install(ctx, Source("g.tar.gz"), Target(), "", "", {});
  ASSERT_FALSE(installed);
  EXPECT_TRUE(base::IsCancellation(installed.error()));
  ExpectNothingLeft();
}

}  // namespace
}  // namespace kestrune::platform::filesystem
