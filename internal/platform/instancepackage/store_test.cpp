/*
 * Exercises Store end to end by feeding it archives with chosen faults and checking the exact
 * error text, the extracted files and what is left on disk. BuildZip turns a list of raw entries
 * into archive bytes, the fixture saves them in its temporary folder, and Store opens them from
 * there. Manifests start from one minimal valid document that a test then alters, so a refusal can
 * be traced to the alteration. The later tests run the other way: Write builds a package from a
 * source folder, and outside ZIP tools as well as Open examine the result.
 */
#include "internal/platform/instancepackage/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/json.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/instancepackage/manifest.hpp"
#include "internal/platform/instancepackage/names.hpp"
#include "internal/platform/instancepackage/package_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::instancepackage {
namespace {

namespace fs = std::filesystem;
using testkit::BuildZip;
using testkit::RawEntry;

// Parses JSON and drops "secret": enough to see that sanitising ran.
base::Result<std::string> FakeSanitize(std::string_view content) {
  // Malformed JSON leaves here as an error, which the broken settings package below turns into a
  // refused extraction.
  KST_ASSIGN(base::json::Json doc, base::json::Parse(content));
  doc.erase("secret");
  return base::json::Dump(doc);
}

// Holds just enough for Open to accept a package: a supported schema version, a name and a game
// version. Tests that expect success build on it, so a newly required manifest field has to be
// added here too.
base::json::Json BaseManifest() {
  return {{"schemaVersion", 3},
          {"name", "Imported"},
          {"gameVersion", {{"id", "1.20.4"}, {"name", "1.20.4"}}}};
}

RawEntry ManifestEntry(const base::json::Json& doc = BaseManifest()) {
  return {"manifest.json", base::json::Dump(doc)};
}

// Only the manifest's list is filled in. The caller must add a matching "configs/" entry for each
// item, or Open refuses the package; the "missing config" case leaves it out on purpose.
base::json::Json WithConfigs(std::vector<std::string> items) {
  base::json::Json doc = BaseManifest();
  doc["configFiles"] = items;
  return doc;
}

// Declares one enabled mod that should travel inside the archive. As with configs, the "mods/"
// entry itself is up to the caller.
base::json::Json WithEmbedded(std::string file_name) {
  base::json::Json doc = BaseManifest();
  doc["mods"] = {{{"name", "M"},
                  {"fileName", file_name},
                  {"source", "embedded"},
                  {"enabled", true}}};
  return doc;
}

std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  // Links to folders are listed but not entered, since the iterator does not follow them by
  // default.
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) rel += " (link)";
    out.push_back(rel);
  }
  // Directory iteration has no defined order, so the list is sorted to be compared with a fixed
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

// The entry lines of `zipinfo`'s listing.
std::vector<std::string> ZipInfoLines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* pipe = ::popen(("zipinfo " + path).c_str(), "r");
  // An empty list is enough to signal failure, because the caller asserts the number of lines
  // before it looks at the first and last.
  if (pipe == nullptr) return lines;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    // fgets keeps the newline, which would defeat the ends_with checks on entry names.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // zipinfo starts a regular file's line with its mode string, so the leading "-" drops the
    // heading, the summary and any folder.
    if (line.starts_with("-")) lines.push_back(line);
  }
  ::pclose(pipe);
  return lines;
}

class PackageStoreTest : public ::testing::Test {
 protected:
  // Saving again under the same name replaces the earlier package. A test that needs two packages
  // side by side must pass a second name. The stream is a temporary, so the file is flushed and
  // closed before the path is returned.
  std::string Save(const std::vector<RawEntry>& entries,
                   const std::string& name = "p.kestrune") {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary) << BuildZip(entries);
    return path;
  }

  std::string OpenError(const std::vector<RawEntry>& entries) {
    // Success becomes the word "opened", so a package wrongly accepted shows up as a readable
    // mismatch instead of a read of an error that is not there.
    auto opened = store_.Open(Save(entries));
    return opened ? std::string("opened") : opened.error().Text();
  }

  testsupport::TempDir dir_;
  Store store_{FakeSanitize};
  base::Context ctx_;
};

// The cases go through Open alone, so they pin down what is refused before any extraction starts.
// Both the error code and the message are compared, which also fixes which rule reports a package
// that could break several.
TEST_F(PackageStoreTest, RefusesEveryHostileKind) {
  const std::string kViolation = "PACKAGE_SECURITY_VIOLATION: ";
  const std::string kInvalid = "PACKAGE_INVALID: ";
  // Puts a valid manifest ahead of the bad entries, so the refusal cannot come from a missing
  // manifest.
  auto with = [](std::vector<RawEntry> more,
                 base::json::Json doc = BaseManifest()) {
    std::vector<RawEntry> entries = {ManifestEntry(doc)};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  // Replaces one top-level key and keeps the rest valid.
  auto manifest_of = [](const std::string& key, base::json::Json value) {
    base::json::Json doc = BaseManifest();
    doc[key] = std::move(value);
    return doc;
  };
  // The manifest counts towards the limit: 1 + 10,000 files gives 10,001, one more than allowed.
  std::vector<RawEntry> many = {ManifestEntry()};
  for (int i = 0; i < 10'000; ++i) {
    many.push_back({"configs/f" + std::to_string(i), "x"});
  }
  // Some cases need their exact form. The NUL name passes its length, 15, because a plain literal
  // would end at "configs/a". The 1 GiB mod holds a single byte, so it is the declared size that
  // is judged. The backslash climb shows that "\" separates segments as "/" does, and the launcher
  // file that its name is matched whatever the case. An empty manifest is reported like an absent
  // one.
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::string want;
  } cases[] = {
      {"parent", with({{"../evil.json", "x"}}),
       kViolation + "Package contains an absolute or parent path"},
      {"absolute", with({{"/abs/x", "x"}}),
       kViolation + "Package contains an absolute or parent path"},
      {"backslash climb", with({{"configs\\..\\..\\x", "x"}}),
       kViolation + "Package contains an unsafe path segment"},
      {"double slash", with({{"configs//x", "x"}}),
       kViolation + "Package contains an unsafe path segment"},
      {"empty name", with({{"", "x"}}),
       kViolation + "Package contains an empty file name"},
      {"inner NUL", with({{std::string("configs/a\0.json", 15), "x"}}),
       kViolation + "Package contains a malformed path"},
      {"link", with({{"configs/l", "/etc/passwd", S_IFLNK | 0777}}),
       kViolation + "Package contains a symbolic link"},
      {"fifo", with({{"configs/f", "", S_IFIFO | 0644}}),
       kViolation + "Package contains a special file"},
      {"device", with({{"configs/d", "", S_IFCHR | 0644}}),
       kViolation + "Package contains a special file"},
      {"block device", with({{"configs/b", "", S_IFBLK | 0644}}),
       kViolation + "Package contains a special file"},
      {"socket", with({{"configs/s", "", S_IFSOCK | 0644}}),
       kViolation + "Package contains a special file"},
      {"10,001 entries", many,
       kInvalid + "The package contains too many files"},
      {"manifest of 1 MiB + 1",
       {{"manifest.json", std::string(kManifestLimit + 1, ' ')}},
       kInvalid + "The package manifest is too large"},
      {"empty manifest",
       {{"manifest.json", ""}},
       kInvalid + "The package does not contain a manifest"},
      {"no manifest",
       {{"icon.png", "x"}},
       kInvalid + "The package does not contain a manifest"},
      {"mod declared 1 GiB",
       with({{"mods/big.zip", "x", S_IFREG | 0644, 1u << 30, true}}),
       kInvalid + "Package entry mods/big.zip exceeds the allowed size"},
      {"launcher file", with({{"configs/Sub/.KESTRUNE-instance", "x"}}),
       kViolation + "Package contains a launcher metadata file"},
      {"mod in a sub-folder", with({{"mods/sub/m.zip", "x"}}),
       kViolation + "Package contains a mod file in a subdirectory"},
      {"exe mod", with({{"mods/m.exe", "x"}}),
       kViolation + "Package contains an unsupported mod file type"},
      {"unexpected", with({{"readme.txt", "x"}}),
       kViolation + "Package contains an unexpected file"},
      {"schema 0", with({}, manifest_of("schemaVersion", 0)),
       "PACKAGE_UNSUPPORTED_VERSION: The package does not declare a format "
       "version"},
      {"schema 4", with({}, manifest_of("schemaVersion", 4)),
       "PACKAGE_UNSUPPORTED_VERSION: The package format version 4 is not "
       "supported by this launcher"},
      {"Optimum", with({}, manifest_of("gameClient", "Optimum")),
       kInvalid + "The package manifest declares an invalid game client"},
      {"wrong type", with({}, manifest_of("name", 5)),
       kInvalid + "The package manifest is not valid JSON"},
      {"blank name", with({}, manifest_of("name", " \t")),
       kInvalid + "The package manifest does not name the instance"},
      {"no game version", with({}, manifest_of("gameVersion", {{"id", " "}})),
       kInvalid + "The package manifest does not declare a game version"},
      {"missing icon", with({}, manifest_of("hasIcon", true)),
       kInvalid + "The package declares an icon that is missing"},
      {"missing config", with({}, WithConfigs({"Config/a.json"})),
       kInvalid + "The package manifest references a config file that is "
                  "missing from the archive"},
      {"missing mod", with({}, WithEmbedded("m.zip")),
       kInvalid + "The package manifest references an embedded mod that is "
                  "missing from the archive"},
      {"two spellings of one config",
       with({{"configs/Config/a.json", "{}"}},
            WithConfigs({"Config\\a.json", "Config/a.json"})),
       kInvalid + "The package manifest references a config path twice"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenError(c.entries), c.want) << c.what;
  }
  std::ofstream(dir_ / "not.zip") << "not a zip";
  // A file that is no archive and a path that does not exist give the same message.
  for (const std::string path : {dir_ / "not.zip", dir_ / "missing.zip"}) {
    EXPECT_EQ(store_.Open(path).error().Text(),
              kInvalid + "The file is not a valid Kestrune package");
  }
}

// Builds one package that sits on several limits at once and must open, then swaps its last entry
// to step over one limit at a time.
TEST_F(PackageStoreTest, LimitsPassAtTheirEdge) {
  std::string deep = "configs";
  for (int i = 0; i < 23; ++i) deep += "/d";
  deep += "/x.json";  // 24 segments after "configs/"
  base::json::Json doc = BaseManifest();
  doc["padding"] = "";
  // Measured with the "padding" key already present but empty, so each space added later lengthens
  // the dump by exactly one byte and the manifest ends at kManifestLimit precisely.
  const size_t base_size = base::json::Dump(doc).size();
  doc["padding"] = std::string(kManifestLimit - base_size, ' ');
  std::vector<RawEntry> entries = {ManifestEntry(doc),
                                   {deep, "{}"},
                                   {"configs/folder/", "", S_IFDIR | 0755}};
  // With the config's two bytes: exactly 2 GiB.
  for (int i = 0; i < 4; ++i) {
    entries.push_back({"mods/m" + std::to_string(i) + ".ZIP", "x",
                       S_IFREG | 0644, uint32_t(kModLimit - (i == 3 ? 2 : 0)),
                       true});
  }
  // Seven entries exist by now (manifest, deep config, folder, four mods), so this adds f7 to
  // f9999 and stops at 10,000. They are empty and leave the total size alone.
  while (entries.size() < 10'000) {
    entries.push_back({"configs/f" + std::to_string(entries.size()), ""});
  }
  auto opened = store_.Open(Save(entries));
  ASSERT_TRUE(opened) << opened.error().Text();
  // The total equals the four mods plus the config's two bytes, so the manifest's own bytes are
  // not part of it.
  EXPECT_EQ((*opened)->TotalSize(), kTotalLimit);

  // Replacing the last entry keeps the count at 10,000. The new one also holds a byte, which puts
  // the total over its limit too, yet the depth error is the one expected.
  entries.back() = {deep + "/y", "1"};  // 25 segments
  EXPECT_EQ(OpenError(entries),
            "PACKAGE_SECURITY_VIOLATION: Package config path is too deep");
  // A shallow name with one byte leaves only the size rule to break: 2 GiB + 1.
  entries.back() = {"configs/one-more", "1"};
  EXPECT_EQ(OpenError(entries),
            "PACKAGE_INVALID: The package is too large to import");
}

// Repeated names are settled differently by kind: the first manifest counts, but the last config
// entry does.
TEST_F(PackageStoreTest, LateEntriesWinAndEarlyManifestWins) {
  base::json::Json doc = WithConfigs({"Config\\a.json", "Config/b.json"});
  base::json::Json other = BaseManifest();
  other["name"] = "Second";
  // Names are compared after cleaning. "./manifest.json" is therefore the first manifest, and the
  // three spellings of Config/a.json are one file whose last content, "3", wins.
  const std::string path = Save({
      {"./manifest.json", base::json::Dump(doc)},
      ManifestEntry(other),
      {"configs/Config/a.json", "1"},
      {"configs\\Config\\a.json", "2"},
      {"./configs/Config/a.json", "3"},
      {"configs/Config/b.json", "first"},
      {"configs/Config/b.json", "second"},
      {"configs/Config/undeclared.json", "never"},
  });
  auto opened = store_.Open(path);
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ((*opened)->Manifest().name, "Imported");
  fs::create_directory(dir_ / "inst");
  ASSERT_TRUE((*opened)->ExtractConfigs(ctx_, dir_ / "inst"));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "inst/Config/a.json"), "3");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "inst/Config/b.json"), "second");
  // The full listing also proves that the undeclared config was not written, although the archive
  // holds it.
  EXPECT_EQ(
      Tree(dir_ / "inst"),
      (std::vector<std::string>{"Config", "Config/a.json", "Config/b.json"}));
}

TEST_F(PackageStoreTest, ExtractionIsConfinedAndSanitised) {
  // The capitals in "ClientSettings.json" check that sanitising does not depend on the spelling of
  // the name.
  base::json::Json doc = WithConfigs({"Config/x.json", "ClientSettings.json"});
  auto opened = store_.Open(Save({
      ManifestEntry(doc),
      {"configs/Config/x.json", "payload"},
      {"configs/ClientSettings.json", R"({"secret":"s","keep":1})"},
  }));
  ASSERT_TRUE(opened) << opened.error().Text();
  const fs::path inst = dir_ / "inst", outside = dir_ / "outside";
  fs::create_directories(inst);
  fs::create_directories(outside);
  // Extracting Config/x.json through this link would put the file in the outside folder.
  fs::create_directory_symlink(outside, inst / "Config");

  EXPECT_EQ((*opened)->ExtractConfigs(ctx_, inst).error().Text(),
            "PACKAGE_SECURITY_VIOLATION: Package file would escape the "
            "instance directory");
  // The error alone would not show that nothing was written before the refusal.
  EXPECT_TRUE(fs::is_empty(outside));

  // Removes the link, not the folder it points to. The same opened package can then be extracted
  // again, since a failed attempt does not use it up.
  fs::remove(inst / "Config");
  ASSERT_TRUE((*opened)->ExtractConfigs(ctx_, inst));
  EXPECT_EQ(testsupport::ReadFile(inst / "ClientSettings.json"),
            R"({"keep":1})");
  struct stat st {};
  ASSERT_EQ(::stat((inst / "Config/x.json").c_str(), &st), 0);
  // The mask drops the file type bits. Extracted configs must be readable and writable by their
  // owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto broken =
      store_.Open(Save({ManifestEntry(WithConfigs({"clientsettings.json"})),
                        {"configs/clientsettings.json", "{nope"}},
                       "broken.kestrune"));
  // Open accepts the package because settings are parsed only on extraction, where the sanitiser's
  // error surfaces.
  ASSERT_TRUE(broken) << broken.error().Text();
  fs::create_directory(dir_ / "inst2");
  EXPECT_EQ((*broken)->ExtractConfigs(ctx_, dir_ / "inst2").error().Text(),
            "PACKAGE_INVALID: The package contains invalid client settings");
}

// The fourth field of an entry is the size it declares: 16 for 4096 bytes of config, 1024 for 1
// MiB of mod. Open sees only modest declared sizes and succeeds, so the limit must hold again
// while the data is inflated.
TEST_F(PackageStoreTest, EntriesThatInflatePastTheirSizeFailAndLeaveNothing) {
  base::json::Json doc = WithEmbedded("liar.zip");
  doc["configFiles"] = {"Config/c.json"};
  auto opened = store_.Open(Save({
      ManifestEntry(doc),
      {"configs/Config/c.json", std::string(4096, 'c'), S_IFREG | 0644, 16},
      {"mods/liar.zip", std::string(kMiB, 'm'), S_IFREG | 0644, 1024},
  }));
  ASSERT_TRUE(opened) << opened.error().Text();
  const fs::path inst = dir_ / "inst";
  fs::create_directories(inst / "Mods");
  EXPECT_EQ((*opened)->ExtractConfigs(ctx_, inst).error().Text(),
            "PACKAGE_INVALID: Package entry configs/Config/c.json exceeds the "
            "allowed size");
  EXPECT_EQ((*opened)
                ->ExtractEmbeddedMod(ctx_, "liar.zip", inst / "Mods")
                .error()
                .Text(),
            "PACKAGE_INVALID: Package entry mods/liar.zip exceeds the allowed "
            "size");
  // Mods was made by the test and Config by the failed extraction; a partly written or temporary
  // file would appear here as an extra path.
  EXPECT_EQ(Tree(inst), (std::vector<std::string>{"Config", "Mods"}));
}

TEST_F(PackageStoreTest, WritesWhatItReadsBack) {
  const fs::path inst = dir_ / "inst";
  fs::create_directories(inst / "Config/Sub");
  std::ofstream(inst / "Config/Sub/x.json") << "{\"a\":1}";
  std::ofstream(inst / "clientsettings.json") << R"({"secret":"s","k":2})";
  std::ofstream(dir_ / "mod.zip") << "mod bytes";
  // Repetitive text compresses well, and as a mod that is not an archive it must come out
  // deflated, unlike mod.zip.
  std::ofstream(dir_ / "mod.cs") << std::string(4096, 'c');
  std::ofstream(dir_ / "cover.png") << "png bytes";
  instances::PackageWriteSource source;
  source.manifest.schema_version = 3;
  source.manifest.name = "Exported";
  source.manifest.game_version = {"1.20.4", "1.20.4"};
  source.manifest.game_client = "vanilla";
  // The backslash form must still find Config/Sub/x.json on disk, and it must come back unchanged
  // in the manifest comparison below.
  source.manifest.config_files = {"Config\\Sub\\x.json", "clientsettings.json"};
  source.manifest.mods = {
      {"", "", "M", "1.0", "mod.zip", "embedded", "sha256:00", "", true,
       "automatic"},
      {"", "", "S", "1.0", "mod.cs", "embedded", "sha256:01", "", true,
       "automatic"}};
  source.manifest.has_icon = true;
  source.instance_dir = inst;
  source.embedded_mods = {{"mod.zip", dir_ / "mod.zip"},
                          {"mod.cs", dir_ / "mod.cs"}};
  source.icon_path = dir_ / "cover.png";
  // The "out" folder does not exist yet, so Write has to create it.
  const std::string target = dir_ / "out/p.kestrune";
  ASSERT_TRUE(store_.Write(ctx_, target, source));
  EXPECT_FALSE(fs::exists(target + ".partial"));
  // Manifest first, icon last, every entry a 0644 file of DOS time 0; mod
  // archives and the picture stored as they are, the rest deflated.
  std::vector<std::string> lines = ZipInfoLines(target);
  // One manifest, two configs, two mods and the icon.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines.front().ends_with(" manifest.json"));
  EXPECT_TRUE(lines.back().ends_with(" icon.png"));
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("-rw-r--r-- ")) << line;
    const bool stored =
        line.ends_with(" mods/mod.zip") || line.ends_with(" icon.png");
    // zipinfo follows "def" with a letter for the compression level, so only the prefix is
    // matched.
    EXPECT_NE(line.find(stored ? " stor " : " def"), std::string::npos)
        << line;
    // A zero DOS date has month 0 and day 0, which zipinfo shows as 30 November. The fixed text
    // proves that no clock time got into the archive.
    EXPECT_NE(line.find(" 80-Nov-30 00:00 "), std::string::npos) << line;
  }
  EXPECT_EQ(std::system(("unzip -tqq " + target).c_str()), 0)
      << "a plain ZIP reader checks every entry";

  auto opened = store_.Open(target);
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ((*opened)->Manifest(), source.manifest);
  const fs::path copy = dir_ / "copy";
  fs::create_directories(copy);
  ASSERT_TRUE((*opened)->ExtractConfigs(ctx_, copy));
  // Nothing has made copy/Mods before this call, so the extraction creates the folder. ExtractIcon
  // below takes the full path of the file instead.
  ASSERT_TRUE((*opened)->ExtractEmbeddedMod(ctx_, "mod.zip", copy / "Mods"));
  ASSERT_TRUE((*opened)->ExtractIcon(ctx_, copy / ".kestrune-cover.png"));
  EXPECT_EQ(testsupport::ReadFile(copy / "Config/Sub/x.json"), "{\"a\":1}");
  // The secret is gone after the round trip, with the other key kept.
  EXPECT_EQ(testsupport::ReadFile(copy / "clientsettings.json"), R"({"k":2})");
  ASSERT_TRUE((*opened)->ExtractEmbeddedMod(ctx_, "mod.cs", copy / "Mods"));
  EXPECT_EQ(testsupport::ReadFile(copy / "Mods/mod.zip"), "mod bytes");
  EXPECT_EQ(testsupport::ReadFile(copy / "Mods/mod.cs"), std::string(4096, 'c'));
  EXPECT_EQ(testsupport::ReadFile(copy / ".kestrune-cover.png"), "png bytes");

  // A cancelled write leaves the earlier package and no partial file.
  auto [cancelled, cancel] = base::Context::WithCancel(ctx_);
  // The context is cancelled before Write starts, and the changed name below would reveal a
  // replaced target.
  cancel();
  source.manifest.name = "Other";
  auto written = store_.Write(cancelled, target, source);
  ASSERT_FALSE(written);
  EXPECT_TRUE(base::IsCancellation(written.error()));
  EXPECT_FALSE(fs::exists(target + ".partial"));
  // Reading the name back shows that the target is still the complete first package.
  EXPECT_EQ((*store_.Open(target))->Manifest().name, "Exported");
}

// A refused export must leave neither the target nor its partial file, whichever config item
// caused the refusal.
TEST_F(PackageStoreTest, WriteRefusals) {
  const fs::path inst = dir_ / "inst";
  fs::create_directories(inst / "Config");
  // One byte over the limit, the smallest size that must be refused.
  std::ofstream(inst / "Config/big.json") << std::string(kConfigLimit + 1, 'x');
  // A link is refused as such, even when it leads to an ordinary file.
  fs::create_symlink("/etc/hostname", inst / "Config/link.json");
  struct Case {
    std::string item;
    std::string want;
  } cases[] = {
      {"Config/big.json",
       "VALIDATION_ERROR: Config file is too large to export"},
      {"Config/link.json",
       "VALIDATION_ERROR: Config path is not a regular file"},
      {"configs/x", "VALIDATION_ERROR: Unsafe config path in package"},
      {"mods/x.zip", "VALIDATION_ERROR: Unsafe config path in package"},
      {"manifest.json", "VALIDATION_ERROR: Unsafe config path in package"},
      {"../x",
       "PACKAGE_SECURITY_VIOLATION: Package contains an absolute or "
       "parent path"},
  };
  // The items "configs/x", "mods/x.zip" and "manifest.json" do not exist in the instance folder,
  // and the expected error speaks of an unsafe path, not a missing file: names that the package
  // layout itself uses are rejected by name. "../x" fails under the same rule as a hostile entry
  // on import.
  for (const Case& c : cases) {
    instances::PackageWriteSource source;
    source.manifest.schema_version = 3;
    source.manifest.name = "N";
    source.manifest.config_files = {c.item};
    source.instance_dir = inst;
    auto written = store_.Write(ctx_, dir_ / "p.kestrune", source);
    ASSERT_FALSE(written) << c.item;
    EXPECT_EQ(written.error().Text(), c.want);
    EXPECT_FALSE(fs::exists(dir_ / "p.kestrune.partial"));
    EXPECT_FALSE(fs::exists(dir_ / "p.kestrune"));
  }
}

}  // namespace
}  // namespace kestrune::platform::instancepackage
