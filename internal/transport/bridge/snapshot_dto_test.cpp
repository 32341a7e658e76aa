// The snapshot and last-known-good records as the page receives them.
#include <gtest/gtest.h>

#include "internal/transport/bridge/last_known_good_controller.hpp"
#include "internal/transport/bridge/snapshot_controller.hpp"

namespace kestrune::bridge {
namespace {

// Only for fixed texts known to parse, since the result is dereferenced without a check.
base::Time At(const char* text) { return *base::ParseRFC3339(text); }

TEST(InstanceSnapshotDtoTest, AManualSnapshotHasNoReasonOrContext) {
  snapshots::InstanceSnapshot snapshot{
      .id = "s1",
      .instance_id = "i1",
      .instance_name = "Winter",
      .type = "manual",
      .reason = "",
      .context = {},
      .game_version = "1.21.0",
      .created_at = At("2026-01-01T00:00:00.5Z"),
      .size_bytes = 0,
      .mod_count = 0,
      .world_count = 0,
  };
  // Compares the whole object, so a "reason" or "context" key would fail the test even with an
  // empty value. The zero counts must be present, and the half second must come out as ".5"
  // without padding.
  EXPECT_EQ(ToJson(ToInstanceSnapshotDto(snapshot)),
            (Json{{"id", "s1"},
                  {"instanceId", "i1"},
                  {"instanceName", "Winter"},
                  {"type", "manual"},
                  {"gameVersion", "1.21.0"},
                  {"createdAt", "2026-01-01T00:00:00.5Z"},
                  {"sizeBytes", 0},
                  {"modCount", 0},
                  {"worldCount", 0}}));

  // The same record is filled in further: with a reason and a context, both keys appear, and the
  // context's own keys pass through unchanged.
  snapshot.type = "automatic";
  snapshot.reason = "before_game_version_change";
  snapshot.context = {{"fromGameVersion", "1.21.0"},
                      {"toGameVersion", "Spring"}};
  // Three different values, so that fields swapped during conversion would show.
  snapshot.size_bytes = 4096;
  snapshot.mod_count = 2;
  snapshot.world_count = 1;
  Json automatic = ToJson(ToInstanceSnapshotDto(snapshot));
  EXPECT_EQ(automatic["reason"], "before_game_version_change");
  EXPECT_EQ(automatic["context"],
            (Json{{"fromGameVersion", "1.21.0"}, {"toGameVersion", "Spring"}}));
  EXPECT_EQ(automatic["sizeBytes"], 4096);
  EXPECT_EQ(automatic["modCount"], 2);
  EXPECT_EQ(automatic["worldCount"], 1);
}

TEST(LastKnownGoodDtoTest, WithoutARecordEveryKeyIsThereAndEmpty) {
  // An unset time becomes an empty string, not a date, and the empty lists are still written. The
  // exact comparison also proves that "snapshotId", "gameVersionFrom" and "gameVersionTo" are left
  // out here.
  EXPECT_EQ(ToJson(ToLastKnownGoodDto(recovery::LastKnownGoodStatus{})),
            Json::parse(R"({"recordedAt":"","gameVersion":"","modCount":0,
              "snapshotExists":false,"matchesCurrent":false,"changeCount":0,
              "changes":{"updated":[],"added":[],"removed":[]}})"));
}

// The change count is worked out during conversion, as the status does not carry it: each updated,
// added or removed mod counts one, and a changed game version counts one for its two names
// together. A version change with one added mod therefore gives 2.
TEST(LastKnownGoodDtoTest, CountsTheModChangesAndAChangedVersion) {
  struct Case {
    const char* name;
    recovery::ConfigurationChanges changes;
    int change_count;
  };
  // An updated mod has both versions; an added one has no "from" and a removed one no "to", which
  // decides the keys checked at the end of this test.
  const recovery::ModChange updated{
      .name = "alpha", .from = "1.0.0", .to = "1.1.0"};
  const recovery::ModChange added{.name = "Beta", .from = "", .to = "2.0"};
  const recovery::ModChange removed{.name = "gamma", .from = "3.0", .to = ""};
  const Case cases[] = {
      {"nothing changed", {}, 0},
      {"only the version",
       {.game_version_from = "1.21.0", .game_version_to = "Spring"},
       1},
      {"one of each mod change",
       {.updated = {updated}, .added = {added}, .removed = {removed}},
       3},
      {"the version and a mod",
       {.game_version_from = "1.21.0",
        .game_version_to = "Spring",
        .added = {added}},
       2},
  };
  for (const Case& c : cases) {
    // The status is made to agree with the row: only the row that expects 0 changes says that it
    // matches the current configuration.
    recovery::LastKnownGoodStatus status{
        .recorded_at = At("2026-01-01T00:00:00Z"),
        .game_version = "1.21.0",
        .mod_count = 2,
        .snapshot_id = "s1",
        .snapshot_exists = true,
        .matches_current = c.change_count == 0,
        .changes = c.changes,
    };
    Json json = ToJson(ToLastKnownGoodDto(status));
    EXPECT_EQ(json["changeCount"], c.change_count) << c.name;
    EXPECT_EQ(json["recordedAt"], "2026-01-01T00:00:00Z") << c.name;
    EXPECT_EQ(json["snapshotId"], "s1") << c.name;
    EXPECT_EQ(json["matchesCurrent"], c.change_count == 0) << c.name;
    // The version keys follow the data: the rows without a version change must not have them, not
    // even as empty strings.
    EXPECT_EQ(json["changes"].contains("gameVersionFrom"),
              !c.changes.game_version_from.empty())
        << c.name;
  }

  // All kinds of change at once, but with no snapshot id, to check the keys that come and go.
  recovery::LastKnownGoodStatus status{
      .recorded_at = At("2026-01-01T00:00:00Z"),
      .game_version = "1.21.0",
      .mod_count = 1,
      .snapshot_id = "",
      .snapshot_exists = false,
      .matches_current = false,
      .changes = {.game_version_from = "1.21.0",
                  .game_version_to = "Spring",
                  .updated = {updated},
                  .added = {added},
                  .removed = {removed}},
  };
  Json json = ToJson(ToLastKnownGoodDto(status));
  EXPECT_FALSE(json.contains("snapshotId"));
  // The missing side of a change is left out: "Beta" has only "to" and "gamma" only "from". The
  // empty side must not appear as an empty string.
  EXPECT_EQ(
      json["changes"],
      (Json{{"gameVersionFrom", "1.21.0"},
            {"gameVersionTo", "Spring"},
            {"updated",
             Json::array({Json{
                 {"name", "alpha"}, {"from", "1.0.0"}, {"to", "1.1.0"}}})},
            {"added", Json::array({Json{{"name", "Beta"}, {"to", "2.0"}}})},
            {"removed",
             Json::array({Json{{"name", "gamma"}, {"from", "3.0"}}})}}));
}

}  // namespace
}  // namespace kestrune::bridge
