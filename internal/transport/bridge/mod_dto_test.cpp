/*
 * Pins the JSON the page receives by filling backend records in memory and comparing what ToJson
 * makes of them. Comparing a whole object catches a key that was added as well as one that was
 * lost; other checks look at single keys, at keys that must be absent, or at the number of keys.
 * Fields that must stay behind are usually filled in first, so that their absence shows they were
 * withheld and not merely empty. No service or disk is involved: the paths and addresses are only
 * sample text.
 */
#include "internal/transport/bridge/mod_dto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::bridge {
namespace {

// Counts from the Unix epoch: At(1767225600, 500000000) is half a second past midnight UTC on
// 2026-01-01.
base::Time At(int64_t seconds, int64_t nanos = 0) {
  return base::Time(std::chrono::seconds(seconds) +
                    std::chrono::nanoseconds(nanos));
}

// Only the policy varies between calls. The update time is set, and differs from the install time,
// so a whole-object comparison would fail if it were written out.
mods::InstalledMod Installed(std::string policy) {
  return mods::InstalledMod{
      .id = "m1",
      .instance_id = "i1",
      .name = "Mod",
      .version = "1.0.0",
      .file_name = "mod.zip",
      .file_path = "/d/instances/i1/Mods/mod.zip",
      .enabled = true,
      .managed = true,
      .source = "moddb:42:4200",
      .update_policy = std::move(policy),
      .size_bytes = 7,
      .installed_at = At(1767225600, 500000000),
      .updated_at = At(1767225601),
  };
}

TEST(ModDtoTest, InstalledModShowsThePolicyThePageKnows) {
  // The comparison is exact, so it also shows that no update time is sent. The extra parentheses
  // keep the macro from splitting its arguments at the commas inside the braces. Fractions of a
  // second lose their trailing zeros: 500000000 nanoseconds print as ".5".
  EXPECT_EQ(ToJson(ToModDto(Installed("automatic"))),
            (Json{{"id", "m1"},
                  {"instanceId", "i1"},
                  {"name", "Mod"},
                  {"version", "1.0.0"},
                  {"fileName", "mod.zip"},
                  {"filePath", "/d/instances/i1/Mods/mod.zip"},
                  {"enabled", true},
                  {"managed", true},
                  {"source", "moddb:42:4200"},
                  {"updatePolicy", "automatic"},
                  {"sizeBytes", 7},
                  {"installedAt", "2026-01-01T00:00:00.5Z"}}));
  // Matching is case-sensitive: "Pinned" is not "pinned" and falls back to "automatic", as do the
  // empty and the unknown word.
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"ignore", "pinned"},
      {"pinned", "pinned"},
      {"compatible_only", "compatible_only"},
      {"automatic", "automatic"},
      {"", "automatic"},
      {"Pinned", "automatic"},
      {"never", "automatic"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToJson(ToModDto(Installed(c.stored)))["updatePolicy"], c.shown)
        << c.stored;
  }
}

TEST(ModDtoTest, DetailsWithoutExtrasHaveEmptyListsAndNoOptionalKeys) {
  mods::ModDetails details;
  details.id = "42";
  details.name = "<img src=x onerror=\"window.__x=1\">";
  details.author_name = "</script><script>window.__x=1</script>";
  // The archive ids here and the dependencies below are filled so that the missing keys prove they
  // are withheld.
  details.mod_id_strings = {"fortytwo"};
  // U+2028 is a line separator that may stand unescaped in a JSON string; it has to come through
  // unchanged like the markup above.
  details.description = "line\u2028break";
  details.dependencies = {{.mod_id = "game", .name = "Game"}};
  Json json = ToJson(ModDetailsDto{details});
  EXPECT_EQ(json["screenshots"], Json::array());
  EXPECT_EQ(json["versions"], Json::array());
  EXPECT_EQ(json["gameVersions"], Json::array());
  EXPECT_EQ(json["tags"], Json::array());
  // The last two keys are withheld although their fields hold values; the others are missing
  // because theirs are empty or unset.
  for (const char* key :
       {"slug", "imageUrl", "latestVersion", "createdAt", "updatedAt",
        "websiteUrl", "sourceUrl", "license", "dependencies", "modIdStrings"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }
  // Catalog text is the page's to show as text: nothing is escaped here.
  EXPECT_EQ(json["name"], details.name);
  EXPECT_EQ(json["authorName"], details.author_name);
  EXPECT_EQ(json["description"], details.description);

  details.updated_at = At(1714557600);
  // The first screenshot has no caption, so its object must hold the address alone, without an
  // empty "caption".
  details.screenshots = {{.url = "https://img.example/a.png"},
                         {.url = "https://img.example/b.png", .caption = "B"}};
  json = ToJson(ModDetailsDto{details});
  EXPECT_EQ(json["updatedAt"], "2024-05-01T10:00:00Z");
  EXPECT_EQ(json["screenshots"],
            (Json{{{"url", "https://img.example/a.png"}},
                  {{"url", "https://img.example/b.png"}, {"caption", "B"}}}));
}

TEST(ModDtoTest, ReleasesKeepTheirAddressAndChecksumBehind) {
  // Has neither a publish time nor a changelog, but does have an address and a checksum. The exact
  // comparison below shows all four missing, for two different reasons, while the unset game
  // versions still appear as an empty list.
  mods::ModVersion bare{.id = "4200",
                        .version = "1.0.0",
                        .release_type = "stable",
                        .file_name = "mod.zip",
                        .file_size = 9,
                        .download_url = "https://files.example/mod.zip",
                        .checksum = "abc"};
  EXPECT_EQ(ToJson(ModVersionDto{bare}), (Json{{"id", "4200"},
                                               {"version", "1.0.0"},
                                               {"gameVersions", Json::array()},
                                               {"releaseType", "stable"},
                                               {"fileName", "mod.zip"},
                                               {"fileSize", 9}}));
  mods::ModVersion full = bare;
  full.published_at = At(1714557600, 500000000);
  full.changelog = "fixed";
  Json json = ToJson(ModVersionDto{full});
  EXPECT_EQ(json["publishedAt"], "2024-05-01T10:00:00.5Z");
  EXPECT_EQ(json["changelog"], "fixed");
}

TEST(ModDtoTest, DownloadedReleaseCarriesNoStorageDetails) {
  mods::DownloadedMod release;
  // The format version, file path, checksum and download address are given values so that the key
  // check below means something.
  release.schema_version = 1;
  release.mod_id = "42";
  release.name = "Forty Two";
  release.version_id = "4200";
  release.downloaded_version = "1.0.0";
  release.file_name = "mod.zip";
  release.file_path = "/d/cache/mods/42/4200/mod.zip";
  release.checksum = "abc";
  release.download_url = "https://files.example/mod.zip";
  release.downloaded_at = At(1767225600);
  Json json = ToJson(DownloadedModDto{release});
  // Tags and game versions not known yet reach the page as none.
  EXPECT_EQ(json["tags"], Json::array());
  EXPECT_EQ(json["gameVersions"], Json::array());
  EXPECT_EQ(json["installedInstances"], Json::array());
  EXPECT_EQ(json["downloadedAt"], "2026-01-01T00:00:00Z");
  // The first four keys are withheld despite being filled; the last three are left out because
  // their texts are empty.
  for (const char* key : {"schemaVersion", "filePath", "checksum",
                          "downloadUrl", "slug", "imageUrl", "latestVersion"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }

  release.tags = std::vector<std::string>{"Tech"};
  release.installed_instances = {{.instance_id = "i1",
                                  .instance_name = "World",
                                  .version = "1.0.0",
                                  .enabled = true}};
  json = ToJson(DownloadedModDto{release});
  EXPECT_EQ(json["tags"], Json::array({"Tech"}));
  EXPECT_EQ(json["installedInstances"], (Json{{{"instanceId", "i1"},
                                               {"instanceName", "World"},
                                               {"version", "1.0.0"},
                                               {"enabled", true}}}));
}

TEST(ModDtoTest, EmptyAnswersAreEmptyLists) {
  // Only one list is filled; the other two must be [] and not null or missing, so that the page
  // can loop over them unchecked.
  EXPECT_EQ(ToJson(InstallModFilesResultDto{{.installed = {"a.zip"}}}),
            (Json{{"installed", {"a.zip"}},
                  {"skipped", Json::array()},
                  {"failed", Json::array()}}));
  EXPECT_EQ(ToJson(ModDeletePreviewDto{{.mod_id = "m1", .mod_name = "Mod"}}),
            (Json{{"modId", "m1"},
                  {"modName", "Mod"},
                  {"dependencies", Json::array()}}));
  // Fields not named in the initializer take their defaults, so an empty search reports zero
  // items, zero pages and no next page.
  EXPECT_EQ(ToJson(ModSearchResultDto{{.page = 1, .page_size = 24}}),
            (Json{{"items", Json::array()},
                  {"page", 1},
                  {"pageSize", 24},
                  {"totalItems", 0},
                  {"totalPages", 0},
                  {"hasNext", false}}));
}

TEST(ModDtoTest, TaskAnswersLeaveTheDependenciesBehind) {
  mods::ModInstallResult result;
  result.task_id = "t1";
  result.downloaded.mod_id = "42";
  // Filled so that the count of three keys below proves this list is not sent.
  result.downloaded_now = {result.downloaded};
  result.installations = {{.instance_id = "i1",
                           .instance_name = "World",
                           .installed = true,
                           .message = "Installed"}};
  Json json = ToJson(ModInstallResultDto{result});
  // Checked before the lookups below, because [] on a non-const JSON object adds a missing key as
  // null and would change the count.
  EXPECT_EQ(json.size(), 3u) << json.dump();
  EXPECT_EQ(json["taskId"], "t1");
  EXPECT_EQ(json["downloaded"]["modId"], "42");
  EXPECT_EQ(json["installations"], (Json{{{"instanceId", "i1"},
                                          {"instanceName", "World"},
                                          {"installed", true},
                                          {"message", "Installed"}}}));

  Json ok = ToJson(BatchModInstallResultDto{
      {.mod_id = "42", .version_id = "4200", .result = result}});
  EXPECT_FALSE(ok.contains("error"));
  EXPECT_EQ(ok["result"]["taskId"], "t1");
  // No result is given for this target, yet "result" is still an object with an empty installation
  // list beside the error.
  Json failed = ToJson(BatchModInstallResultDto{
      {.mod_id = "9",
       .error = "MOD_VERSION_NOT_FOUND: Mod version not found"}});
  EXPECT_EQ(failed["error"], "MOD_VERSION_NOT_FOUND: Mod version not found");
  EXPECT_EQ(failed["result"]["installations"], Json::array());
}

TEST(ModDtoTest, UpdateReportCarriesEveryTextAndLeavesTheBuildsModsBehind) {
  velquist::modpack::Report report;
  report.build.game_version = "1.21.0";
  // This list shares its name with the report's own and must not be mixed up with it: the "mods"
  // sent to the page come from the entries set next.
  report.build.mods = {{.mod_id = "42", .name = "Forty Two"}};
  report.mods = {{.mod_id = "42",
                  .name = "Forty Two",
                  .installed_version = "0.9.0",
                  .status = "up_to_date"}};
  report.summary.total_mods = 1;
  report.summary.up_to_date = 1;
  Json json = ToJson(InstanceModUpdateReportDto{report});
  EXPECT_EQ(json.size(), 3u) << json.dump();
  EXPECT_EQ(json["gameVersion"], "1.21.0");
  // Fields left unset above are still written, texts as "" and flags as false, which holds the
  // update entry to a fixed set of keys.
  EXPECT_EQ(json["mods"][0], (Json{{"modId", "42"},
                                   {"name", "Forty Two"},
                                   {"installedVersion", "0.9.0"},
                                   {"targetVersionId", ""},
                                   {"targetVersion", ""},
                                   {"status", "up_to_date"},
                                   {"reason", ""},
                                   {"changelog", ""},
                                   {"compatible", false},
                                   {"prerelease", false},
                                   {"addedDeps", Json::array()},
                                   {"removedDeps", Json::array()}}));
  EXPECT_EQ(json["summary"]["totalMods"], 1);
  // A counter that was never touched is sent as 0, not left out.
  EXPECT_EQ(json["summary"]["notUpdatableCatalogError"], 0);
  EXPECT_EQ(ToJson(ModUpdateResultDto{{.updated = 2, .skipped_by_policy = 1}}),
            (Json{{"updated", 2}, {"skippedByPolicy", 1}}));
}

}  // namespace
}  // namespace kestrune::bridge
