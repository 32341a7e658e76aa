/*
 * Pins the rules by which mods are identified and described: the source text that binds a record
 * to a release, the choice of a release from a list, the match against game versions, catalog ids,
 * update policies, file names and the event form of a record. The tests share no state and need no
 * service. Where a rule has many edge cases, a table of inputs and expected results is run through
 * the function in a loop, and the failure output names the input.
 */
#include "internal/mods/identity.hpp"

#include <gtest/gtest.h>

#include "internal/mods/installed_mod.hpp"
#include "internal/mods/mod_files.hpp"

namespace kestrune::mods {
namespace {

// The parts between the colons are kept as they stand, so "moddb: 12 :34" yields the mod id " 12 "
// with its spaces. An empty part, too few or too many parts, or a prefix in another case gives no
// result.
TEST(IdentityTest, ParsesOnlyWellFormedSources) {
  struct Case {
    std::string source;
    bool ok;
    std::string mod_id, release_id;
  } cases[] = {
      {"moddb:12:34", true, "12", "34"},
      {"moddb: 12 :34", true, " 12 ", "34"},
      {"moddb:12", false},
      {"moddb::34", false},
      {"moddb:12:", false},
      {"moddb:1:2:3", false},
      {"MODDB:1:2", false},
      {"local", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto parsed = ParseModDbSource(c.source);
    // ASSERT rather than EXPECT: it ends the test on a wrong outcome, so the optional is not
    // dereferenced below when it is empty.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed->mod_id, c.mod_id);
      EXPECT_EQ(parsed->release_id, c.release_id);
      // Building the source from the parsed parts must give back the same text, because records
      // are compared by that text.
      EXPECT_EQ(ModDbSource(c.mod_id, c.release_id), c.source);
    }
  }
}

ModVersion Release(std::string id, std::string type) {
  ModVersion v;
  v.id = std::move(id);
  v.release_type = std::move(type);
  return v;
}

// Without an id the first stable release in list order wins, here "2" and not "3"; with no stable
// one, the first entry is taken. An asked id is compared whole, so "7" does not find "70", and its
// release type does not matter.
TEST(IdentityTest, FindsTheAskedOrTheFirstStableRelease) {
  struct Case {
    std::vector<ModVersion> releases;
    std::string id;
    std::string want;  // empty: none found
  } cases[] = {
      {{Release("1", "beta"), Release("2", "stable"), Release("3", "stable")},
       "",
       "2"},
      {{Release("1", "beta"), Release("2", "alpha")}, "", "1"},
      {{}, "", ""},
      {{Release("70", "stable"), Release("7", "beta")}, "7", "7"},
      {{Release("70", "stable")}, "7", ""},
  };
  for (const Case& c : cases) {
    auto found = FindModVersion(c.releases, c.id);
    EXPECT_EQ(found ? found->id : "", c.want) << c.id;
  }
}

// An empty list fits any game version. A listed "1.20.3" covers "1.20.11" but not "1.21.0", and
// "1.20" covers "1.20.5" but not "1.200.5", so comparing text prefixes would not do.
TEST(IdentityTest, AReleaseFitsItsMinorLine) {
  struct Case {
    std::vector<std::string> listed;
    std::string game;
    bool fits;
  } cases[] = {
      {{}, "1.2.3", true},
      {{"1.20.3"}, "1.20.11", true},
      {{"1.20.3"}, "1.21.0", false},
      {{"1.20.3"}, "1.20", false},
      {{"1.20"}, "1.20", true},
      {{"1.20"}, "1.20.5", true},
      {{"1.20"}, "1.200.5", false},
      {{""}, "1.2", false},
      {{"1.19.8", "1.21.0-rc.1"}, "1.21.0-rc.1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModSupportsVersion(c.listed, c.game), c.fits) << c.game;
  }
}

TEST(IdentityTest, SmallRules) {
  EXPECT_TRUE(IsBuiltInModDependency("  Game "));
  EXPECT_TRUE(IsBuiltInModDependency("survival"));
  EXPECT_FALSE(IsBuiltInModDependency("gamex"));

  ModDetails details;
  details.slug = " OakTrees ";
  // The slug stands in while the id is empty; once the id is set, it wins.
  EXPECT_EQ(CanonicalCatalogModId(details), "oaktrees");
  details.id = " 3351 ";
  EXPECT_EQ(CanonicalCatalogModId(details), "3351");

  for (auto [stored, read] : std::vector<std::pair<std::string, std::string>>{
           {"ignore", "pinned"},
           {"pinned", "pinned"},
           {"compatible_only", "compatible_only"},
           {"Pinned", "automatic"},
           {"Automatic", "automatic"},
           {"", "automatic"}}) {
    EXPECT_EQ(NormalizeUpdatePolicy(stored), read) << stored;
  }
  // Stored text is read more leniently than a caller's: "ignore" reads as "pinned" but may not be
  // set.
  EXPECT_FALSE(IsUpdatePolicy("ignore"));
  EXPECT_TRUE(IsUpdatePolicy("compatible_only"));

  // Both separators end a folder name, so the dot in "dir.zip\\plain" is no extension. ".zip"
  // alone counts as one, which std::filesystem::path would treat as a stem.
  for (auto [name, ext, mod] :
       std::vector<std::tuple<std::string, std::string, bool>>{
           {"a.ZIP", ".zip", true},
           {"dir.d/x.Cs", ".cs", true},
           {"dir.zip\\plain", "", false},
           {"x.dll.rar", ".rar", false},
           {"noext", "", false},
           {".zip", ".zip", true}}) {
    EXPECT_EQ(ModFileExtension(name), ext) << name;
    EXPECT_EQ(IsModFile(name), mod) << name;
  }
}

TEST(IdentityTest, EventsCarryTheRecordUnderItsFieldNames) {
  InstalledMod mod;
  mod.id = "m";
  mod.name = "Oak";
  mod.size_bytes = 5;
  mod.enabled = true;
  // The 500 nanoseconds show that the fraction survives, written as .0000005 without trailing
  // zeros.
  mod.installed_at = base::Time(std::chrono::seconds(1'800'000'000) +
                                std::chrono::nanoseconds(500));
  base::json::Json json = ToJson(mod);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Sorted so that the check does not hang on the order in which the JSON object yields its keys.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "Enabled", "FileName", "FilePath", "ID", "InstalledAt",
                      "InstanceID", "Managed", "Name", "SizeBytes", "Source",
                      "UpdatePolicy", "UpdatedAt", "Version"}));
  EXPECT_EQ(json["InstalledAt"], "2027-01-15T08:00:00.0000005Z");
  EXPECT_EQ(json["SizeBytes"], 5);
  EXPECT_EQ(json["Enabled"], true);
}

}  // namespace
}  // namespace kestrune::mods
