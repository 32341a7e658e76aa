/*
 * Exercises CoverFiles and CloneFiles against real folders on disk and compares exact error texts,
 * file modes and resulting trees. The cover tests plant good and bad sources, import them one
 * after another into a single folder and then look at what was left there. The clone tests share a
 * fixture whose source holds the skipped names both at the top and below "deep", so a rule for the
 * top folder can be told from one for any depth. Expected settings text comes from the real
 * sanitiser, so a change to its output format shows up here too.
 */
#include "internal/platform/instancedirectory/copies.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "internal/platform/filesystem/client_settings.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::instancedirectory {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A PNG whose header decodes, padded to `size` bytes.
std::string Png(size_t size) {
  // The lengths are passed explicitly because the later pieces hold zero bytes, at which a plain
  // literal would end. The pieces add up to 8 + 8 + 13 + 4 = 33 bytes, so `size` must be at least
  // 33 or the resize cuts into the header.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  png += std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13);
  png += std::string("\0\0\0\0", 4);  // the checksum is not checked
  png.resize(size, '\0');
  return png;
}

TEST(CoverFilesTest, OnlyRegularPngJpegOrGifPicturesUpTo8MiB) {
  testsupport::TempDir tmp;
  fs::create_directories(tmp / "inst");
  // 8388608 is 8 * 1024 * 1024, exactly kCoverLimit, and the next file is one byte more, so the
  // pair pins the limit as inclusive.
  WriteFile(tmp / "exact.png", Png(8388608));
  WriteFile(tmp / "over.png", Png(8388609));
  WriteFile(tmp / "image.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
  WriteFile(tmp / "image.bmp", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0");
  // The signature is right but what follows is not a header, so a check of the first bytes alone
  // would wrongly accept this file.
  WriteFile(tmp / "fake.png", "\x89PNG\r\n\x1a\nnot a header");
  // Nothing ever writes to this pipe, so an import that opened it in blocking mode would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo((tmp / "fifo.png").c_str(), 0600), 0);
  // The link leads to the picture that is accepted, so only its being a link can cause the
  // refusal.
  fs::create_symlink(tmp / "exact.png", tmp / "link.png");
  fs::create_directories(tmp / "folder.png");
  const std::string kRegular =
      "VALIDATION_ERROR: Cover must be a regular image no larger than 8 MiB";
  const std::string kFormat =
      "VALIDATION_ERROR: Cover must be a PNG, JPEG, or GIF image";
  struct Case {
    std::string source;
    std::string error;  // empty: accepted
  };
  CoverFiles covers;
  for (const Case& c : std::vector<Case>{
           {"exact.png", ""},
           {"over.png", kRegular},
           {"fifo.png", kRegular},
           {"link.png", kRegular},
           {"folder.png", kRegular},
           {"image.webp", kFormat},
           {"image.bmp", kFormat},
           {"fake.png", kFormat},
       }) {
    auto imported =
        covers.Import((tmp / "inst").string(), (tmp / c.source).string());
    if (c.error.empty()) {
      ASSERT_TRUE(imported) << c.source << ": " << imported.error().Text();
      EXPECT_TRUE(fs::path(*imported).filename().string().starts_with(
          ".kestrune-cover-"));
      EXPECT_EQ(ModeOf(*imported), 0600u);
      // The size of the stored cover shows that the picture arrived whole, up to the last byte the
      // limit allows.
      EXPECT_EQ(fs::file_size(*imported), 8388608u);
    } else {
      ASSERT_FALSE(imported) << c.source;
      EXPECT_EQ(imported.error().Text(), c.error) << c.source;
    }
  }
  // Counts whatever is in the folder, not just names with the cover prefix, so a partly written
  // file from a refused import would be noticed as well.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp / "inst")) {
    ++files;
  }
  EXPECT_EQ(files, 1u) << "refused pictures leave nothing behind";
}

TEST(CoverFilesTest, RemoveManagedRemovesOnlyInsideTheFolder) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "inst/.kestrune-cover-1", "old");
  WriteFile(tmp / "elsewhere.png", "keep");
  CoverFiles covers;
  // RemoveManaged reports nothing, so the disk is checked afterwards. The second path starts with
  // the folder's own path and leaves it through "..", which a plain prefix comparison would let
  // through.
  covers.RemoveManaged((tmp / "inst").string(),
                       (tmp / "elsewhere.png").string());
  covers.RemoveManaged((tmp / "inst").string(),
                       (tmp / "inst/../elsewhere.png").string());
  covers.RemoveManaged((tmp / "inst").string(),
                       (tmp / "inst/.kestrune-cover-1").string());
  EXPECT_TRUE(fs::exists(tmp / "elsewhere.png"));
  EXPECT_FALSE(fs::exists(tmp / "inst/.kestrune-cover-1"));
}

// Lists a tree as paths relative to its root, so source and clone can be compared wherever they
// lie. The trailing slash tells an empty folder from a file of the same name.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    out.insert(e.is_directory() ? rel + "/" : rel);
  }
  return out;
}

class CloneFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src() / ".kestrune-instance", "source-id");
    WriteFile(src() / "SaveGame/world.vcdbs", "world");
    WriteFile(src() / "Logs/client.log", "log");
    WriteFile(src() / "deep/Logs/kept.log", "deep log");
    WriteFile(src() / "deep/SaveGame/kept", "deep save");
    WriteFile(src() / "deep/.kestrune-instance", "deep marker");
    // The key differs from the top file's only in case and would be a candidate for scrubbing;
    // below the top the file must come through byte for byte.
    WriteFile(src() / "deep/clientsettings.json", "{\"sessionkey\": 1}");
    WriteFile(src() / "deep/x.kestrune-auth-injection", "m");
    WriteFile(src() / "clientsettings.json.kestrune-auth-injection", "m");
    // The mixed-case name checks that the top settings are found without regard to case.
    WriteFile(src() / "ClientSettings.json",
              R"({"stringSettings": {"sessionKey": "secret", "lang": "en"}})");
    WriteFile(src() / "Mods/a.zip", "mod");
    WriteFile(src() / "readonly", "ro");
    ::chmod((src() / "readonly").c_str(), 0444);
    // The clone folder already has these two when the copy starts: Mods must be merged into, and
    // Logs is the reason an empty "Logs/" appears in the expected tree although the source's Logs
    // is skipped.
    fs::create_directories(dst() / "Mods");
    fs::create_directories(dst() / "Logs");
  }
  fs::path src() const { return tmp_ / "src"; }
  fs::path dst() const { return tmp_ / "dst"; }

  testsupport::TempDir tmp_;
  CloneFiles clone_{filesystem::SanitizeClientSettings};
};

TEST_F(CloneFilesTest, CopiesAllButTheSkippedEntriesWithSanitisedSettings) {
  ASSERT_TRUE(
      clone_.Copy(base::Context::Background(), src().string(), dst().string()));
  EXPECT_EQ(Tree(dst()),
            (std::set<std::string>{
                "ClientSettings.json", "Logs/", "Mods/", "Mods/a.zip", "deep/",
                "deep/Logs/", "deep/Logs/kept.log", "deep/SaveGame/",
                "deep/SaveGame/kept", "deep/clientsettings.json", "readonly"}));
  // The session key is gone, the language stays, and the text is laid out anew by the sanitiser.
  EXPECT_EQ(ReadFile(dst() / "ClientSettings.json"),
            "{\n  \"stringSettings\": {\n    \"lang\": \"en\"\n  }\n}\n");
  EXPECT_EQ(ReadFile(dst() / "deep/clientsettings.json"),
            "{\"sessionkey\": 1}");
  EXPECT_EQ(ModeOf(dst() / "readonly"), 0444u);
  EXPECT_EQ(clone_.CopiedPath(src().string(), dst().string(),
                              (src() / "Mods/a.zip").string()),
            (dst() / "Mods/a.zip").string());
  // A path under a skipped folder has no counterpart in the clone, and neither has one outside the
  // source, so both give nullopt.
  EXPECT_EQ(clone_.CopiedPath(src().string(), dst().string(),
                              (src() / "SaveGame/world.vcdbs").string()),
            std::nullopt);
  EXPECT_EQ(clone_.CopiedPath(src().string(), dst().string(),
                              (tmp_ / "outside.png").string()),
            std::nullopt);
}

TEST_F(CloneFilesTest, LinksSpecialFilesAndOverlapsFail) {
  struct Case {
    std::string name;
    // Plants one obstacle at a time, so that the link cannot be what fails the pipe's case. An
    // ASSERT in here leaves only the lambda, not the test.
    std::function<void()> plant;
    std::string error;
  };
  std::vector<Case> cases = {
      {"link",
       [&] { fs::create_symlink("/etc/hostname", src() / "deep/link"); },
       "instance directory contains a symbolic link and cannot be cloned"},
      {"fifo",
       [&] { ASSERT_EQ(::mkfifo((src() / "deep/fifo").c_str(), 0600), 0); },
       "instance directory contains a non-regular file and cannot be cloned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    // A failed copy may leave files behind, and files are created exclusively, so the next case
    // starts with an empty clone folder.
    fs::remove_all(dst());
    fs::create_directories(dst());
    auto copied = clone_.Copy(base::Context::Background(), src().string(),
                              dst().string());
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().Text(), c.error);
    // Works only because `name` is also the file name that `plant` creates under "deep".
    fs::remove(src() / ("deep/" + c.name));
  }
  fs::create_directories(src() / "inner");
  fs::create_directory_symlink(src(), tmp_ / "lnk");
  // The pairs are the same folder, the clone inside the source, the source inside the clone, a
  // sibling differing only in case, and a path that enters the source through a link. The "SRC"
  // pair is refused even where the file system keeps it apart from "src".
  for (const auto& [from, to] : std::vector<std::pair<fs::path, fs::path>>{
           {src(), src()},
           {src(), src() / "inner"},
           {src() / "inner", src()},
           {src(), fs::path(src().string() + "/../SRC")},
           {src(), tmp_ / "lnk/sub"},  // physically inside the source
       }) {
    // The target is made first, so its absence cannot be the reason for the failure.
    fs::create_directories(to);
    auto copied =
        clone_.Copy(base::Context::Background(), from.string(), to.string());
    ASSERT_FALSE(copied) << from << " " << to;
    EXPECT_EQ(copied.error().Text(), "source and clone directories overlap");
  }
}

}  // namespace
}  // namespace kestrune::platform::instancedirectory
