/*
 * Checks the matcher bottom up: first the choice among one mod's releases, then the match against
 * a fake catalog, then the match of real archives written to a temporary folder. The first two
 * tests run tables of cases in which an empty expected id means that nothing may match. AddMod
 * fills the fake's listing and its details together, so a test that wants them to disagree has to
 * change one afterwards.
 */
#include "internal/mods/matcher.hpp"

#include <gtest/gtest.h>

#include "internal/mods/mods_testing.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::mods {
namespace {

ModVersion Release(std::string id, std::string version, std::string file) {
  ModVersion v;
  v.id = std::move(id);
  v.version = std::move(version);
  v.file_name = std::move(file);
  return v;
}

// A catalog mod `id` declaring `mod_ids`, with the releases given.
void AddMod(testkit::FakeCatalog& catalog, std::string id,
            std::vector<std::string> mod_ids,
            std::vector<ModVersion> releases) {
  ModSummary summary;
  summary.id = id;
  summary.mod_id_strings = std::move(mod_ids);
  catalog.summaries.push_back(summary);
  ModDetails details;
  // Assigning through the base reference copies the summary part, so the details carry the same id
  // and declared mod ids as the listing.
  static_cast<ModSummary&>(details) = summary;
  details.versions = std::move(releases);
  catalog.details[id] = std::move(details);
}

TEST(PickLocalModVersionTest, ByVersionThenFileNameThenTheOnlyOne) {
  // The first two versions differ only in letter case, so both fit "1.0.0-rc1" and only the file
  // name can separate them. With no file name the first is taken: " 1.0.0-RC1 " gives "1",
  // although "2" has the same spelling.
  const std::vector<ModVersion> twins = {
      Release("1", "1.0.0-rc1", "oak-a.zip"),
      Release("2", "1.0.0-RC1", "oak-b.zip"),
      Release("3", "2.0.0", "Oak-2.zip"),
  };
  struct Case {
    std::vector<ModVersion> releases;
    std::string version, file;
    std::string want;  // empty: nothing
  } cases[] = {
      {twins, " 1.0.0-RC1 ", "", "1"},
      {twins, "1.0.0-rc1", "dir/OAK-B.ZIP", "2"},
      {twins, "2.0.0", "", "3"},
      {twins, "", "oak-2.zip", "3"},
      {twins, "9.9", "oak-a.zip", "1"},
      {twins, "9.9", "other.zip", ""},
      {{Release("5", "1.0", "")}, "", "unrelated.zip", "5"},
      {{Release("5", "1.0", "")}, "", "", "5"},
  };
  for (const Case& c : cases) {
    auto picked = PickLocalModVersion(c.releases, c.version, c.file);
    EXPECT_EQ(picked ? picked->id : "", c.want) << c.version << " " << c.file;
  }
}

TEST(MatchLocalModTest, GivesOneReleaseOrAReason) {
  base::Context ctx;
  testkit::FakeCatalog catalog;
  AddMod(catalog, "10", {" OakTrees "},
         {Release("100", "1.0.0-rc1", "oak.zip")});
  AddMod(catalog, "20", {"twin"}, {Release("200", "1.0", "")});
  // Mods 20 and 21 both declare this id and each yields a release, which makes two pairs and the
  // "ambiguous" case.
  AddMod(catalog, "21", {"TWIN", "twin"}, {Release("210", "1.0", "")});
  AddMod(catalog, "30", {"lonely"},
         {Release("300", "1.0", "a.zip"), Release("301", "2.0", "b.zip")});
  AddMod(catalog, "40", {"broken"}, {});
  // Mod 40 stays in the listing while its details request fails, which must end as
  // "version_not_found".
  catalog.details.erase("40");
  struct Case {
    std::string mod_id, version, file;
    std::string release;  // matched
    std::string reason;   // otherwise
  } cases[] = {
      {"oaktrees", "1.0.0-RC1", "x.zip", "100", ""},
      {"twin", "1.0", "", "", "ambiguous"},
      {"", "1.0", "x.cs", "", "not_in_catalog"},
      {"unknown", "1.0", "", "", "not_in_catalog"},
      {"lonely", "3.0", "c.zip", "", "version_not_found"},
      {"broken", "1.0", "", "", "version_not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mod_id);
    MatchOutcome outcome =
        MatchLocalMod(ctx, &catalog, c.mod_id, c.version, c.file);
    // An unmatched outcome compares as an empty id, so each row checks the release and the reason
    // together.
    EXPECT_EQ(outcome.match ? outcome.match->version.id : "", c.release);
    EXPECT_EQ(outcome.reason, c.reason);
  }

  catalog.fail_list = true;
  // The cases above have already raised this counter; it restarts so that the zero below speaks
  // for the failed listing alone.
  catalog.details_requests = 0;
  EXPECT_EQ(MatchLocalMod(ctx, &catalog, "oaktrees", "", "").reason,
            "catalog_unavailable");
  EXPECT_EQ(catalog.details_requests, 0);
  EXPECT_EQ(MatchLocalMod(ctx, nullptr, "oaktrees", "", "").reason,
            "catalog_unavailable");
}

TEST(MatchLocalModTest, AFileIsMatchedByItsMetadataAndName) {
  testsupport::TempDir tmp;
  // The metadata declares no version, so the choice falls to the file name, and "oak.zip" picks
  // release 101 rather than 100.
  velquist::modinfo::testkit::WriteArchive(
      tmp / "oak.zip", {{"modinfo.json", R"({"modid":"oaktrees"})"}});
  velquist::modinfo::testkit::WriteArchive(tmp / "plain.zip",
                                           {{"readme.txt", "no metadata"}});
  testsupport::WriteFile(tmp / "oak.cs", "class Oak {}");
  testkit::FakeCatalog catalog;
  AddMod(
      catalog, "10", {"oaktrees"},
      {Release("100", "1.0", "other.zip"), Release("101", "1.1", "oak.zip")});
  base::Context ctx;
  auto matched =
      MatchLocalModForFile(ctx, &catalog, (tmp / "oak.zip").string());
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->details.id, "10");
  EXPECT_EQ(matched->version.id, "101");
  // An archive without metadata, a source file and a missing path all end as no match.
  EXPECT_FALSE(
      MatchLocalModForFile(ctx, &catalog, (tmp / "plain.zip").string()));
  EXPECT_FALSE(MatchLocalModForFile(ctx, &catalog, (tmp / "oak.cs").string()));
  EXPECT_FALSE(
      MatchLocalModForFile(ctx, &catalog, (tmp / "gone.zip").string()));
}

}  // namespace
}  // namespace kestrune::mods
