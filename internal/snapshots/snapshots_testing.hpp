// In-memory stand-ins for the snapshot service's ports, and a fixture that
// wires the service over them, for the domain's tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fserror.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/mutations/reservations.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/snapshots/ports.hpp"
#include "internal/snapshots/service.hpp"

namespace kestrune::snapshots::testkit {

// Snapshots as manifests in memory; a folder is "<instance>/<snapshot>".
class FakeStorage final : public Storage {
 public:
  // Turns "i1" and "op-1" into "i1/op-1". Empty ids are refused, as is a slash in the snapshot id,
  // which would add a further level to the folder key.
  base::Result<std::string> SnapshotDir(
      std::string_view instance_id,
      std::string_view snapshot_id) const override {
    if (instance_id.empty() || snapshot_id.empty() ||
        snapshot_id.find('/') != std::string_view::npos) {
      return base::Fail(
          errs::New(errs::kValidationError, "Invalid snapshot identifier"));
    }
    return std::string(instance_id) + "/" + std::string(snapshot_id);
  }
  std::string DataDir(std::string_view folder) const override {
    return std::string(folder) + "/data";
  }
  base::Result<std::string> TempDir(std::string_view instance_id) override {
    // Fails before a path is made, so `staging` gains no entry and there is nothing to discard.
    if (fail_temp) return base::Fail("mkdir: no space left on device");
    // The counter rises with each call, giving "i1/.tmp-1", then "i1/.tmp-2", so staging folders
    // never share a name. Each stays in `staging` until `Commit` or `Discard` takes it out.
    std::string path =
        std::string(instance_id) + "/.tmp-" + std::to_string(++temps_);
    staging.insert(path);
    return path;
  }
  base::Result<std::vector<InstanceSnapshot>> List(
      const base::Context&, std::string_view instance_id) override {
    std::vector<InstanceSnapshot> out;
    // The slash belongs to the prefix: without it "i1" would also match the folders of "i10".
    std::string prefix = std::string(instance_id) + "/";
    for (const auto& [folder, manifest] : snapshots) {
      if (folder.starts_with(prefix)) out.push_back(SnapshotOf(manifest));
    }
    // Newest first. Snapshots of equal age keep the map's order, which is by folder name.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.created_at > b.created_at;
    });
    return out;
  }
  // Looks among committed snapshots first, then among manifests still in staging, so a manifest
  // can be read back before its commit.
  base::Result<Manifest> ReadManifest(std::string_view folder) override {
    auto it = snapshots.find(std::string(folder));
    if (it != snapshots.end()) return it->second;
    auto written = written_.find(std::string(folder));
    if (written != written_.end()) return written->second;
    return base::Fail(base::kErrNotExist);
  }
  base::Status WriteManifest(std::string_view folder,
                             const Manifest& manifest) override {
    // Kept apart from `snapshots`, so an unfinished snapshot does not show up in `List`.
    written_[std::string(folder)] = manifest;
    return base::Ok();
  }
  base::Status Remove(std::string_view instance_id,
                      std::string_view snapshot_id) override {
    KST_ASSIGN(std::string folder, SnapshotDir(instance_id, snapshot_id));
    // Only committed snapshots can be removed. A second removal of the same one erases nothing and
    // reports not found.
    if (snapshots.erase(folder) == 0) {
      return base::Fail(
          errs::New(errs::kSnapshotNotFound, "Snapshot not found"));
    }
    return base::Ok();
  }
  // Constant, so byte counts in tests have to come from `FakeFiles` and the fixture's `total_`.
  base::Result<int64_t> Size(std::string_view) override { return 0; }
  // Needs an earlier `WriteManifest` for `from`; without one, `at` throws.
  base::Status Commit(std::string_view from, std::string_view to) override {
    // Returns before any map changes: the staging folder and its manifest stay until the caller
    // discards them.
    if (fail_commit) return base::Fail("rename: read-only file system");
    snapshots[std::string(to)] = written_.at(std::string(from));
    written_.erase(std::string(from));
    staging.erase(std::string(from));
    return base::Ok();
  }
  // Erasing an absent key does nothing, so discarding an unknown or already committed folder
  // succeeds too.
  base::Status Discard(std::string_view folder) override {
    staging.erase(std::string(folder));
    written_.erase(std::string(folder));
    return base::Ok();
  }
  // Looks only at planted names, for example "i1/copied/data/Mods/x.zip". Adding a manifest that
  // lists a mod does not plant its file.
  bool HasDataFile(std::string_view folder, std::string_view subfolder,
                   std::string_view name) const override {
    return data_files.contains(std::string(folder) + "/data/" +
                               std::string(subfolder) + "/" +
                               std::string(name));
  }

  // Puts a finished snapshot in place.
  void Add(const Manifest& manifest) {
    // The key comes from the manifest's own ids and skips the checks of `SnapshotDir`. An entry
    // with the same ids is replaced.
    snapshots[manifest.instance_id + "/" + manifest.id] = manifest;
  }

  std::map<std::string, Manifest> snapshots;  // by folder
  std::set<std::string> staging;              // staging folders alive
  std::set<std::string> data_files;           // "<folder>/data/<sub>/<name>"
  bool fail_temp = false;
  bool fail_commit = false;

 private:
  int temps_ = 0;
  // Manifests by staging folder, waiting for `Commit`.
  std::map<std::string, Manifest> written_;
};

// Touches no disk: it reports planted sizes and keeps the skip set for the test to inspect.
class FakeFiles final : public DataFiles {
 public:
  base::Status CheckSource(std::string_view source) const override {
    // Matches the exact path only; a folder below an unsafe one passes.
    if (unsafe.contains(std::string(source))) {
      return base::Fail(
          errs::New(errs::kValidationError, "Unsafe snapshot path"));
    }
    return base::Ok();
  }
  base::Result<CopyResult> Copy(const base::Context&, std::string_view,
                                std::string_view,
                                const std::set<std::string>& skip_set,
                                const ProgressFunc& progress,
                                const ClientSettingsSanitizer&) override {
    // Recorded before the planted error, so the skip set can be checked after a failed copy too.
    // It does not shorten `files`: a test that skips mods has to choose matching sizes itself.
    skipped = skip_set;
    if (copy_error) return base::Fail(*copy_error);
    // Reports each file's own size, 10 then 5, not a running total.
    for (int64_t bytes : files) progress(bytes);
    CopyResult result;
    for (int64_t bytes : files) result.bytes += bytes;
    result.worlds = worlds;
    return result;
  }
  std::optional<int64_t> FileSize(std::string_view path) const override {
    auto it = sizes.find(std::string(path));
    // A path without a planted size acts like a file that is missing.
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  }
  // Returns the path unchanged, so the skip set can be compared with paths as the test wrote them.
  std::optional<std::string> Absolute(std::string_view path) const override {
    return std::string(path);
  }

  std::set<std::string> unsafe;
  std::optional<std::string> copy_error;
  // Adds up to 15, the same as the fixture's default `total_`, so the measured and the copied size
  // agree unless a test changes one.
  std::vector<int64_t> files = {10, 5};
  int worlds = 0;
  std::map<std::string, int64_t> sizes;
  std::set<std::string> skipped;
};

class FakeInstances final : public InstanceReader {
 public:
  base::Result<InstanceRef> GetInstance(const base::Context&,
                                        std::string_view id) override {
    auto it = instances.find(std::string(id));
    if (it == instances.end()) {
      return base::Fail(
          errs::New(errs::kInstanceNotFound, "Instance not found"));
    }
    return it->second;
  }
  std::map<std::string, InstanceRef> instances;
};

class FakeMods final : public ModStore {
 public:
  base::Result<std::vector<InstalledMod>> ListMods(const base::Context&,
                                                   std::string_view) override {
    // Ignores the instance id: each instance has the same mods.
    return mods;
  }
  // Accepts the record but does not store it; in this fake only `ReplaceMods` changes the list.
  base::Status SaveMod(const base::Context&, const InstalledMod&) override {
    return base::Ok();
  }
  base::Status DeleteMod(const base::Context&, std::string_view) override {
    return base::Ok();
  }
  base::Status ReplaceMods(const base::Context&, std::string_view,
                           const std::vector<InstalledMod>& records) override {
    // Fails before the list is touched, so a test can check that the old records survived.
    if (fail_replace) return base::Fail("database is locked");
    mods = records;
    ++replaced;
    return base::Ok();
  }
  std::vector<InstalledMod> mods;
  bool fail_replace = false;
  int replaced = 0;
};

class FakeCatalog final : public Catalog {
 public:
  base::Result<DownloadedRelease> GetDownloadedMod(
      const base::Context&, std::string_view mod_id,
      std::string_view release_id) override {
    // Joins both ids into one key, so mod "7" with release "70" is found as "7:70".
    auto it = releases.find(std::string(mod_id) + ":" + std::string(release_id));
    if (it == releases.end()) return base::Fail("downloaded mod not found");
    return it->second;
  }
  // The stored entry, a planted failure, or, for the held release, a wait
  // until the context is cancelled.
  base::Result<DownloadedRelease> DownloadRelease(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id) override {
    std::string key = std::string(mod_id) + ":" + std::string(release_id);
    // An empty `held` matches nothing, because the key has at least its colon.
    if (key == held) {
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      // The predicate is never true, so only cancelling the context ends the wait. A test that
      // sets `held` must cancel, or this call blocks forever.
      ctx.Wait(cv, lock, [] { return false; });
      held_cancelled = true;
      return base::Fail(ctx.Err());
    }
    // Checked before the stored releases, so a planted error wins even when the release exists.
    if (auto it = download_errors.find(key); it != download_errors.end()) {
      return base::Fail(it->second);
    }
    return GetDownloadedMod(ctx, mod_id, release_id);
  }
  std::map<std::string, DownloadedRelease> releases;  // by "mod:release"
  std::map<std::string, base::Error> download_errors;
  std::string held;  // "mod:release" that waits for cancellation
  // Atomic because the download may run on another thread than the test that reads the flag.
  std::atomic<bool> held_cancelled{false};
};

class FakeVersions final : public versions::VersionReader {
 public:
  base::Result<versions::GameVersion> Get(const base::Context&,
                                          std::string_view id) override {
    auto it = names.find(std::string(id));
    if (it == names.end()) {
      return base::Fail(
          errs::New(errs::kGameVersionNotFound, "Game version not found"));
    }
    versions::GameVersion version;
    version.id = std::string(id);
    version.name = it->second;
    return version;
  }
  base::Result<versions::GameVersion> ResolveExecutable(
      const base::Context& ctx, std::string_view id) override {
    // Same lookup as `Get`, so an unknown id fails in the same way.
    return Get(ctx, id);
  }
  std::map<std::string, std::string> names;
};

class FakeSettings final : public settings::SettingsReader {
 public:
  base::Result<settings::Settings> Get(const base::Context&) const override {
    // Checked on each call, so a test can switch the failure on after the service is built.
    if (fail) return base::Fail("database is locked");
    return value;
  }
  settings::Settings value;
  bool fail = false;
};

// The registry's guard over a real slot, with games marked running by hand.
class FakeLock final : public mutations::InstanceReservations {
 public:
  explicit FakeLock(mutations::Slot& slot) : slot_(slot) {}
  base::Result<ReleaseFunc> Guard(std::string_view instance_id,
                                  std::string_view marker,
                                  std::string_view running_message) override {
    // Comes before the slot: a running instance is reported as running even when the slot is also
    // taken, and a refused call acquires nothing.
    if (Running(instance_id)) {
      return base::Fail(errs::New(errs::kInstanceAlreadyRunning,
                                  std::string(running_message)));
    }
    return Lock(instance_id, marker);
  }
  // Unlike `Guard`, this does not look at `running`, which lets an operation proceed while the
  // game runs.
  base::Result<ReleaseFunc> Lock(std::string_view instance_id,
                                 std::string_view marker) override {
    mutations::Slot::Acquired held = slot_.TryAcquire(instance_id, marker);
    // An empty release function means that the slot is held by someone else.
    if (!held.release) {
      return base::Fail(
          errs::New(errs::kSnapshotInProgress,
                    "Wait for the running operation on this instance to "
                    "finish"));
    }
    return held.release;
  }
  bool Running(std::string_view instance_id) const override {
    return running.contains(std::string(instance_id));
  }
  std::set<std::string> running;

 private:
  // The same slot that the tests acquire directly, so both sides see each other's holds. It must
  // outlive this object.
  mutations::Slot& slot_;
};

class FakeDiskSpace final : public DiskSpaceChecker {
 public:
  base::Result<int64_t> Available(const std::string&) const override {
    if (fail) return base::Fail("statvfs: input/output error");
    return available;
  }
  // 2^40 bytes, far above the fixture's 15, so space runs out only when a test lowers it.
  int64_t available = int64_t{1} << 40;
  bool fail = false;
};

class FakeLastKnownGood final : public LastKnownGoodReference {
 public:
  std::string ProtectedSnapshotID(const base::Context&,
                                  std::string_view instance_id) override {
    auto it = references.find(std::string(instance_id));
    // An empty string stands for no protected snapshot.
    return it == references.end() ? std::string() : it->second;
  }
  void ClearSnapshotReference(const base::Context&,
                              std::string_view instance_id,
                              std::string_view snapshot_id) override {
    auto it = references.find(std::string(instance_id));
    // Clears the entry only if it names the deleted snapshot; a reference to another one stays.
    // The emptied entry then reads as no protection.
    if (it != references.end() && it->second == snapshot_id) it->second.clear();
  }
  std::map<std::string, std::string> references;  // instance → snapshot
};

// Records every event the operations manager sends.
class EventLog final : public events::Publisher {
 public:
  void Publish(std::string_view event, events::Payload payload) override {
    // Events can arrive from worker threads while the test reads, so each access takes the lock.
    std::scoped_lock lock(mu_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  std::vector<std::string> Names() const {
    std::scoped_lock lock(mu_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) out.push_back(name);
    return out;
  }
  // The operation titles in the order they were sent, repeats of one title
  // folded, each with the progress it was first sent with.
  std::vector<std::pair<std::string, double>> Titles() const {
    std::scoped_lock lock(mu_);
    std::vector<std::pair<std::string, double>> out;
    for (const auto& [name, payload] : events_) {
      // Payloads that are not objects or have no title are left out.
      if (!payload.is_object() || !payload.contains("title")) continue;
      std::string title = payload["title"].get<std::string>();
      // Folds neighbours only: titles A, A, B, A come out as A, B, A.
      if (!out.empty() && out.back().first == title) continue;
      out.emplace_back(std::move(title), payload.value("progress", 0.0));
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, events::Payload>> events_;
};

// The service over the fakes, with one instance "i1" in "/games/i1" on
// version "v1" named "1.20.4"; ids are "op-1", "op-2", ... and the clock
// advances a second per reading.
struct ServiceFixture {
  ServiceFixture() {
    instances_.instances["i1"] = InstanceRef{"i1", "World", "/games/i1", "v1"};
    versions_.names["v1"] = "1.20.4";
  }

  // The service over the fakes; `adjust` swaps ports for real ones.
  Service& Build(const std::function<void(Service::Ports&)>& adjust = {}) {
    // The ports point into this fixture, so the service must not outlive it, and the fixture must
    // stay where it is.
    Service::Ports ports{
        .storage = &storage_,
        .files = &files_,
        .instances = &instances_,
        .versions = &versions_,
        .mods = &mods_,
        .catalog = &catalog_,
        .settings = &settings_,
        .operations = &operations_,
        .gate = &gate_,
        .slot = &slot_,
        .lock = &lock_,
        .disk_space = &space_,
        .total_size = [this](const base::Context&,
                             const std::string&) -> base::Result<int64_t> {
          // Read when the service asks, not when it is built, so tests can set `total_error_` and
          // `total_` later.
          if (total_error_) return base::Fail("lstat: permission denied");
          return total_;
        },
        .sanitize_settings = [](std::string_view s) -> base::Result<std::string> {
          return std::string(s);
        },
        .clear_last_known_good = &last_known_good_,
        .data_root = "/data",
        .now = [this] { return Clock(); },
        .new_id = [this] { return "op-" + std::to_string(++ids_); },
    };
    // Runs after the defaults are set, so a test replaces just the ports it cares about.
    if (adjust) adjust(ports);
    // A second `Build` destroys the previous service, and references returned earlier dangle. The
    // fakes keep their state.
    service_ = std::make_unique<Service>(std::move(ports));
    return *service_;
  }

  base::Time Clock() {
    // Starts 56 years of 365 days past the zero time, so anything the service creates is newer
    // than manifests stored a few seconds after zero.
    return base::Time{} + std::chrono::hours(24 * 365 * 56) +
           std::chrono::seconds(++ticks_);
  }

  // Stored operation records.
  std::vector<operations::Operation> Rows() {
    // Uses its own background context, so rows can still be read when a test has cancelled `ctx_`.
    return *rows_.ListOperations(base::Context::Background(), -1);
  }

  FakeStorage storage_;
  FakeFiles files_;
  FakeInstances instances_;
  FakeVersions versions_;
  FakeMods mods_;
  FakeCatalog catalog_;
  FakeSettings settings_;
  operations::MemoryRepository rows_;
  operations::ThreadOwner workers_;
  EventLog events_;
  // Built from the rows, workers and event log, which have to be declared above it.
  operations::Manager operations_{rows_, workers_, &events_};
  mutations::testkit::FakeGate gate_;
  mutations::Slot slot_;
  // Keeps a reference to `slot_`, so it must come after it.
  FakeLock lock_{slot_};
  FakeDiskSpace space_;
  FakeLastKnownGood last_known_good_;
  int64_t total_ = 15;
  bool total_error_ = false;
  // Place for a slot's release function that must outlast the code that acquired it.
  mutations::Slot::ReleaseFunc held_;
  int ids_ = 0;
  int ticks_ = 0;
  // Declared after the fakes, so it is destroyed before them and never holds pointers to dead
  // ones.
  std::unique_ptr<Service> service_;
  base::Context ctx_ = base::Context::Background();
};

}  // namespace kestrune::snapshots::testkit
