#include "internal/transport/bridge/instance_controller.hpp"

#include <gtest/gtest.h>

#include <array>

#include "base/log.hpp"
#include "internal/instances/instances_testing.hpp"
#include "internal/transport/bridge/controllers_testing.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::bridge {
namespace {

using testkit::BackgroundLifecycle;
using testkit::ScriptedDialogs;
using Kind = ScriptedDialogs::Kind;

// Totals for "a" and "broken"; "unplayed" has no rows at all.
class Mods final : public mods::StoredModCounter {
 public:
  base::Result<std::map<std::string, mods::InstalledModCounts>> CountStoredMods(
      const base::Context&) override {
    if (fail) return base::Fail(base::Error("disk I/O error"));
    return std::map<std::string, mods::InstalledModCounts>{
        {"a", {.total = 3, .enabled = 2}}, {"broken", {.total = 1}}};
  }
  bool fail = false;
};

class Playtime final : public statistics::PlaytimeReader {
 public:
  base::Result<int64_t> InstancePlaytime(const base::Context&,
                                         std::string_view) override {
    ADD_FAILURE() << "the list reads the play time of all instances at once";
    return 0;
  }
  base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context&) override {
    if (fail) return base::Fail(base::Error("no sessions table"));
    return std::map<std::string, int64_t>{{"a", 3600}, {"broken", 60}};
  }
  bool fail = false;
};

instances::Instance Stored(std::string id) {
  instances::Instance i;
  i.id = std::move(id);
  i.name = "Name " + i.id;
  i.status = "ready";
  i.created_at = base::Time(std::chrono::seconds(1700000000));
  i.updated_at = base::Time(std::chrono::seconds(1700000000)) +
                 std::chrono::nanoseconds(120000000);
  return i;
}

TEST(InstanceDtoTest, OptionalKeysAreLeftOutAndTheCoverAddressCarriesTheTime) {
  instances::Instance bare = Stored("a");
  Json plain = ToJson(ToInstanceDto(bare));
  for (const char* key : {"defaultAccountId", "lastPlayedAt", "coverUrl"}) {
    EXPECT_FALSE(plain.contains(key)) << key;
  }
  EXPECT_EQ(plain["launchArguments"], Json::array());
  EXPECT_EQ(plain["environmentVariables"], Json::object());
  EXPECT_EQ(plain["createdAt"], "2023-11-14T22:13:20Z");
  EXPECT_FALSE(plain.contains("updatedAt"));
  EXPECT_FALSE(plain.contains("coverPath"));
  EXPECT_EQ(plain["playtimeSeconds"], 0);

  instances::Instance covered = bare;
  covered.cover_path = "/data/instances/a/.kestrune-cover-1.png";
  EXPECT_EQ(ToJson(ToInstanceDto(covered))["coverUrl"],
            "/instance-covers/a?v=2023-11-14T22:13:20.12Z");
  covered.updated_at += std::chrono::seconds(1);
  EXPECT_EQ(ToJson(ToInstanceDto(covered))["coverUrl"],
            "/instance-covers/a?v=2023-11-14T22:13:21.12Z")
      << "each update gives the cover a new address";
}

// The list's one-pass text must be the very text the JSON tree gives: the
// page and its tests compare records, and nothing may tell the two apart.
TEST(InstanceDtoTest, TheListTextIsTheTreesTextForEveryKindOfRecord) {
  instances::Instance plain = Stored("i1");
  plain.game_client = "vanilla";
  instances::Instance full = Stored("i2");
  full.description = "with \"quotes\", a \\ and\na line\tbreak \x01\x1f\x7f";
  full.default_account_id = "acc-1";
  full.cover_path = "/d/covers/i2.png";
  full.launch_arguments = {"--tracelog", "", "ünïcödé ✓ 🎮"};
  full.environment_variables = {{"B", "2"}, {"A", "1"}, {"Ä\"key", "v\n"}};
  full.is_pinned = true;
  full.last_played_at = full.created_at + std::chrono::nanoseconds(123456789);
  instances::Instance odd = Stored("i3");
  odd.name = "bad \xff\xfe utf-8 \xc3 cut";
  odd.default_account_id = "";  // an empty optional text is left out
  odd.cover_path = "";          // no cover address
  odd.status = "importing";

  std::vector<InstanceDto> list = EachAs(
      std::vector<instances::Instance>{plain, full, odd}, ToInstanceDto);
  list[1].enabled_mod_count = 14;
  list[1].total_mod_count = 15;
  list[1].playtime_seconds = 9223372036854775807;
  list[2].playtime_seconds = -1;

  EXPECT_EQ(ToJsonText(list), base::json::Dump(ToJson(list)));
  EXPECT_EQ(ToJsonText({}), "[]");
}

TEST(InstanceRequestTest, AbsentAndNullDifferFromPresentAndEmpty) {
  UpdateInstanceRequest absent;
  ASSERT_TRUE(FromJson(Json{{"id", "a"}, {"gameClient", nullptr}}, absent));
  EXPECT_FALSE(absent.game_client);
  EXPECT_FALSE(absent.environment_variables);
  EXPECT_FALSE(absent.cover_source_path);
  EXPECT_FALSE(absent.default_account_id);

  UpdateInstanceRequest empty;
  ASSERT_TRUE(FromJson(Json{{"gameClient", ""},
                            {"environmentVariables", Json::object()},
                            {"coverSourcePath", ""},
                            {"defaultAccountId", " "}},
                       empty));
  EXPECT_EQ(empty.game_client, std::optional<std::string>(""));
  EXPECT_EQ(empty.environment_variables,
            (std::optional<std::map<std::string, std::string>>(
                std::map<std::string, std::string>{})));
  EXPECT_EQ(empty.cover_source_path, std::optional<std::string>(""));
  EXPECT_FALSE(empty.default_account_id) << "a blank account is none";

  CreateInstanceRequest created;
  EXPECT_FALSE(FromJson(Json::array(), created));
  EXPECT_FALSE(FromJson(Json{{"launchArguments", "--x"}}, created));
  UpdateInstanceRequest wrong;
  auto bad = FromJson(Json{{"environmentVariables", {{"A", 1}}}}, wrong);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(wrong.environment_variables) << "nothing half-decoded";
}

class InstanceControllerTest : public ::testing::Test {
 protected:
  InstanceControllerTest() {
    for (const char* id : kListed) {
      instances::Instance stored = Stored(id);
      stored.directory = std::string("/data/instances/") + id;
      EXPECT_TRUE(rows_.SaveInstance(base::Context(), stored));
    }
    controller_ = std::make_shared<InstanceController>(
        InstanceController::Ports{.queries = &queries_,
                                  .sessions = &playtime_,
                                  .mod_counter = &mods_,
                                  .dialogs = &cover_,
                                  .lifecycle = &lifecycle_});
    InstanceController::BindTo(dispatcher_, controller_);
  }

  Reply Call(std::string method, Json args = Json::array()) {
    return dispatcher_.Dispatch(
        bridge::Call{"InstanceController", std::move(method), std::move(args)});
  }

  static constexpr const char* kListed[] = {"a", "broken", "unplayed"};

  instances::MemoryRepository rows_;
  instances::QueryService queries_{&rows_};
  Mods mods_;
  Playtime playtime_;
  ScriptedDialogs dialogs_;
  CoverDialog cover_{dialogs_};
  BackgroundLifecycle lifecycle_;
  std::shared_ptr<InstanceController> controller_;
  Dispatcher dispatcher_;
};

TEST_F(InstanceControllerTest, TheListCountsModsAndPlayTimeAndSurvivesFailures) {
  struct Case {
    bool mods_fail;
    bool playtime_fail;
    // total, enabled, seconds of "a", "broken", "unplayed"
    std::array<std::array<int, 3>, 3> expected;
  } cases[] = {
      {false, false, {{{3, 2, 3600}, {1, 0, 60}, {0, 0, 0}}}},
      {true, false, {{{0, 0, 3600}, {0, 0, 60}, {0, 0, 0}}}},
      {false, true, {{{3, 2, 0}, {1, 0, 0}, {0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mods_fail << c.playtime_fail);
    mods_.fail = c.mods_fail;
    playtime_.fail = c.playtime_fail;
    testsupport::LogRecorder log;
    Reply listed = Call("ListInstances");
    ASSERT_TRUE(listed.ok) << listed.body;
    Json list = *base::json::Parse(listed.body);
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i]["id"], kListed[i]);
      EXPECT_EQ(list[i]["totalModCount"], c.expected[i][0]);
      EXPECT_EQ(list[i]["enabledModCount"], c.expected[i][1]);
      EXPECT_EQ(list[i]["playtimeSeconds"], c.expected[i][2]);
    }
    EXPECT_EQ(log.Contains(base::log::kWarn,
                           "could not count mods for the instance list"),
              c.mods_fail);
    EXPECT_EQ(
        log.Contains(base::log::kWarn,
                     "could not read the playtime for the instance list"),
        c.playtime_fail);
  }
  mods_.fail = playtime_.fail = false;

  Reply one = Call("GetInstance", Json{"a"});
  ASSERT_TRUE(one.ok);
  EXPECT_EQ((*base::json::Parse(one.body))["totalModCount"], 0)
      << "only the list fills the counts";
  Reply missing = Call("GetInstance", Json{"zzz"});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "INSTANCE_NOT_FOUND: Instance not found");
  for (const char* id : kListed) {
    ASSERT_TRUE(rows_.DeleteInstance(base::Context(), id));
  }
  EXPECT_EQ(Call("ListInstances").body, "[]");
}

TEST_F(InstanceControllerTest, TheCoverPickerOffersPicturesAndCancelsEmpty) {
  dialogs_.Answer("/pics/me.png");
  EXPECT_EQ(Call("SelectInstanceCover").body, "\"/pics/me.png\"");
  EXPECT_EQ(Call("SelectInstanceCover").body, "\"\"") << "cancelled";
  dialogs_.Fail(base::Error("no display"));
  Reply failed = Call("SelectInstanceCover");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "no display");
  std::vector<ScriptedDialogs::ShownDialog> shown = dialogs_.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, Kind::kOpenFile);
  EXPECT_EQ(shown[0].dialog.title, "Select an instance cover");
  ASSERT_EQ(shown[0].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[0].dialog.filters[0].name,
            "Images (*.png, *.jpg, *.jpeg, *.gif)");
  EXPECT_EQ(shown[0].dialog.filters[0].patterns, "*.png;*.jpg;*.jpeg;*.gif");
  EXPECT_TRUE(shown[0].dialog.proposed_name.empty());
}

TEST(InstancePackageControllerTest, DialogsProposeAPackageName) {
  struct Case {
    std::string given, proposed;
  };
  for (const Case& c : std::vector<Case>{
           {"", "instance.kestrune"},
           {"Winter", "Winter.kestrune"},
           {"Winter.zip", "Winter.zip"},
           {"v1.2/Winter", "v1.2/Winter.kestrune"},
           {"a.b\\Winter", "a.b\\Winter.kestrune"},
       }) {
    EXPECT_EQ(ProposedPackageName(c.given), c.proposed) << c.given;
  }

  ScriptedDialogs dialogs;
  BackgroundLifecycle lifecycle;
  instances::PackageService packages({});
  InstancePackageController controller(
      {.packages = &packages, .dialogs = &dialogs, .lifecycle = &lifecycle});
  dialogs.Answer("/out/Winter.kestrune");
  EXPECT_EQ(*controller.SelectExportPath("Winter"), "/out/Winter.kestrune");
  EXPECT_EQ(*controller.SelectPackageFile(), "");
  auto shown = dialogs.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, Kind::kSaveFile);
  EXPECT_EQ(shown[0].dialog.title, "Export Kestrune instance");
  EXPECT_EQ(shown[0].dialog.proposed_name, "Winter.kestrune");
  EXPECT_EQ(shown[1].kind, Kind::kOpenFile);
  EXPECT_EQ(shown[1].dialog.title, "Import a Kestrune instance");
  EXPECT_TRUE(shown[1].dialog.proposed_name.empty());
  for (const auto& s : shown) {
    ASSERT_EQ(s.dialog.filters.size(), 1u);
    EXPECT_EQ(s.dialog.filters[0].name, "Kestrune packages (*.kestrune)");
    EXPECT_EQ(s.dialog.filters[0].patterns, "*.kestrune");
  }
}

TEST(PackageDtoTest, EmptyListsStayListsAndEmptyTextsAreLeftOut) {
  instances::PackageManifest manifest;
  manifest.schema_version = 3;
  manifest.name = "Pack";
  manifest.game_version = {.id = "1.21.0", .name = "1.21.0"};
  Json bare = ToJson(PackageManifestDto{manifest});
  EXPECT_EQ(bare["mods"], Json::array());
  EXPECT_EQ(bare["configFiles"], Json::array());
  EXPECT_EQ(bare["launchArguments"], Json::array());
  EXPECT_FALSE(bare.contains("description"));
  EXPECT_FALSE(bare.contains("author"));
  EXPECT_FALSE(bare.contains("gameClient"));

  manifest.author = instances::PackageAuthor{.name = "Me"};
  manifest.mods.push_back({.name = "Mod",
                           .file_name = "mod.zip",
                           .source = "embedded",
                           .enabled = true,
                           .update_policy = "pinned"});
  Json full = ToJson(PackageManifestDto{manifest});
  EXPECT_EQ(full["author"], (Json{{"name", "Me"}}));
  EXPECT_EQ(full["mods"][0], (Json{{"name", "Mod"},
                                   {"fileName", "mod.zip"},
                                   {"source", "embedded"},
                                   {"enabled", true}}));

  instances::PackageInspection inspection;
  inspection.mods.push_back({.name = "M", .status = "missing"});
  inspection.mods.push_back(
      {.name = "E", .status = "embedded", .has_embedded = true});
  Json inspected = ToJson(PackageInspectionDto{inspection});
  EXPECT_FALSE(inspected["mods"][0].contains("hasEmbedded"));
  EXPECT_FALSE(inspected["mods"][0].contains("message"));
  EXPECT_EQ(inspected["mods"][1]["hasEmbedded"], true);
  EXPECT_EQ(inspected["warnings"], Json::array());
}

}  // namespace
}  // namespace kestrune::bridge
