// Stands in for a launcher that is killed while it restores a snapshot:
// "DATA_ROOT POINT exchange|renames" restores snapshot "s1" into instance
// "i1" of the database in DATA_ROOT, through the real store, restore files,
// mod rows and operation rows, and kills itself with SIGKILL at the
// numbered point (0: never). Points sit after each step of the restore
// files, after every 20th copied file, after each placed mod, after each
// rename of the swap, and around the record replacement. With "renames"
// the file system refuses the exchange, so the swap takes two renames.
// Prints the number of points it passed.
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/id.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/operations/manager.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/instancedirectory/removal.hpp"
#include "internal/platform/instancedirectory/storage.hpp"
#include "internal/platform/snapshots/restore_files.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/snapshots/snapshots_testing.hpp"

using namespace kestrune;
namespace dirs = platform::instancedirectory;

namespace {

// Points are counted from 1, so 0 matches none of them and the restore runs to its end.
int kill_at = 0;
int passed = 0;

// SIGKILL cannot be caught, so no destructor or cleanup runs and the disk stays as the last step
// left it. With kill_at 3, two points pass and the process dies at the third.
void Point() {
  ++passed;
  if (passed == kill_at) ::kill(::getpid(), SIGKILL);
}

// The argument is evaluated before the body runs, so the wrapped step is over when its point is
// counted. A step that failed counts as well.
template <typename T>
T After(T result) {
  Point();
  return result;
}

// Forwards each step to the real files and adds the points around it. RegularFileSize and Discard
// are passed on without one.
class KillingRestoreFiles final : public snapshots::RestoreFiles {
 public:
  explicit KillingRestoreFiles(snapshots::RestoreFiles& real) : real_(real) {}
  base::Result<std::string> CreateStaging(std::string_view dir) override {
    return After(real_.CreateStaging(dir));
  }
  base::Result<int64_t> CopyData(
      const base::Context& ctx, std::string_view data, std::string_view staging,
      const snapshots::ProgressFunc& progress,
      const snapshots::ClientSettingsSanitizer& sanitize) override {
    int files = 0;
    return After(real_.CopyData(
        ctx, data, staging,
        [&](int64_t bytes) {
          if (progress) progress(bytes);
          // The counter goes up once per progress call. With 45 calls, points fall at the 20th and
          // the 40th, and After adds a third when the copy returns.
          if (++files % 20 == 0) Point();
        },
        sanitize));
  }
  base::Status WriteMarker(std::string_view staging,
                           std::string_view id) override {
    return After(real_.WriteMarker(staging, id));
  }
  base::Result<std::string> PlaceMod(const base::Context& ctx,
                                     std::string_view staging,
                                     std::string_view subfolder,
                                     std::string_view name,
                                     const std::string& source) override {
    base::Result<std::string> placed =
        real_.PlaceMod(ctx, staging, subfolder, name, source);
    // The copy above runs outside the lock, so several mods can be placed at once; only the count
    // is guarded. The other points take no lock, so they must not run at the same time as a
    // placement.
    std::scoped_lock lock(mu_);
    Point();
    return placed;
  }
  base::Result<int64_t> RegularFileSize(const std::string& path) override {
    return real_.RegularFileSize(path);
  }
  base::Status WriteJournal(std::string_view staging,
                            const snapshots::RestoreJournal& journal) override {
    return After(real_.WriteJournal(staging, journal));
  }
  base::Result<std::string> Swap(std::string_view staging,
                                 std::string_view dir) override {
    // This point comes on top of those that the rename function in main counts inside the swap.
    return After(real_.Swap(staging, dir));
  }
  base::Status RemoveJournal(std::string_view dir) override {
    // Points on both sides: one kill finds the journal still in place, the next finds it gone.
    Point();
    return After(real_.RemoveJournal(dir));
  }
  base::Status Discard(std::string_view staging) override {
    return real_.Discard(staging);
  }

 private:
  snapshots::RestoreFiles& real_;
  std::mutex mu_;
};

// Wraps the writes to the mod records in points and passes the listing through, since it changes
// nothing.
class KillingModStore final : public snapshots::ModStore {
 public:
  explicit KillingModStore(snapshots::ModStore& real) : real_(real) {}
  base::Result<std::vector<snapshots::InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view id) override {
    return real_.ListMods(ctx, id);
  }
  base::Status SaveMod(const base::Context& ctx,
                       const snapshots::InstalledMod& mod) override {
    return After(real_.SaveMod(ctx, mod));
  }
  base::Status DeleteMod(const base::Context& ctx,
                         std::string_view id) override {
    return After(real_.DeleteMod(ctx, id));
  }
  base::Status ReplaceMods(
      const base::Context& ctx, std::string_view id,
      const std::vector<snapshots::InstalledMod>& records) override {
    // A kill here leaves the old records beside whatever the files have become; the point after
    // the call leaves the new ones.
    Point();
    return After(real_.ReplaceMods(ctx, id, records));
  }

 private:
  snapshots::ModStore& real_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string data_root = argv[1];
  // Text that is not a number reads as 0, which means no kill.
  kill_at = std::atoi(argv[2]);
  // Every other word selects the exchange, without a complaint about a misspelt one.
  const bool renames = std::string(argv[3]) == "renames";
  const std::string instance_dir = data_root + "/instances/i1";

  auto database = platform::sqlite::Database::Open(data_root + "/kestrune.db");
  if (!database) return 3;
  platform::sqlite::ModRows mod_rows(*database);
  platform::sqlite::OperationRows operation_rows(*database);
  // From here on, objects hold references or pointers to earlier ones, so the order of declaration
  // is also what keeps them valid until the end.
  app::SnapshotModStoreAdapter real_mods(mod_rows);
  KillingModStore mods(real_mods);
  operations::ThreadOwner workers;
  operations::Manager manager(operation_rows, workers, nullptr);

  platform::snapshots::Store store(data_root + "/backups/instances");
  platform::snapshots::RestoreFiles real_files(
      [renames](int fd, const char* from, const char* to, unsigned int flags) {
        // EINVAL is how renameat2 reports a flag the file system does not support. Only calls with
        // the exchange flag are refused, and they count no point because nothing on disk has
        // changed.
        if (renames && (flags & RENAME_EXCHANGE) != 0) {
          errno = EINVAL;
          return -1;
        }
        int done = ::renameat2(fd, from, fd, to, flags);
        // Counted after a failed rename too. Unless it kills, Point leaves errno alone, so the
        // caller still reads the error of the rename.
        Point();
        return done;
      });
  KillingRestoreFiles files(real_files);
  platform::filesystem::ClientSettingsService client_settings;

  snapshots::testkit::ServiceFixture records;
  records.instances_.instances["i1"] =
      snapshots::InstanceRef{"i1", "Crash", instance_dir, "v1"};
  // Keys join the mod and release ids: "1" gives "1:r1" with the file cache/1/mod1.zip under the
  // data root.
  for (const char* id : {"1", "2", "3", "4"}) {
    records.catalog_.releases[std::string(id) + ":r" + id] =
        snapshots::DownloadedRelease{
            .file_path = data_root + "/cache/" + id + "/mod" + id + ".zip",
            .name = std::string("Mod ") + id};
  }
  // The callback swaps in the real parts, wrapped where points are wanted. The ports keep pointers
  // and references to locals of main, which therefore have to outlive the service.
  snapshots::Service& service =
      records.Build([&](snapshots::Service::Ports& ports) {
        ports.storage = &store;
        ports.restore_files = &files;
        ports.mods = &mods;
        ports.operations = &manager;
        ports.disk_space = nullptr;
        ports.sanitize_settings = platform::filesystem::SanitizeClientSettings;
        ports.clear_client_settings = [&](const std::string& path) {
          return client_settings.Clear(path);
        };
        ports.harden_logs = dirs::HardenLogs;
        // The point follows the removal, so a kill here finds the directory already dealt with.
        ports.remove_directory = [&](const std::string& dir) {
          return After(dirs::SafeRemoveAll(dir, data_root, dirs::kMarkerName));
        };
        ports.data_root = data_root;
        ports.now = base::Now;
        ports.new_id = base::NewId;
      });
  // Point 1 lies before the restore: the database is open, but no step has been taken.
  Point();
  base::Status restored =
      service.Restore(base::Context::Background(), "i1", "s1");
  if (!restored) {
    std::fprintf(stderr, "%s\n", restored.error().Text().c_str());
    return 1;
  }
  // A run with point 0 prints the total, which gives the range of points worth trying: after "12",
  // 1 to 12.
  std::printf("%d\n", passed);
  return 0;
}
