/*
 * Checks the mod entry functions with tables of cases, plus the parser of "moddb:" source strings
 * from the mods package. Catalog and Local build the two supported kinds of entry, and each test
 * varies only the fields that matter to it. Validation runs against a fake storage that holds a
 * fixed list of data files.
 */
#include "internal/snapshots/mod_entries.hpp"

#include <gtest/gtest.h>

#include "internal/mods/identity.hpp"
#include "internal/snapshots/snapshots_testing.hpp"

namespace kestrune::snapshots {
namespace {

// Leaves the identifier and file name unset, so tests that depend on either assign it themselves.
Mod Catalog(std::string mod_id, std::string release_id,
            std::string version = "1.0") {
  Mod mod;
  mod.source = std::string(kSourceModDb);
  mod.mod_id = std::move(mod_id);
  mod.release_id = std::move(release_id);
  mod.version = std::move(version);
  return mod;
}

// Uses the unknown source, the one for which ValidateMods looks for a copy in the snapshot.
Mod Local(std::string identifier, std::string file_name,
          std::string version = "1.0", bool enabled = true) {
  Mod mod;
  mod.source = std::string(kSourceUnknown);
  mod.identifier = std::move(identifier);
  mod.file_name = std::move(file_name);
  mod.version = std::move(version);
  mod.enabled = enabled;
  return mod;
}

TEST(ModEntriesTest, ModKey) {
  struct Case {
    Mod mod;
    std::string key;
  } cases[] = {
      {Catalog(" 12 ", "34"), "moddb:12"},
      {Local(" ", "x.zip"), "local:x.zip"},
      {Local(" Name ", "x.zip"), "local:Name"},
      // Only the exact source text counts as a catalog entry.
      {[] {
         // Starts from a catalog entry so that mod id "12" is still present; the key "local:n"
         // then shows that the source, not the presence of an id, picks the form.
         Mod m = Catalog("12", "34");
         m.source = "MODDB";
         m.identifier = "n";
         return m;
       }(),
       "local:n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModKey(c.mod), c.key) << c.key;
}

TEST(ModEntriesTest, ModDisplayName) {
  // Blankness is tested on the trimmed text, but the name comes back with its spaces.
  EXPECT_EQ(ModDisplayName(Local(" slug ", "a.zip")), " slug ");
  Mod by_id = Catalog("12", "34");
  by_id.file_name = "f.zip";
  EXPECT_EQ(ModDisplayName(by_id), "12");
  EXPECT_EQ(ModDisplayName(Local("", "f.zip")), "f.zip");
}

TEST(ModEntriesTest, SameModSet) {
  // The base list is compared with each case. Release ids play no part: "99" against "10" still
  // matches, because the key holds only the mod id and the version is compared apart.
  std::vector<Mod> base = {Catalog("1", "10", "1.0"), Local("a", "a.zip")};
  Mod disabled = Local("a", "a.zip");
  disabled.enabled = false;
  struct Case {
    const char* name;
    std::vector<Mod> other;
    bool same;
  } cases[] = {
      {"other order and enabled flags", {disabled, Catalog("1", "99", "1.0")},
       true},
      {"one version differs", {Catalog("1", "10", "1.1"), Local("a", "a.zip")},
       false},
      {"one list longer",
       {Catalog("1", "10"), Local("a", "a.zip"), Local("b", "b.zip")},
       false},
      {"another mod", {Catalog("2", "10"), Local("a", "a.zip")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameModSet(base, c.other), c.same) << c.name;
  }
  EXPECT_TRUE(SameModSet({}, {}));
}

// Exactly two non-empty ids must follow the lowercase prefix. Spaces survive parsing, so "moddb:
// 12:34 " gives " 12" and "34 ", unlike ModKey, which trims.
TEST(ModEntriesTest, ParseModDbSource) {
  struct Case {
    const char* source;
    std::optional<std::pair<std::string, std::string>> ids;
  } cases[] = {
      {"moddb:12:34", std::pair<std::string, std::string>{"12", "34"}},
      {"moddb: 12:34 ", std::pair<std::string, std::string>{" 12", "34 "}},
      {"moddb:12", std::nullopt},
      {"moddb::34", std::nullopt},
      {"moddb:12:", std::nullopt},
      {"moddb:1:2:3", std::nullopt},
      {"MODDB:1:2", std::nullopt},
      {"local", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<mods::ModDbRelease> parsed = mods::ParseModDbSource(c.source);
    // The assertion stops the test on a mismatch, so the ids of an expected nullopt are never
    // dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.ids.has_value()) << c.source;
    if (parsed) {
      EXPECT_EQ(parsed->mod_id, c.ids->first) << c.source;
      EXPECT_EQ(parsed->release_id, c.ids->second) << c.source;
    }
  }
}

TEST(ModEntriesTest, ValidateMods) {
  testkit::FakeStorage storage;
  // Each path joins the folder "i/s" passed to ValidateMods, "data", the subfolder and the file
  // name.
  storage.data_files = {"i/s/data/Mods/on.zip", "i/s/data/ModsDisabled/off.zip"};
  Mod unsupported = Local("x", "x.zip");
  // "local" is a prefix ModKey writes, not a source ValidateMods accepts, so this entry reaches
  // the final branch.
  unsupported.source = "local";
  // The expected text includes the error code. Where the version is empty, the message still ends
  // in the space placed before it, as in "gone.zip ". The last case holds two bad entries and
  // expects the error of the earlier one.
  struct Case {
    const char* name;
    std::vector<Mod> mods;
    std::string error;  // empty: passes
  } cases[] = {
      {"no mods", {}, ""},
      {"catalog entry", {Catalog("1", "2")}, ""},
      {"catalog entry without a release",
       {Catalog("1", " ")},
       "SNAPSHOT_INVALID: Snapshot mod metadata is incomplete"},
      {"local file copied, enabled", {Local("on", "on.zip")}, ""},
      {"local file copied, disabled",
       {Local("off", "off.zip", "2.0", false)},
       ""},
      {"local file in the other folder",
       {Local("off", "off.zip", "2.0", true)},
       "SNAPSHOT_INVALID: This snapshot contains a mod that Kestrune cannot "
       "download automatically: off 2.0"},
      {"local file missing, no version",
       {Local("", "gone.zip", "")},
       "SNAPSHOT_INVALID: This snapshot contains a mod that Kestrune cannot "
       "download automatically: gone.zip "},
      {"unsupported source",
       {unsupported},
       "SNAPSHOT_INVALID: Snapshot contains an unsupported mod source"},
      {"first problem wins",
       {Catalog("1", ""), unsupported},
       "SNAPSHOT_INVALID: Snapshot mod metadata is incomplete"},
  };
  for (const Case& c : cases) {
    base::Status status = ValidateMods(c.mods, storage, "i/s");
    // Success maps to an empty string, so one comparison covers passing and failing cases.
    EXPECT_EQ(status ? std::string() : status.error().Text(), c.error)
        << c.name;
  }
}

}  // namespace
}  // namespace kestrune::snapshots
