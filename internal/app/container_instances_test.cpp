// The instance controllers and the cover handler as the page reaches them:
// through the container's dispatcher and its extra asset handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/json.hpp"
#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/recovery_rows.hpp"
#include "testing/log_recorder.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using base::json::Json;
using testsupport::WriteFile;

// Gives the start of a PNG, padded with zeros to `size`. The explicit length of 26 is needed
// because the literal contains zero bytes, at which a constructor taking only the pointer would
// stop. Sizes below 26 have no effect: Png(10) is 26 bytes long.
std::string Png(size_t size = 64) {
  std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0",
                  26);
  png.resize(std::max(size, png.size()), '\0');
  return png;
}

// Runs each test on a started container with game version 1.21.0 installed, since the instances
// created below name that version. Calls go through the dispatcher with JSON arguments, so
// argument decoding and error texts are tested along with the services.
class InstanceControllersTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    auto built = NewWithHome(Home());
    ASSERT_TRUE(built) << built.error().Text();
    app_ = std::move(*built);
    testkit::StartUp(*app_, window_, base::Context::Background());
    // A folder holding just a vs/vintagestory script is enough for InstallLocal to accept it as a
    // game.
    const std::string source = TempPath("game");
    WriteFile(source + "/vs/vintagestory", "#!/bin/sh\n");
    auto installed =
        app_->services().Get<VersionServices>().versions->InstallLocal(
            base::Context::Background(),
            {.id = "1.21.0", .name = "1.21.0", .source_path = source});
    ASSERT_TRUE(installed) << installed.error().Text();
  }
  void TearDown() override {
    // The pointer is null when SetUp could not build the container. The container is shut down and
    // destroyed before the base fixture takes its own state down.
    if (app_) app_->Shutdown(base::Context::Background());
    app_.reset();
    HomeTest::TearDown();
  }

  // The call's JSON result; a failure when it is rejected.
  Json Call(std::string method, Json args) {
    // The body of a rejected call is plain text and not JSON, so parsing it fails and the caller
    // gets a null value; the failure is already recorded by then.
    bridge::Reply reply = Try(std::move(method), std::move(args));
    EXPECT_TRUE(reply.ok) << reply.body;
    auto parsed = base::json::Parse(reply.body);
    return parsed ? *parsed : Json();
  }
  // Dispatches on the test's own thread and returns the reply unchecked, for the calls that are
  // meant to be refused.
  bridge::Reply Try(std::string method, Json args) {
    return app_->Controllers().Dispatch(
        bridge::Call{"InstanceController", std::move(method), std::move(args)});
  }
  // A refused cover still yields a response, one with status 404. An empty result means that the
  // handler gave no response, which fails the test here.
  bridge::AssetResponse Get(const std::string& path) {
    auto served = app_->ExtraAssets()->Serve(path);
    EXPECT_TRUE(served) << path;
    return served ? *served : bridge::AssetResponse{};
  }
  // Points the stored cover at `path`, as an edit of the database would.
  void StoreCover(const std::string& id, const std::string& path) {
    // Writing the row directly goes around the checks of UpdateInstance, so the cover handler has
    // to judge the path by itself when it serves it.
    platform::sqlite::InstanceRows rows(app_->database());
    auto stored = rows.GetInstance(base::Context::Background(), id);
    ASSERT_TRUE(stored);
    stored->cover_path = path;
    ASSERT_TRUE(rows.SaveInstance(base::Context::Background(), *stored));
  }

  testkit::NoWindow window_;
  std::unique_ptr<Container> app_;
};

TEST_F(InstanceControllersTest, CreateListAndUpdateKeepOrClearAsTheRequestSays) {
  // The request carries unknownKey to show that a key the controller does not know is ignored and
  // does not fail the call.
  Json created = Call("CreateInstance",
                      Json::array({Json{{"name", "Winter"},
                                        {"gameVersionId", "1.21.0"},
                                        {"gameClient", "optimum"},
                                        {"launchArguments", {"--a"}},
                                        {"environmentVariables", {{"A", "1"}}},
                                        {"unknownKey", true}}}));
  const std::string id = created.value("id", "");
  ASSERT_FALSE(id.empty());
  // A count of zero is sent as 0, whereas an unset account or cover leaves its key out of the JSON
  // altogether.
  EXPECT_EQ(created["totalModCount"], 0);
  EXPECT_FALSE(created.contains("defaultAccountId"));
  EXPECT_FALSE(created.contains("coverUrl"));

  Json listed = Call("ListInstances", Json::array());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["totalModCount"], 0);
  EXPECT_EQ(listed[0]["enabledModCount"], 0);
  EXPECT_EQ(listed[0]["playtimeSeconds"], 0);

  Json updated = Call("UpdateInstance",
                      Json::array({Json{{"id", id},
                                        {"name", "Summer"},
                                        {"gameVersionId", "1.21.0"}}}));
  EXPECT_EQ(updated["name"], "Summer");
  EXPECT_EQ(updated["launchArguments"], Json::array())
      << "no launchArguments leaves none";
  EXPECT_EQ(updated["gameClient"], "optimum") << "no gameClient keeps it";
  EXPECT_EQ(updated["environmentVariables"], (Json{{"A", "1"}}))
      << "no environmentVariables keeps them";
  // Clearing the variables takes an explicit empty object, because a request without the key, like
  // the one before, keeps them.
  Json cleared = Call("UpdateInstance",
                      Json::array({Json{{"id", id},
                                        {"name", "Summer"},
                                        {"gameVersionId", "1.21.0"},
                                        {"gameClient", nullptr},
                                        {"environmentVariables", Json::object()}}}));
  EXPECT_EQ(cleared["gameClient"], "optimum") << "null reads as absent";
  EXPECT_EQ(cleared["environmentVariables"], Json::object());
  EXPECT_EQ(Call("GetInstance", Json::array({id}))["name"], "Summer");
  EXPECT_EQ(Call("SetInstancePinned", Json::array({id, true}))["isPinned"],
            true);

  // A refusal puts an error code, a colon and a readable text in the body. Here the id is checked
  // before the missing version could matter.
  bridge::Reply unknown = Try(
      "UpdateInstance", Json::array({Json{{"id", "nope"}, {"name", "x"}}}));
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.body.starts_with("INSTANCE_NOT_FOUND: ")) << unknown.body;
  // Despite the variable's name the instance name is not empty: it has 81 characters, one more
  // than the limit of 80.
  bridge::Reply blank = Try("CreateInstance",
                            Json::array({Json{{"name", std::string(81, 'n')},
                                              {"gameVersionId", "1.21.0"}}}));
  EXPECT_EQ(blank.body, "VALIDATION_ERROR: Name cannot exceed 80 characters");
  EXPECT_FALSE(Try("GetInstance", Json::array()).ok) << "wrong arity";
  // The string "yes" is not converted to a boolean; an argument of the wrong type rejects the
  // call.
  EXPECT_FALSE(Try("SetInstancePinned", Json::array({id, "yes"})).ok);

  Json clone = Call("CloneInstance",
                    Json::array({Json{{"sourceId", id}, {"name", "Copy"}}}));
  EXPECT_EQ(clone["name"], "Copy");
  EXPECT_EQ(Call("ListInstances", Json::array()).size(), 2u);
  // The second argument asks for the files to be deleted too, so the clone's directory must be
  // gone afterwards. A call without a result answers with JSON null.
  EXPECT_EQ(Try("DeleteInstance", Json::array({clone["id"], true})).body,
            "null");
  EXPECT_FALSE(fs::exists(clone.value("directory", "")));
}

// Follows one instance through a version change that takes a snapshot, the deletion of that
// snapshot while another record refers to it, and a change that is refused because no snapshot can
// be taken.
TEST_F(InstanceControllersTest, AVersionChangeTakesASafetySnapshotFirst) {
  const std::string source = TempPath("game-2");
  // The second version has an id, 1.21.1, that differs from its name, Spring, so the manifest
  // shows which of the two is recorded.
  WriteFile(source + "/vs/vintagestory", "#!/bin/sh\n");
  ASSERT_TRUE(app_->services().Get<VersionServices>().versions->InstallLocal(
      base::Context::Background(),
      {.id = "1.21.1", .name = "Spring", .source_path = source}));
  Json created = Call("CreateInstance",
                      Json::array({Json{{"name", "Winter"},
                                        {"gameVersionId", "1.21.0"}}}));
  const std::string id = created.value("id", "");
  const fs::path folder = created.value("directory", "");
  // Gives the snapshot a file whose content can be compared after the copy.
  WriteFile(folder / "SaveGame/w/world.vcdbs", "world");

  Call("UpdateInstance", Json::array({Json{{"id", id},
                                           {"name", "Winter"},
                                           {"gameVersionId", "1.21.1"}}}));
  const fs::path snapshots_dir = fs::path(Home()) / "backups/instances" / id;
  std::vector<fs::path> taken;
  for (const auto& entry : fs::directory_iterator(snapshots_dir)) {
    taken.push_back(entry.path());
  }
  // Exactly one entry means one snapshot for one change, and no staging folder left beside it.
  ASSERT_EQ(taken.size(), 1u);
  auto manifest =
      base::json::Parse(testsupport::ReadFile(taken[0] / "manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["type"], "automatic");
  EXPECT_EQ((*manifest)["reason"], "before_game_version_change");
  // The target is recorded by its name, Spring, and not by its id. The starting version has 1.21.0
  // as both id and name, so that value does not tell them apart.
  EXPECT_EQ((*manifest)["context"],
            (Json{{"fromGameVersion", "1.21.0"}, {"toGameVersion", "Spring"}}));
  // The instance already names 1.21.1 by now, so the old version in the manifest shows that the
  // snapshot was taken before the change.
  EXPECT_EQ((*manifest)["gameVersion"], "1.21.0");
  EXPECT_EQ(testsupport::ReadFile(taken[0] / "data/SaveGame/w/world.vcdbs"),
            "world");

  // Deleting the snapshot that the last known good state names drops only
  // the reference.
  const std::string snapshot_id = taken[0].filename().string();
  platform::sqlite::RecoveryRows recovery(app_->database());
  recovery::LastKnownGood good;
  good.instance_id = id;
  good.recorded_at = base::Now();
  good.game_version = "1.21.0";
  good.snapshot_id = snapshot_id;
  ASSERT_TRUE(recovery.SaveLastKnownGood(base::Context::Background(), good));
  const SnapshotServices& snapshots = app_->services().Get<SnapshotServices>();
  // The reference has to be visible before the deletion; otherwise finding it empty afterwards
  // would prove nothing.
  EXPECT_EQ(snapshots.last_known_good->ProtectedSnapshotID(
                base::Context::Background(), id),
            snapshot_id);
  ASSERT_TRUE(snapshots.snapshots->Delete(base::Context::Background(), id,
                                          snapshot_id));
  auto kept = recovery.GetLastKnownGood(base::Context::Background(), id);
  ASSERT_TRUE(kept);
  // Only the snapshot id is emptied. The record itself and its game version stay.
  EXPECT_EQ(kept->snapshot_id, "");
  EXPECT_EQ(kept->game_version, "1.21.0");
  // The last check of this test expects an empty folder too, so it depends on this starting point.
  ASSERT_TRUE(fs::is_empty(snapshots_dir));

  // A snapshot that cannot be taken keeps the instance as it was.
  fs::create_symlink("/etc/hostname", folder / "link");
  // The symbolic link in the instance folder makes the snapshot fail, and with it the change from
  // 1.21.1 back to 1.21.0.
  bridge::Reply refused =
      Try("UpdateInstance", Json::array({Json{{"id", id},
                                              {"name", "Winter"},
                                              {"gameVersionId", "1.21.0"}}}));
  EXPECT_EQ(refused.body,
            "FILE_PERMISSION_DENIED: Could not create a safety backup. The "
            "instance was not modified");
  EXPECT_EQ(Call("GetInstance", Json::array({id}))["gameVersionId"], "1.21.1");
  EXPECT_TRUE(fs::is_empty(snapshots_dir)) << "no staging folder is left";
}

TEST_F(InstanceControllersTest,
       TheListCountsStoredModsAndRemovalsAreSnapshotted) {
  Json created = Call(
      "CreateInstance",
      Json::array({Json{{"name", "Modded"}, {"gameVersionId", "1.21.0"}}}));
  const std::string id = created.value("id", "");
  const std::string folder = created.value("directory", "");
  // The archive is put into the folder directly and not through the mod service, so no stored
  // record knows of it yet.
  velquist::modinfo::testkit::WriteArchive(
      folder + "/Mods/oak.zip", {{"modinfo.json", R"({"modid":"oak"})"}});
  Json before = Call("ListInstances", Json::array());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["totalModCount"], 0) << "the list scans no folder";

  // ListMods reads the folder and stores what it finds. ListInstances counts those stored records,
  // so its total goes from 0 to 1 through this call alone.
  auto listed = app_->services().Get<ModServices>().mods->ListMods(
      base::Context::Background(), id);
  ASSERT_TRUE(listed) << listed.error().Text();
  Json after = Call("ListInstances", Json::array());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["totalModCount"], 1);
  EXPECT_EQ(after[0]["enabledModCount"], 1);

  // A removal asks for a safety snapshot first.
  mods::Service& mods = *app_->services().Get<ModServices>().mods;
  // The id comes from the listing above, so the removal depends on that scan. Nothing else is
  // installed, so asking for dependencies as well still removes one mod.
  ASSERT_TRUE(mods.DeleteMod(base::Context::Background(), listed->at(0).id,
                             /*with_dependencies=*/true));
  EXPECT_FALSE(fs::exists(folder + "/Mods/oak.zip"));
  std::vector<fs::path> taken;
  for (const auto& entry :
       fs::directory_iterator(fs::path(Home()) / "backups/instances" / id)) {
    taken.push_back(entry.path());
  }
  ASSERT_EQ(taken.size(), 1u);
  auto manifest =
      base::json::Parse(testsupport::ReadFile(taken[0] / "manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["reason"], "before_mod_removal");
  // Values in the context are strings: the one affected mod is written as "1" and not as a number.
  EXPECT_EQ((*manifest)["context"], (Json{{"affectedMods", "1"}}));
}

TEST_F(InstanceControllersTest, CoversAreServedOnlyFromInsideTheFolder) {
  Json created = Call("CreateInstance",
                      Json::array({Json{{"name", "Covered"},
                                        {"gameVersionId", "1.21.0"}}}));
  const std::string id = created.value("id", "");
  const std::string folder = created.value("directory", "");
  const std::string picture = TempPath("picture.png");
  WriteFile(picture, Png());
  // The dialog needs a window, and the refusal is a bare sentence without an error code in front.
  // The test therefore passes the picture's path to UpdateInstance itself.
  bridge::Reply no_window = Try("SelectInstanceCover", Json::array());
  EXPECT_EQ(no_window.body, "no window is open to show the dialog");
  Json chosen = picture;
  Json covered =
      Call("UpdateInstance", Json::array({Json{{"id", id},
                                               {"name", "Covered"},
                                               {"gameVersionId", "1.21.0"},
                                               {"coverSourcePath", chosen}}}));
  const std::string url = covered.value("coverUrl", "");
  // The response may be cached for 31536000 seconds, which is 365 days, and is marked immutable. A
  // browser can then keep showing the old picture for an address it knows, so a new cover needs a
  // different v.
  ASSERT_TRUE(url.starts_with("/instance-covers/" + id + "?v=")) << url;

  bridge::AssetResponse served = Get(url);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "image/png");
  EXPECT_EQ(served.cache_control, "private, max-age=31536000, immutable");
  EXPECT_EQ(served.body, Png());
  EXPECT_EQ(Get("/instance-covers/" + id).status, 200) << "without the query";

  // A PNG under a .jpg name: the content type has to come from the bytes. Png(10) also makes this
  // the shortest picture, 26 bytes.
  WriteFile(folder + "/small.jpg", Png(10));
  StoreCover(id, folder + "/small.jpg");
  EXPECT_EQ(Get(url).content_type, "image/png") << "sniffed, not named";
  // The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes are served, and big.png with one byte
  // more is refused below.
  WriteFile(folder + "/exact.png", Png(8 * 1024 * 1024));
  StoreCover(id, folder + "/exact.png");
  EXPECT_EQ(Get(url).status, 200) << "exactly 8 MiB";

  WriteFile(folder + "/big.png", Png(8 * 1024 * 1024 + 1));
  WriteFile(folder + "/text.png", "just some text, not a picture");
  WriteFile(TempPath("outside/cover.png"), Png());
  // The link leads to exact.png, which was just served under its own name, so a refusal can only
  // be due to the link. The folder link `inner` does the same for a picture in a real subfolder,
  // while `linked` leads out of the instance folder.
  fs::create_symlink(folder + "/exact.png", folder + "/link.png");
  fs::create_directory_symlink(TempPath("outside"), folder + "/linked");
  fs::create_directories(folder + "/real");
  WriteFile(folder + "/real/cover.png", Png());
  fs::create_directory_symlink(folder + "/real", folder + "/inner");
  struct Case {
    std::string cover;  // empty: the address alone is wrong
    std::string path;
  };
  const std::string address = "/instance-covers/" + id;
  testsupport::LogRecorder log;
  // In the first four cases the stored cover is still exact.png, which can be served, so the
  // address alone must cause the 404. The others use the correct address and store a cover that is
  // too large, not a picture, reached through a link, outside the folder, missing, a directory or
  // a relative path.
  for (const Case& c : std::vector<Case>{
           {"", "/instance-covers/"},
           {"", "/instance-covers/" + id + "/x"},
           {"", "/instance-covers/unknown"},
           {"", "/elsewhere/" + id},
           {folder + "/big.png", address},
           {folder + "/text.png", address},
           {folder + "/link.png", address},
           {folder + "/linked/cover.png", address},
           {folder + "/inner/cover.png", address},
           {folder + "/../" + fs::path(folder).filename().string() +
                "-x/cover.png",
            address},
           {TempPath("outside/cover.png"), address},
           {folder + "/missing.png", address},
           {folder, address},
           {"cover.png", address},
       }) {
    if (!c.cover.empty()) StoreCover(id, c.cover);
    bridge::AssetResponse refused = Get(c.path);
    EXPECT_EQ(refused.status, 404) << c.cover << " " << c.path;
    // The body is the same for each case, so the page cannot tell from it why a cover was refused.
    EXPECT_EQ(refused.body, "404 page not found") << c.cover;
  }
  EXPECT_TRUE(log.Records().empty()) << "refusals log nothing";

  // Puts back a cover that can be served. Otherwise coverUrl could be absent because of the bad
  // path that the last case stored, and not because the empty coverSourcePath removed the cover.
  StoreCover(id, folder + "/exact.png");
  Json removed =
      Call("UpdateInstance", Json::array({Json{{"id", id},
                                               {"name", "Covered"},
                                               {"gameVersionId", "1.21.0"},
                                               {"coverSourcePath", ""}}}));
  EXPECT_FALSE(removed.contains("coverUrl"));
}

}  // namespace
}  // namespace kestrune::app
