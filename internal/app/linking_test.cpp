// Local mod files taken into the library and linked to the catalog, over
// the real store, mod rows, mod folders and registry, against a mod
// database on 127.0.0.1 over HTTPS; and the import of existing game data
// linking what it brought, through the container.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/app/app_testing.hpp"
#include "internal/app/data_import_wiring.hpp"
#include "internal/app/mod_stack_testing.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/service.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/modcatalog/client.hpp"
#include "internal/platform/modstorage/store.hpp"
#include "testing/fake_server.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/moddb/catalog_testing.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::Respond;
using velquist::modinfo::testkit::WriteArchive;
namespace moddb = velquist::moddb::testkit;

// Mod 7 declares "mod7" and has release 700 ("mod-1.2.0.zip"); mod 9
// declares "mod9" and has release 900, whose file name the library refuses.
void ServeCatalog(testsupport::FakeServer& server) {
  server.Get("/api/mods",
             Respond(200, moddb::CatalogBody({moddb::FakeMod(7, "Seven"),
                                              moddb::FakeMod(9, "Nine")})));
  server.Get("/api/mod/7",
             Respond(200, moddb::DetailsBody(7, "seven", {"1.2.0"}, {})));
  // The helper picks the file name itself, so the body is parsed, the first release's name
  // replaced, and the result served as text again.
  base::json::Json nine =
      *base::json::Parse(moddb::DetailsBody(9, "nine", {"2.0.0"}, {}));
  nine["mod"]["releases"][0]["filename"] = "nine.jar";
  server.Get("/api/mod/9", Respond(200, nine.dump()));
}

// The text is joined without escaping, so neither argument may contain a quote or a backslash.
std::string ModInfo(std::string mod_id, std::string version) {
  return R"({"modid":")" + mod_id + R"(","version":")" + version + R"("})";
}

// Puts the catalog service over a real store, mod service and HTTPS client. The members depend on
// their order of declaration: the server has to be listening before catalog_ asks for its address,
// and service_ comes last because its ports point at the members above it.
class UploadModsTest : public testkit::ModStackTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp only leaves that function. The wrapper makes this one
    // stop as well, instead of going on with a half-built stack.
    ASSERT_NO_FATAL_FAILURE(ModStackTest::SetUp());
    AddVersion("1.21.0");
    // Three instances hold the same mod 7 archive, so one upload has several places to bind.
    // Listing through the service after the archive is written makes the mod known there before
    // any upload.
    for (const std::string id : {"i1", "i2", "i3"}) {
      const std::string dir = AddInstance(id, "Instance " + id, "1.21.0");
      WriteArchive(dir + "/Mods/seven.zip",
                   {{"modinfo.json", ModInfo("mod7", "1.2.0")}});
      ASSERT_TRUE(mods_.ListMods(ctx_, id));
    }
    fs::create_directories(src_);
    // The picked files cover the possible outcomes: a match for mod 7, an id the catalog lacks, a
    // file that is no mod archive, and a match for mod 9 whose release name is refused.
    WriteArchive(src_ + "/seven-local.zip",
                 {{"modinfo.json", ModInfo("mod7", "1.2.0")}});
    WriteArchive(src_ + "/unknown.zip",
                 {{"modinfo.json", ModInfo("nobody", "1.0")}});
    testsupport::WriteFile(src_ + "/readme.txt", "hello");
    WriteArchive(src_ + "/nine.zip",
                 {{"modinfo.json", ModInfo("mod9", "2.0.0")}});
  }

  // Expects exactly one stored mod in the instance. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value, and so needs its own fallback for a failed or empty
  // listing.
  std::string SourceOf(const std::string& instance) {
    auto listed = mod_rows_.ListMods(ctx_, instance);
    EXPECT_TRUE(listed && listed->size() == 1u);
    return listed && !listed->empty() ? listed->front().source : "";
  }

  std::string src_ = root_ + "/picked";
  testsupport::FakeServer server_{testsupport::Scheme::kHttps};
  // Listening before the catalog client below takes its address.
  bool serving_ = [this] {
    // The routes are registered before the server starts, so no request can arrive ahead of them.
    ServeCatalog(server_);
    server_.Start();
    return true;
  }();
  platform::modstorage::Store store_{DownloadedModsRoot(root_)};
  // Only the catalog service's events are recorded.
  mods::Service mods_{[this] {
    mods::Service::Ports ports = ModServicePorts();
    ports.events = nullptr;
    return ports;
  }()};
  // The test server's certificate is handed over as an extra authority; without it the client
  // could not verify the HTTPS connection.
  platform::modcatalog::Client catalog_{
      velquist::vshttp::Options{.base_url = server_.BaseUrl() + "/api",
                                .extra_ca_pem = server_.CertificatePEM()}};
  mods::ModTaskManager tasks_{&events_};
  mods::CatalogService service_{mods::CatalogService::Ports{
      .repository = &mod_rows_,
      .catalog = &catalog_,
      .downloads = &store_,
      .lister = &mods_,
      .gate = &gate_,
      .lock = &registry_,
      .events = &events_,
      .tasks = &tasks_,
      .now = base::Now,
      .new_id = base::NewId,
  }};
};

TEST_F(UploadModsTest, MatchesEnterTheLibraryAndBindEveryIdleInstance) {
  // Kept to show later that the library got an identical copy and that the picked file was left as
  // it was.
  const std::string original = ReadFile(src_ + "/seven-local.zip");
  // Holding the slot of i3 during the upload makes it the one instance that is not idle. It is
  // released straight after the call, so the later checks see what the upload did while it was
  // held.
  mutations::Slot::Acquired busy =
      slot_.TryAcquire("i3", "snapshot-reservation");
  ASSERT_TRUE(busy.release);
  // Each file gets its own outcome, here one linked, one not matched and one failed. The call as a
  // whole succeeds because one file was added.
  auto uploaded = service_.UploadMods(
      ctx_,
      {src_ + "/seven-local.zip", src_ + "/unknown.zip", src_ + "/readme.txt"});
  busy.release();
  ASSERT_TRUE(uploaded) << uploaded.error.Text();
  ASSERT_EQ(uploaded.value.linked.size(), 1u);
  EXPECT_EQ(uploaded.value.linked[0].version_id, "700");
  ASSERT_EQ(uploaded.value.not_matched.size(), 1u);
  EXPECT_EQ(uploaded.value.not_matched[0].reason, "not_in_catalog");
  EXPECT_EQ(uploaded.value.not_matched[0].name, "nobody");
  ASSERT_EQ(uploaded.value.failed.size(), 1u);
  EXPECT_EQ(uploaded.value.failed[0].reason, "Unsupported mod file type");

  // The path is made of the mod id, the release id and the release's file name: mod 7, release 700
  // and mod-1.2.0.zip, not the picked name seven-local.zip.
  const std::string copy = DownloadedModsRoot(root_) + "/7/700/mod-1.2.0.zip";
  EXPECT_EQ(ReadFile(copy), original) << "under the release's name";
  EXPECT_EQ(ReadFile(src_ + "/seven-local.zip"), original);
  auto record = store_.Get(ctx_, "7", "700");
  ASSERT_TRUE(record) << record.error().Text();
  EXPECT_EQ(record->file_path, copy);
  // The source names the catalog, the mod and the release, so a bound instance changes from local
  // to moddb:7:700.
  EXPECT_EQ(SourceOf("i1"), "moddb:7:700");
  EXPECT_EQ(SourceOf("i2"), "moddb:7:700");
  EXPECT_EQ(SourceOf("i3"), "local") << "busy while binding";
  // One event tells of the changed library, followed by one for each bound instance, i1 and i2.
  // The busy i3 adds none, so the list has three entries.
  EXPECT_EQ(events_.Names(),
            (std::vector<std::string>{"mods:downloads-changed", "mod:linked",
                                      "mod:linked"}));
  // An upload is announced with the same event fields as a download: the task id is present but
  // blank, and the dependencies are an empty array, not null.
  EXPECT_EQ(events_.Events()[0].payload["taskId"], "");
  EXPECT_EQ(events_.Events()[0].payload["downloadedDependencies"],
            base::json::Json::array());

  // Release 700 is in the library by now, so the file is reported as skipped under its base name.
  // That still counts as success, and the event count stays at three.
  auto again = service_.UploadMods(ctx_, {src_ + "/seven-local.zip"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value.skipped, (std::vector<std::string>{"seven-local.zip"}));
  EXPECT_EQ(events_.Names().size(), 3u);

  // When the only file fails, the call fails too, yet its value still carries the reason for that
  // file. The caller can therefore show both.
  auto nothing = service_.UploadMods(ctx_, {src_ + "/readme.txt"});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error.Text(),
            "INVALID_MOD_FILE: No mods were added to the library");
  EXPECT_EQ(nothing.value.failed.size(), 1u);
  // An empty selection is a validation error, distinct from a selection of which nothing could be
  // added.
  EXPECT_EQ(errs::CodeOf(service_.UploadMods(ctx_, {}).error),
            errs::kValidationError);
}

TEST_F(UploadModsTest, WhatIsNoRegularFileFailsAlone) {
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
  // test. Its type has to be found out without that.
  ASSERT_EQ(::mkfifo((src_ + "/fifo.zip").c_str(), 0644), 0);
  fs::create_directories(src_ + "/folder.zip");
  // The link points at a valid mod archive, so its refusal shows that links are not followed.
  fs::create_symlink(src_ + "/seven-local.zip", src_ + "/link.zip");
  auto uploaded = service_.UploadMods(
      ctx_, {src_ + "/fifo.zip", src_ + "/folder.zip", src_ + "/link.zip",
             src_ + "/gone.zip", src_ + "/nine.zip"});
  ASSERT_TRUE(uploaded) << uploaded.error.Text();
  // The failures come in the order of the input, which lets them be compared with the reasons by
  // index. The missing file has a different reason because there is nothing whose type could be
  // checked.
  ASSERT_EQ(uploaded.value.failed.size(), 4u);
  const char* reasons[] = {"The mod file is not a regular file",
                           "The mod file is not a regular file",
                           "The mod file is not a regular file",
                           "Could not read the mod file"};
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(uploaded.value.failed[n].reason, reasons[n])
        << uploaded.value.failed[n].file_name;
  }
  // Four failures do not stop the last file: nine.zip is still matched to release 900 and copied.
  ASSERT_EQ(uploaded.value.linked.size(), 1u);
  EXPECT_EQ(ReadFile(DownloadedModsRoot(root_) + "/9/900/nine.zip"),
            ReadFile(src_ + "/nine.zip"))
      << "the release's own name is refused, so the file keeps its own";
  // The pipe is still there and still a pipe, so the failed upload neither removed nor replaced
  // it.
  EXPECT_EQ(fs::status(src_ + "/fifo.zip").type(), fs::file_type::fifo);
}

// Runs the whole container in a temporary home against the fake catalog, with one installed game
// version for the import to refer to.
class ImportLinkingTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    ServeCatalog(server_);
    server_.Start();
    // The container's options take the certificate as a file path, not as text, so it is written
    // out before the container is built.
    const std::string ca = TempPath("ca.pem");
    testsupport::WriteFile(ca, server_.CertificatePEM());
    auto built = NewWithHome(
        Home(), Options{.mod_database_url = server_.BaseUrl() + "/api",
                        .extra_ca_file = ca});
    ASSERT_TRUE(built) << built.error().Text();
    app_ = std::move(*built);
    testkit::StartUp(*app_, window_, ctx_);
    const std::string game = TempPath("game");
    testsupport::WriteFile(game + "/vs/vintagestory", "#!/bin/sh\n");
    // InstallLocal only starts an operation, so the set-up waits for that to end. The import later
    // names this version by the id 1.21.0.
    auto installed =
        app_->services().Get<VersionServices>().versions->InstallLocal(
            ctx_, {.id = "1.21.0", .name = "1.21.0", .source_path = game});
    ASSERT_TRUE(installed) << installed.error().Text();
    (void)app_->operations().Wait(ctx_, installed->id);
  }
  void TearDown() override {
    // The container is missing if SetUp failed before building it. Otherwise it is shut down and
    // destroyed before the base class tears down the home it works in.
    if (app_) app_->Shutdown(ctx_);
    app_.reset();
    HomeTest::TearDown();
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::FakeServer server_{testsupport::Scheme::kHttps};
  testkit::NoWindow window_;
  std::unique_ptr<Container> app_;
};

TEST_F(ImportLinkingTest, ModsThatStayLocalAreCountedInTheImportsLogLine) {
  // Of the four files only known.zip matches the catalog. The unknown id, the bare source file and
  // the archive with unreadable mod info stay local, which makes the three warnings expected in
  // the log.
  const std::string data = TempPath("VintagestoryData");
  fs::create_directories(data + "/Mods");
  WriteArchive(data + "/Mods/known.zip",
               {{"modinfo.json", ModInfo("mod7", "1.2.0")}});
  WriteArchive(data + "/Mods/unknown-a.zip",
               {{"modinfo.json", ModInfo("nobody", "1.0")}});
  testsupport::WriteFile(data + "/Mods/unknown-b.cs", "class B {}");
  WriteArchive(data + "/Mods/broken.zip", {{"modinfo.json", "garbage"}});
  const DataImportServices& imports =
      app_->services().Get<DataImportServices>();
  auto started = imports.data_import->Start(
      ctx_,
      {.source_path = data, .name = "Imported", .game_version_id = "1.21.0"});
  ASSERT_TRUE(started) << started.error().Text();
  ASSERT_TRUE(app_->operations().Wait(ctx_, started->id));

  bool counted = false;
  for (const std::string& line : testkit::LogFileLines(app_->data_root())) {
    // Both texts have to be on the same line; a count logged with some other message would not do.
    counted =
        counted || (line.find("Vintage Story data imported with warnings") !=
                        std::string::npos &&
                    line.find("warningCount=3") != std::string::npos);
  }
  EXPECT_TRUE(counted);

  const ModServices& mods = app_->services().Get<ModServices>();
  // The import creates the instance, so its id is not known beforehand. It is taken from the
  // resource id of the finished operation.
  std::string instance;
  auto operations = app_->operations().List(ctx_);
  ASSERT_TRUE(operations);
  for (const operations::Operation& op : *operations) {
    if (op.id == started->id) instance = op.resource_id.value_or("");
  }
  ASSERT_FALSE(instance.empty());
  auto listed = mods.mods->ListStoredMods(ctx_, instance);
  ASSERT_TRUE(listed);
  // Looking up a missing file name yields an empty source, so a mod that was not imported fails
  // the comparisons below.
  std::map<std::string, std::string> sources;
  for (const mods::InstalledMod& mod : *listed) {
    sources[mod.file_name] = mod.source;
  }
  EXPECT_EQ(sources["known.zip"], "moddb:7:700");
  EXPECT_EQ(sources["broken.zip"], "local");
  // Runs the linking again on the imported instance. The mod that is already linked adds no
  // warning, and the three local ones give one each, the same number as in the log line.
  EXPECT_EQ(
      ReconcileImportedMods(ctx_, *mods.mods, *mods.catalog, instance),
      (std::vector<std::string>{
          "An imported mod could not be linked to the catalog",
          "An imported mod was not found in the catalog and remains local",
          "An imported mod was not found in the catalog and remains "
          "local"}));
  // An instance that does not exist yields a single warning for the whole scan, not one per mod.
  EXPECT_EQ(ReconcileImportedMods(ctx_, *mods.mods, *mods.catalog, "gone"),
            (std::vector<std::string>{
                "Imported mods remain local because they could not be "
                "scanned"}));
}

}  // namespace
}  // namespace kestrune::app
