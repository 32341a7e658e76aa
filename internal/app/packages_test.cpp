// Instance packages end to end: the package service over the real package
// files, instance services, store and operation manager in a temporary
// data folder, with the game versions faked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "internal/app/data_folder_testing.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/instances/repair.hpp"
#include "internal/instances/services.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/instancedirectory/copies.hpp"
#include "internal/platform/instancedirectory/journal.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/instancepackage/files.hpp"
#include "internal/platform/instancepackage/package_testing.hpp"
#include "internal/platform/instancepackage/store.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;
namespace dirs = platform::instancedirectory;
using instances::ImportInstanceOptions;
using instances::Instance;
using platform::instancepackage::testkit::BuildZip;
using platform::instancepackage::testkit::RawEntry;
using testsupport::ReadFile;

// Replaces a file that exists and makes missing parent folders. The stream is a temporary that
// closes at the end of the statement, so the next line of a test can already read the data.
void Write(const fs::path& path, std::string_view data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Installed versions from the store; the catalog holds what a test puts in.
class FakeVersions final : public versions::VersionReader,
                           public versions::VersionProvider {
 public:
  explicit FakeVersions(platform::sqlite::VersionRows& rows) : rows_(rows) {}
  base::Result<versions::GameVersion> Get(const base::Context& ctx,
                                          std::string_view id) override {
    return rows_.GetVersion(ctx, id);
  }
  // Answers with the stored record and looks for no executable on disk, so a test needs no game
  // files to have an installed version.
  base::Result<versions::GameVersion> ResolveExecutable(
      const base::Context& ctx, std::string_view id) override {
    return Get(ctx, id);
  }
  base::Result<std::vector<versions::GameVersion>> List(
      const base::Context& ctx) override {
    return rows_.ListVersions(ctx);
  }
  base::Result<std::vector<versions::AvailableGameVersion>> ListAvailable(
      const base::Context&) override {
    return available;
  }
  // Notes the requested id and then fails, whatever the id. A test reads from installs whether the
  // service tried to install a version at all.
  base::Result<versions::GameVersion> InstallCatalogAndWait(
      const base::Context&, std::string_view id) override {
    installs.push_back(std::string(id));
    return base::Fail(errs::New(errs::kGameVersionInstallFailed,
                                "Could not install the required game version"));
  }
  std::vector<versions::AvailableGameVersion> available;
  std::vector<std::string> installs;

 private:
  platform::sqlite::VersionRows& rows_;
};

// Passes everything to the real package files; the archive's second mod
// extraction can be held until its context ends.
class HoldingIo final : public instances::PackageIO {
 public:
  explicit HoldingIo(instances::PackageIO& io) : io_(io) {}

  // The opened archive is wrapped so that its extraction calls can be held. The wrapper owns the
  // real archive and keeps a reference to this object, which must outlive it.
  base::Result<std::unique_ptr<instances::PackageArchive>> Open(
      const std::string& path) override {
    KST_ASSIGN(auto archive, io_.Open(path));
    return std::unique_ptr<instances::PackageArchive>(
        std::make_unique<Archive>(*this, std::move(archive)));
  }
  base::Status Write(const base::Context& ctx, const std::string& target,
                     const instances::PackageWriteSource& source) override {
    return io_.Write(ctx, target, source);
  }

  // A plain bool that the import's worker reads, so tests change it only before an import starts
  // or while the worker is held.
  bool hold_second_mod = false;
  // Returns once a worker has reached the hold. The flag behind it is not reset, so a second wait
  // in the same test would return at once.
  void AwaitHeld() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return held_; });
  }

 private:
  class Archive final : public instances::PackageArchive {
   public:
    Archive(HoldingIo& io, std::unique_ptr<instances::PackageArchive> inner)
        : io_(io), inner_(std::move(inner)) {}
    base::Status ExtractConfigs(const base::Context& ctx,
                                const std::string& dir) override {
      return inner_->ExtractConfigs(ctx, dir);
    }
    base::Status ExtractEmbeddedMod(const base::Context& ctx,
                                    const std::string& name,
                                    const std::string& dest) override {
      // The count is kept per opened archive and only while holding is on. With three mods, m1
      // raises it to 1 and is extracted, then m2 raises it to 2 and blocks before its file is
      // written. After the hold the real extraction is still called, with a context that has
      // ended.
      if (io_.hold_second_mod && ++mods_ == 2) io_.Hold(ctx);
      return inner_->ExtractEmbeddedMod(ctx, name, dest);
    }
    base::Status ExtractIcon(const base::Context& ctx,
                             const std::string& target) override {
      return inner_->ExtractIcon(ctx, target);
    }
    instances::PackageManifest Manifest() const override {
      return inner_->Manifest();
    }
    int64_t TotalSize() const override { return inner_->TotalSize(); }

   private:
    HoldingIo& io_;
    std::unique_ptr<instances::PackageArchive> inner_;
    int mods_ = 0;
  };

  // Raises the flag under the mutex and wakes AwaitHeld, which can go on because the wait below
  // lets go of the mutex. With a predicate that is never true, only the end of the context
  // releases the worker.
  void Hold(const base::Context& ctx) {
    std::unique_lock lock(mu_);
    held_ = true;
    cv_.notify_all();
    ctx.Wait(cv_, lock, [] { return false; });
  }

  instances::PackageIO& io_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool held_ = false;
};

// One entry's bytes, as `unzip` reads them.
std::string Unzipped(const std::string& package, const std::string& entry) {
  std::string out;
  FILE* pipe = ::popen(("unzip -p " + package + " " + entry).c_str(), "r");
  // A pipe that can't be opened gives an empty string. The caller has checked that the expected
  // text is not empty, so this can't pass as a match.
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  // Appends by length and not as a C string, so zero bytes inside an entry are kept.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Wires the package and create services as real objects over one database and one temporary
// folder. Imports run on worker threads, so a test waits through Finished, AwaitHeld or Cancel
// before it looks at the results.
class PackagesTest : public testkit::DataFolderTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp only returns from that function; this wrapper stops
    // the set-up here as well, before the database is used.
    ASSERT_NO_FATAL_FAILURE(DataFolderTest::SetUp());
    versions::GameVersion version;
    version.id = "v1204";
    version.name = "1.20.4";
    // Only the record of the version is saved here. The packages in the tests refer to it by the
    // id v1204 or by the name 1.20.4.
    version.installation_dir = root_ + "/versions/v1204";
    version.status = "installed";
    ASSERT_TRUE(version_rows_.SaveVersion(ctx_, version));
  }

  // Moves on by one second with each call, the first giving 1,800,000,001, so times are distinct
  // and the same in every run. An added call shifts all the times after it.
  base::Time Clock() { return base::Time(std::chrono::seconds(++ticks_)); }

  // An instance with configs, an enabled and a disabled local mod of one
  // file name, a catalog mod and a cover.
  Instance SourceInstance() {
    instances::CreateInput input;
    input.name = "Source";
    input.description = "A modded world";
    input.game_version_id = "v1204";
    input.launch_arguments = {"--fast"};
    auto created = create_.Create(ctx_, input);
    // Google Test's fatal ASSERT macros work only in functions that return void, so this helper,
    // which returns a value, uses EXPECT throughout.
    EXPECT_TRUE(created) << created.error().Text();
    Instance instance = *created;
    const fs::path dir = instance.directory;
    // The session key is planted so that the round trip can prove it does not reach the imported
    // copy.
    Write(dir / "clientsettings.json",
          R"({"stringSettings":{"sessionkey":"secret","playername":"p"}})");
    Write(dir / "Config/Sub/x.json", R"({"x":1})");
    // The two files share a name but differ in content, which is possible because they lie in
    // different folders. In a package they need separate names, so this pair tests the renaming.
    Write(dir / "Mods/tools.zip", "tools enabled");
    Write(dir / "ModsDisabled/tools.zip", "tools disabled");
    Write(dir / ".kestrune-cover.png", "cover bytes");
    instance.cover_path = (dir / ".kestrune-cover.png").string();
    // The instance was stored by the create service without a cover, so it is saved again once the
    // path is set.
    EXPECT_TRUE(rows_.SaveInstance(ctx_, instance));
    auto mod = [&](std::string id, std::string file_path, bool enabled,
                   std::string source, std::string policy) {
      mods::InstalledMod m;
      m.id = id;
      m.instance_id = instance.id;
      m.name = "Mod " + id;
      m.version = "1.0";
      m.file_name = fs::path(file_path).filename().string();
      m.file_path = file_path;
      m.enabled = enabled;
      m.source = source;
      m.update_policy = policy;
      EXPECT_TRUE(mod_rows_.SaveMod(ctx_, m));
    };
    mod("a", (dir / "Mods/tools.zip").string(), true, "local", "ignore");
    mod("b", (dir / "ModsDisabled/tools.zip").string(), false, "local", "");
    // No file is written for this mod. Its source names a catalog entry, and the fixture gives the
    // package service no catalog, so it can be neither embedded nor fetched.
    mod("c", (dir / "Mods/catalog.zip").string(), true, "moddb:123:456",
        "compatible_only");
    return instance;
  }

  // A second call with the same name overwrites the first package. Tests that need two at a time
  // give the other one its own name.
  std::string Package(const std::vector<RawEntry>& entries,
                      const std::string& name = "p.kestrune") {
    const std::string path = root_ + "/" + name;
    Write(path, BuildZip(entries));
    return path;
  }

  // The operation's final record, once its worker has finished.
  operations::Operation Finished(const std::string& id) {
    (void)operations_.Wait(ctx_, id);  // the work's own failure is the record's
    // Listed only after the wait, since before it the record could still be queued or running. An
    // unknown id gives an empty record, which then fails the caller's check of the status.
    auto listed = operations_.List(ctx_);
    for (const auto& op : *listed) {
      if (op.id == id) return op;
    }
    return {};
  }

  size_t InstanceCount() { return rows_.ListInstances(ctx_)->size(); }

  // Members are built in this order and destroyed in reverse, and later ones hold references to
  // earlier ones: versions_ to version_rows_, io_ to store_, operations_ to its repository,
  // threads and publisher. Moving a member above what it uses would break its construction or its
  // teardown.
  platform::sqlite::InstanceRows rows_{db_};
  platform::sqlite::VersionRows version_rows_{db_};
  platform::sqlite::ModRows mod_rows_{db_};
  FakeVersions versions_{version_rows_};
  mutations::Gate gate_;
  platform::filesystem::ModFileManager mod_files_;
  dirs::Storage storage_{
      [this](const std::string& dir) { return mod_files_.EnsureLayout(dir); }};
  events::RecordingPublisher events_;
  operations::MemoryRepository operation_rows_;
  operations::ThreadOwner workers_;
  operations::Manager operations_{operation_rows_, workers_, &events_};
  platform::instancepackage::Store store_{
      platform::filesystem::SanitizeClientSettings};
  HoldingIo io_{store_};
  platform::instancepackage::Files files_;
  int64_t ticks_ = 1'800'000'000;
  int ids_ = 0;

  // The ids come from the same counter as those of the package service, so "id1", "id2" and so on
  // never repeat within a test, whichever service asks first.
  instances::CreateService create_{instances::CreateService::Ports{
      .repository = &rows_,
      .versions = &versions_,
      .accounts = nullptr,
      .language = [](const base::Context&) -> base::Result<std::string> {
        return std::string("en");
      },
      .gate = &gate_,
      .directories = &storage_,
      .events = &events_,
      .data_root = root_,
      .now = [this] { return Clock(); },
      .new_id = [this] { return "id" + std::to_string(++ids_); },
  }};
  // Instances are created through create_, the same path as an ordinary creation, so imports get
  // its checks and folder layout. Archives go through io_, which lets a test stop an import
  // halfway.
  instances::PackageService packages_{instances::PackageService::Ports{
      .repository = &rows_,
      .creator =
          [this](const base::Context& ctx, instances::CreateInput input) {
            return create_.Create(ctx, std::move(input));
          },
      .versions = &versions_,
      .mods = &mod_rows_,
      .io = &io_,
      .files = &files_,
      .gate = &gate_,
      .operations = &operations_,
      .remove =
          [this](const std::string& dir) {
            return dirs::SafeRemoveAll(dir, root_, dirs::kMarkerName);
          },
      .now = [this] { return Clock(); },
      .new_id = [this] { return "id" + std::to_string(++ids_); },
  }};
};

TEST_F(PackagesTest, ExportInspectAndImportRoundTrip) {
  const Instance source = SourceInstance();
  const std::string target = root_ + "/out/source.kestrune";
  auto manifest = packages_.ExportInstance(ctx_, source.id, target, {});
  ASSERT_TRUE(manifest) << manifest.error().Text();
  std::string golden = ReadFile(KST_APP_TESTDATA "/exported_manifest.json");
  // Without this check a missing golden file would read as empty and could equal the empty result
  // of a failed unzip.
  ASSERT_FALSE(golden.empty());
  // The manifest entry is the golden file, byte for byte.
  EXPECT_EQ(Unzipped(target, "manifest.json"), golden);

  // The spaces around the path show that the service trims it before opening the file.
  auto inspection = packages_.InspectPackage(ctx_, "  " + target + " ");
  ASSERT_TRUE(inspection) << inspection.error().Text();
  EXPECT_EQ(inspection->version_status, "installed");
  ASSERT_EQ(inspection->mods.size(), 3u);
  EXPECT_EQ(inspection->mods[0].status, "embedded");
  // The mods keep the order a, b, c in which they were saved, so index 2 is the catalog mod.
  EXPECT_EQ(inspection->mods[2].status, "missing");
  EXPECT_EQ(inspection->mods[2].message, "The mod catalog is unavailable");
  EXPECT_EQ(inspection->unverified_files, 0);
  EXPECT_TRUE(inspection->warnings.empty());

  ImportInstanceOptions options;
  options.name = "Copy";
  auto report = packages_.ImportPackage(ctx_, target, options);
  ASSERT_TRUE(report) << report.error().Text();
  EXPECT_EQ(report->game_version_id, "v1204");
  ASSERT_EQ(report->mods.size(), 3u);
  EXPECT_EQ(report->mods[0].status, "installed");
  EXPECT_EQ(report->mods[1].status, "installed");
  // A mod that can't be had does not fail the import. It is reported as skipped, adds one warning
  // and gets no record, which is why only two records are expected further down.
  EXPECT_EQ(report->mods[2].status, "skipped");
  EXPECT_EQ(
      report->warnings,
      (std::vector<std::string>{"Mod c: The mod catalog is unavailable"}));

  auto copy = rows_.GetInstance(ctx_, report->instance_id);
  ASSERT_TRUE(copy);
  const fs::path dir = copy->directory;
  EXPECT_EQ(copy->name, "Copy");
  EXPECT_EQ(copy->launch_arguments, source.launch_arguments);
  // The path must lead into the copy's own folder. If the source's path were carried over,
  // deleting the source would take away the copy's cover.
  EXPECT_EQ(copy->cover_path, (dir / ".kestrune-cover.png").string());
  EXPECT_EQ(ReadFile(dir / ".kestrune-cover.png"), "cover bytes");
  EXPECT_EQ(ReadFile(dir / "Config/Sub/x.json"), R"({"x":1})");
  EXPECT_EQ(ReadFile(dir / "clientsettings.json").find("secret"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir / "Mods/tools.zip"), "tools enabled");
  // The disabled mod lands in a folder of its own, where "tools.zip" would be free, and still
  // carries the suffix that sets it apart from the enabled one.
  EXPECT_EQ(ReadFile(dir / "ModsDisabled/tools-2.zip"), "tools disabled");
  auto mods = mod_rows_.ListMods(ctx_, copy->id);
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->size(), 2u);
  for (const mods::InstalledMod& mod : *mods) {
    EXPECT_EQ(mod.source, "local");
    // The policies are not carried over as they were: "ignore" on the enabled mod comes back as
    // "pinned", and the empty one on the disabled mod as "automatic".
    EXPECT_EQ(mod.update_policy, mod.enabled ? "pinned" : "automatic");
  }
}

TEST_F(PackagesTest, RelativeTargetsAreRefusedBeforeAnythingIsWritten) {
  const Instance source = SourceInstance();
  for (const std::string target : {"source.kestrune", "./out/x.kestrune"}) {
    auto exported = packages_.ExportInstance(ctx_, source.id, target, {});
    ASSERT_FALSE(exported) << target;
    EXPECT_EQ(exported.error().Text(),
              "VALIDATION_ERROR: Export target must be an absolute path");
    // A relative path is resolved against the test's working folder, so this looks exactly where a
    // wrongly accepted export would have written.
    EXPECT_FALSE(fs::exists(target)) << target;
  }
  ImportInstanceOptions options;
  options.directory = "imported";
  const std::string package = root_ + "/out/source.kestrune";
  // Exports to an absolute path first, so the import is given a good package and the relative
  // folder is the only thing left to refuse.
  ASSERT_TRUE(packages_.ExportInstance(ctx_, source.id, package, {}));
  auto imported = packages_.ImportPackage(ctx_, package, options);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().Text(),
            "VALIDATION_ERROR: Instance directory must be an absolute path");
  EXPECT_FALSE(fs::exists("imported"));
  EXPECT_EQ(rows_.ListInstances(ctx_)->size(), 1u);
}

TEST_F(PackagesTest, HostilePackagesMakeNoInstance) {
  // The manifest and its one config are valid in each case, so the third entry alone can cause the
  // refusal.
  const std::string manifest =
      R"({"schemaVersion":3,"name":"H","gameVersion":{"id":"v1204"},)"
      R"("configFiles":["x.json"]})";
  struct Case {
    std::vector<RawEntry> entries;
    std::string want;
  } cases[] = {
      {{{"manifest.json", manifest},
        {"configs/x.json", "{}"},
        {"../escape.json", "x"}},
       "PACKAGE_SECURITY_VIOLATION: Package contains an absolute or parent "
       "path"},
      {{{"manifest.json", manifest},
        {"configs/x.json", "{}"},
        {"configs/link", "/etc", S_IFLNK | 0777}},
       "PACKAGE_SECURITY_VIOLATION: Package contains a symbolic link"},
      {{{"manifest.json", manifest},
        {"configs/x.json", "{}"},
        {"configs/fifo", "", S_IFIFO | 0644}},
       "PACKAGE_SECURITY_VIOLATION: Package contains a special file"},
      {{{"manifest.json", manifest},
        {"configs/x.json", "{}"},
        {"configs/.kestrune-instance", "id"}},
       "PACKAGE_SECURITY_VIOLATION: Package contains a launcher metadata "
       "file"},
  };
  for (const Case& c : cases) {
    auto report = packages_.ImportPackage(ctx_, Package(c.entries), {});
    ASSERT_FALSE(report) << c.want;
    EXPECT_EQ(report.error().Text(), c.want);
  }
  EXPECT_EQ(InstanceCount(), 0u);
  // The instances folder was not even made, so these packages are refused before creation starts.
  // The liars of the next test, in contrast, get as far as a new instance that has to be removed
  // again.
  EXPECT_FALSE(fs::exists(root_ + "/instances"));
  EXPECT_FALSE(fs::exists(root_ + "/escape.json"));
}

// The last field of an entry is the size the archive declares. The config declares 16 bytes and
// inflates to 4096; the mod declares 1024 and inflates to 1,048,576. Only reading the data shows
// the difference, so the limit has to hold during extraction.
TEST_F(PackagesTest, LyingEntries) {
  // A config that inflates past its declared size fails after creation, and
  // the new instance goes again.
  const std::string config_liar =
      Package({{"manifest.json",
                R"({"schemaVersion":3,"name":"L","gameVersion":{"id":"v1204"},)"
                R"("configFiles":["c.json"]})"},
               {"configs/c.json", std::string(4096, 'c'), S_IFREG | 0644, 16}});
  auto failed = packages_.ImportPackage(ctx_, config_liar, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "PACKAGE_INVALID: Package entry configs/c.json exceeds the "
            "allowed size");
  EXPECT_EQ(InstanceCount(), 0u);
  // The check throws if the folder is missing, so it proves both that creation had begun and that
  // nothing of it is left.
  EXPECT_TRUE(fs::is_empty(root_ + "/instances"));

  // A mod that inflates past its declared size fails alone.
  const std::string mod_liar = Package(
      {{"manifest.json",
        R"({"schemaVersion":3,"name":"M","gameVersion":{"id":"v1204"},)"
        R"("mods":[{"name":"Liar","fileName":"liar.zip","source":"embedded",)"
        R"("enabled":true}]})"},
       {"mods/liar.zip", std::string(1 << 20, 'm'), S_IFREG | 0644, 1024}},
      "mod.kestrune");
  auto report = packages_.ImportPackage(ctx_, mod_liar, {});
  ASSERT_TRUE(report) << report.error().Text();
  ASSERT_EQ(report->mods.size(), 1u);
  EXPECT_EQ(report->mods[0].status, "failed");
  EXPECT_EQ(report->mods[0].message,
            "PACKAGE_INVALID: Package entry mods/liar.zip exceeds the allowed "
            "size");
  const fs::path mods = rows_.GetInstance(ctx_, report->instance_id)->directory;
  // The extraction that was broken off must not leave a partial file, which a later scan of the
  // folder could take for a mod.
  EXPECT_TRUE(fs::is_empty(mods / "Mods"));
}

TEST_F(PackagesTest, ImportChosenFolderKeepsWhatWasThere) {
  const std::string chosen = root_ + "/chosen";
  Write(chosen + "/notes.txt", "mine");
  // The config again inflates past its declared size, so the import fails only after the chosen
  // folder has become an instance and has to be undone there.
  const std::string package = Package(
      {{"manifest.json",
        R"({"schemaVersion":3,"name":"L","gameVersion":{"id":"v1204"},)"
        R"("configFiles":["Config/c.json"]})"},
       {"configs/Config/c.json", std::string(4096, 'c'), S_IFREG | 0644, 16}});
  ImportInstanceOptions options;
  options.directory = chosen;
  ASSERT_FALSE(packages_.ImportPackage(ctx_, package, options));
  EXPECT_EQ(InstanceCount(), 0u);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(chosen)) {
    left.push_back(fs::relative(e.path(), chosen).string());
  }
  // The listing includes folders, so the instance's marker and its layout must be gone too.
  // Removing the folder as a whole would fail this as well, as the user's note has to stay.
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

std::string ThreeModPackageManifest() {
  std::string mods;
  for (int i = 1; i <= 3; ++i) {
    // Puts the comma before each object but the first, as JSON allows none after the last.
    if (i > 1) mods += ",";
    mods += R"({"name":"M)" + std::to_string(i) + R"(","fileName":"m)" +
            std::to_string(i) +
            R"(.zip","source":"embedded","enabled":true,"checksum":"x"})";
  }
  return R"({"schemaVersion":3,"name":"Three","gameVersion":{"id":"v1204"},)"
         R"("mods":[)" +
         mods + "]}";
}

TEST_F(PackagesTest, ImportRunsAsAnOperationWithProgress) {
  const std::string package =
      Package({{"manifest.json", ThreeModPackageManifest()},
               {"mods/m1.zip", "1"},
               {"mods/m2.zip", "2"},
               {"mods/m3.zip", "3"}});
  // Returns as soon as the operation is queued. The import itself runs on a worker, so its outcome
  // is read from the final record.
  auto op = packages_.StartImport(ctx_, package, {});
  ASSERT_TRUE(op) << op.error().Text();
  EXPECT_EQ(op->status, "queued");
  EXPECT_EQ(op->type, "instance_import");
  operations::Operation done = Finished(op->id);
  EXPECT_EQ(done.status, "completed");
  EXPECT_EQ(done.progress, 1.0);

  std::vector<double> progress;
  std::vector<std::string> names;
  for (const auto& e : events_.Events()) {
    // Other services publish to the same recorder, so only the operation's events are kept for the
    // checks on order.
    if (!e.name.starts_with("operation:")) continue;
    names.push_back(e.name);
    if (e.name == "operation:progress") {
      progress.push_back(e.payload["progress"].get<double>());
    }
  }
  // The last reported step is 0.95. The final 1.0 stands only in the finished record, and the
  // completed event takes the place of a progress event.
  const std::vector<double> want = {0.1, 0.25, 0.4, 0.65, 0.75, 0.85, 0.95};
  // The sizes must agree before the loop indexes both lists. The values are then compared with a
  // tolerance, since sums of decimal fractions are not exact in a double.
  ASSERT_EQ(progress.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(progress[i], want[i], 1e-9) << i;
  }
  EXPECT_EQ(names.front(), "operation:created");
  EXPECT_EQ(names[1], "operation:updated");
  EXPECT_EQ(names.back(), "operation:completed");
}

TEST_F(PackagesTest, CancelAmongTheModsLeavesNothingButTheRemoval) {
  const std::string package =
      Package({{"manifest.json", ThreeModPackageManifest()},
               {"mods/m1.zip", "1"},
               {"mods/m2.zip", "2"},
               {"mods/m3.zip", "3"}});
  io_.hold_second_mod = true;
  auto op = packages_.StartImport(ctx_, package, {});
  ASSERT_TRUE(op) << op.error().Text();
  // From here on the instance exists and the worker stands before its second mod, so the
  // cancellation is sure to meet a half-made import.
  io_.AwaitHeld();
  // The first import is still active, so starting the same one again is refused at once and not
  // queued behind it.
  auto second = packages_.StartImport(ctx_, package, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "operation key is already active");
  // Drops the events up to this point, so the list below holds only what the cancellation causes.
  events_.Clear();

  // The checks that follow do not wait, so Cancel has to return only after the worker has removed
  // the instance. A cancelled import leaves no cancelled record either: its one event is the
  // removal.
  ASSERT_TRUE(operations_.Cancel(op->id));
  std::vector<std::string> names;
  for (const auto& e : events_.Events()) {
    if (e.name.starts_with("operation:")) names.push_back(e.name);
  }
  EXPECT_EQ(names, std::vector<std::string>{"operation:removed"});
  EXPECT_EQ(InstanceCount(), 0u);
  EXPECT_TRUE(fs::is_empty(root_ + "/instances"));
  EXPECT_TRUE(operations_.List(ctx_)->empty());
}

TEST_F(PackagesTest, MissingVersionFailsTheOperation) {
  const std::string package = Package(
      {{"manifest.json",
        R"({"schemaVersion":3,"name":"N","gameVersion":{"id":"x","name":"1.99.0"}})"}});
  // A missing version does not refuse the start. It shows only in the operation's record, once the
  // worker has looked for the version.
  auto op = packages_.StartImport(ctx_, package, {});
  ASSERT_TRUE(op) << op.error().Text();
  operations::Operation done = Finished(op->id);
  EXPECT_EQ(done.status, "failed");
  // The record's code is the general one, and the specific code leads the message, so a reader
  // that needs the exact cause has to look at the text.
  EXPECT_EQ(done.error_code, "VALIDATION_ERROR");
  EXPECT_EQ(
      done.error_message,
      "GAME_VERSION_NOT_INSTALLED: Vintage Story 1.99.0 is not installed");
  EXPECT_EQ(InstanceCount(), 0u);

  // A version installed under another id but of the same name is used.
  auto same_name = packages_.ImportPackage(
      ctx_,
      Package(
          {{"manifest.json",
            R"({"schemaVersion":3,"name":"N","gameVersion":{"id":"other","name":"1.20.4"}})"}},
          "same.kestrune"),
      {});
  ASSERT_TRUE(same_name) << same_name.error().Text();
  EXPECT_EQ(same_name->game_version_id, "v1204");
  // Neither import asked for an installation: the first failed without trying one, and the second
  // found the installed 1.20.4 by its name.
  EXPECT_TRUE(versions_.installs.empty());
}

// Grants every reservation, so only the instance's own state refuses.
class FreeLock final : public mutations::InstanceReservations {
 public:
  // The release function does nothing, as nothing was reserved.
  base::Result<ReleaseFunc> Guard(std::string_view, std::string_view,
                                  std::string_view) override {
    return ReleaseFunc([] {});
  }
  base::Result<ReleaseFunc> Lock(std::string_view, std::string_view) override {
    return ReleaseFunc([] {});
  }
  bool Running(std::string_view) const override { return false; }
};

TEST_F(PackagesTest, AnInstanceBeingImportedIsBusyUntilItIsWhole) {
  const std::string package =
      Package({{"manifest.json", ThreeModPackageManifest()},
               {"mods/m1.zip", "1"},
               {"mods/m2.zip", "2"},
               {"mods/m3.zip", "3"}});
  FreeLock lock;
  // The three services share the rows and the gate with the package service, as separate features
  // working on one instance do. The import is then held so that each meets the same half-made
  // record.
  instances::UpdateService update({.repository = &rows_,
                                   .versions = &versions_,
                                   .gate = &gate_,
                                   .lock = &lock,
                                   .now = [this] { return Clock(); }});
  instances::DeleteService remove(
      {.repository = &rows_,
       .gate = &gate_,
       .lock = &lock,
       .stage_directory = [this](const std::string& dir) {
         return dirs::StageDirectoryRemoval(dir, root_, dirs::kMarkerName);
       }});
  dirs::CloneFiles copies(platform::filesystem::SanitizeClientSettings);
  instances::CloneService clone({.repository = &rows_,
                                 .mods = &mod_rows_,
                                 .creator =
                                     [this](const base::Context& ctx,
                                            instances::CreateInput input) {
                                       return create_.Create(ctx, input);
                                     },
                                 .gate = &gate_,
                                 .lock = &lock,
                                 .storage = &copies,
                                 .remove_directory = [](const std::string&) {
                                   // The clone is expected to be refused before it creates a
                                   // folder, so there is nothing for this callback to remove.
                                   return base::Ok();
                                 }});
  io_.hold_second_mod = true;
  auto op = packages_.StartImport(ctx_, package, {});
  ASSERT_TRUE(op) << op.error().Text();
  io_.AwaitHeld();
  auto listed = rows_.ListInstances(ctx_);
  ASSERT_EQ(listed->size(), 1u);
  Instance busy = listed->front();
  // The record is already visible to listings while the import runs, and this status is what the
  // other services have to respect.
  EXPECT_EQ(busy.status, "importing");

  const std::string refused =
      "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this instance "
      "to finish";
  auto exported =
      packages_.ExportInstance(ctx_, busy.id, root_ + "/out.kestrune", {});
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().Text(), refused);
  Instance renamed = busy;
  renamed.name = "Renamed";
  auto updated = update.Update(ctx_, renamed);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Text(), refused);
  base::Status deleted = remove.Delete(ctx_, busy.id, true);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Text(), refused);
  // The refusal has to come before the folder is staged for removal, or the import would lose the
  // files it is still writing.
  EXPECT_TRUE(fs::exists(busy.directory));
  auto cloned = clone.Clone(ctx_, busy.id, "Copy");
  ASSERT_FALSE(cloned);
  EXPECT_EQ(cloned.error().Text(), refused);

  // Turned off while the worker is still held, so the complete import further down runs through
  // without stopping.
  io_.hold_second_mod = false;
  ASSERT_TRUE(operations_.Cancel(op->id));
  EXPECT_EQ(InstanceCount(), 0u);
  auto whole = packages_.ImportPackage(ctx_, package, {});
  ASSERT_TRUE(whole) << whole.error().Text();
  // Read back from the store and not built from the old copy, because the update below needs the
  // record as the finished import left it.
  Instance ready = *rows_.GetInstance(ctx_, whole->instance_id);
  EXPECT_EQ(ready.status, "ready");
  ready.name = "Renamed";
  // Renaming, exporting and deleting now succeed with the same services and the same lock, so the
  // earlier refusals came from the importing state alone. The deletion goes last, as the others
  // need the instance.
  EXPECT_TRUE(update.Update(ctx_, ready));
  EXPECT_TRUE(packages_.ExportInstance(ctx_, ready.id, root_ + "/out.kestrune",
                                       {}));
  EXPECT_TRUE(remove.Delete(ctx_, ready.id, true));
}

TEST_F(PackagesTest, AChosenFolderKeepsEveryFileOfTheUser) {
  const std::string chosen = root_ + "/chosen";
  const std::string mine = "{\"mine\":true}";
  Write(chosen + "/Config/a.json", mine);
  // Entries under "configs/" are named in the manifest without that prefix, so
  // "configs/Config/a.json" is meant for Config/a.json, the very file the user has there.
  auto overlapping = [&](const char* name) {
    return Package(
        {{"manifest.json",
          R"({"schemaVersion":3,"name":"L","gameVersion":{"id":"v1204"},)"
          R"("configFiles":["Config/a.json"]})"},
         {"configs/Config/a.json", "{\"package\":1}"}},
        name);
  };
  ImportInstanceOptions options;
  options.directory = chosen;
  auto imported = packages_.ImportPackage(ctx_, overlapping("a.kestrune"),
                                          options);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().Text(),
            "VALIDATION_ERROR: The folder already holds Config/a.json, which "
            "the package would overwrite");
  EXPECT_EQ(ReadFile(chosen + "/Config/a.json"), mine);
  EXPECT_EQ(InstanceCount(), 0u);
  // No marker was written, so the collision was found before the folder was claimed. A marker left
  // behind would let the folder pass for one the launcher made.
  EXPECT_FALSE(fs::exists(chosen + "/.kestrune-instance"));
}

// A start after a killed import into a chosen folder: the record is still
// importing and the journal names what the folder held.
TEST_F(PackagesTest, AStartRemovesOnlyWhatAKilledImportAdded) {
  const std::string chosen = root_ + "/chosen";
  Write(chosen + "/Config/a.json", "mine");
  Write(chosen + "/Saves/world.vcdbs", "world");
  dirs::ImportJournalFiles journal(root_ + "/instances");
  // The result has two layers: the call can fail, and a successful call can still hold no
  // snapshot. Both are checked before the double dereference.
  auto before = files_.Snapshot(chosen);
  ASSERT_TRUE(before && *before);
  // Recorded before the creation, as an import does, so the journal names only the user's files.
  // Taken later, it would list the launcher's own files as ones to keep.
  ASSERT_TRUE(journal.Record(chosen, **before));
  instances::CreateInput input;
  input.name = "Half";
  input.game_version_id = "v1204";
  input.directory = chosen;
  // Leaves the record in the importing state, as if the process had ended before the import could
  // finish.
  input.importing = true;
  auto half = create_.Create(ctx_, input);
  ASSERT_TRUE(half) << half.error().Text();
  Write(chosen + "/Config/b.json", "package");
  // A partly written temporary file is not in the journal either, so it has to go with the
  // finished files of the package.
  Write(chosen + "/Config/.kestrune-atomic-123", "partial");
  // A launcher-made folder of another killed clone goes whole.
  input.directory = "";
  // An empty directory lets the launcher choose the folder. No journal entry is made for it, which
  // is what tells this case from the chosen folder above.
  auto clone = create_.Create(ctx_, input);
  ASSERT_TRUE(clone);
  Write(clone->directory + "/Config/x.json", "copied");
  // A kill after a failed creation removed its folder, before its record.
  auto gone = create_.Create(ctx_, input);
  ASSERT_TRUE(gone);
  // Only the record remains now, so the repair has to accept a folder that is already gone and
  // still delete the record.
  fs::remove_all(gone->directory);

  auto all = rows_.ListInstances(ctx_);
  ASSERT_TRUE(all);
  // Gets all three half-made instances in one list: a chosen folder with a journal entry, a folder
  // of the launcher's own and a record without a folder. The repair takes those it removes out of
  // the list it was given.
  ASSERT_TRUE(instances::RepairInterruptedCreations(
      ctx_,
      {.repository = &rows_,
       .journal = &journal,
       .files = &files_,
       .remove_directory =
           [this](const std::string& dir) {
             return dirs::SafeRemoveAll(dir, root_, dirs::kMarkerName);
           },
       .instances_dir = root_ + "/instances",
       .marker_name = std::string(dirs::kMarkerName)},
      *all));
  EXPECT_EQ(InstanceCount(), 0u);
  EXPECT_TRUE(all->empty());  // the list the next repair sees
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(chosen)) {
    left.push_back(fs::relative(e.path(), chosen).string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // Config stays because the user had it before, while b.json and the temporary file inside it are
  // gone. The layout folders made by the creation are gone too.
  EXPECT_EQ(left, (std::vector<std::string>{"Config", "Config/a.json", "Saves",
                                            "Saves/world.vcdbs"}));
  EXPECT_EQ(ReadFile(chosen + "/Config/a.json"), "mine");
  EXPECT_FALSE(fs::exists(clone->directory));
  // The entry goes once the repair is done. If it stayed, a later start would find a journal for a
  // folder that no longer has an import to undo.
  EXPECT_TRUE(journal.List()->empty());
}

}  // namespace
}  // namespace kestrune::app
