// Stands in for a launcher that is killed while it takes a snapshot:
// "DATA_ROOT INSTANCE_DIR POINT" snapshots the folder through the real
// store and tree copy and kills itself with SIGKILL at the numbered point
// (0: never). Points 1 to 4 are the steps before the copy's first file,
// then one point after every 20th copied file, then the steps from the
// manifest to the final name. Prints the number of points it passed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/snapshots/files.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/snapshots/snapshots_testing.hpp"

using namespace kestrune;

namespace {

int kill_at = 0;
int passed = 0;

void Point() {
  ++passed;
  if (passed == kill_at) ::kill(::getpid(), SIGKILL);
}

// The real store with a point before and after each step.
class KillingStorage final : public snapshots::Storage {
 public:
  explicit KillingStorage(snapshots::Storage& real) : real_(real) {}
  base::Result<std::string> SnapshotDir(
      std::string_view instance_id,
      std::string_view snapshot_id) const override {
    return real_.SnapshotDir(instance_id, snapshot_id);
  }
  std::string DataDir(std::string_view folder) const override {
    return real_.DataDir(folder);
  }
  base::Result<std::string> TempDir(std::string_view instance_id) override {
    Point();
    auto made = real_.TempDir(instance_id);
    Point();
    return made;
  }
  base::Result<std::vector<snapshots::InstanceSnapshot>> List(
      const base::Context& ctx, std::string_view instance_id) override {
    return real_.List(ctx, instance_id);
  }
  base::Result<snapshots::Manifest> ReadManifest(
      std::string_view folder) override {
    auto read = real_.ReadManifest(folder);
    Point();
    return read;
  }
  base::Status WriteManifest(std::string_view folder,
                             const snapshots::Manifest& manifest) override {
    Point();
    auto written = real_.WriteManifest(folder, manifest);
    Point();
    return written;
  }
  base::Status Remove(std::string_view instance_id,
                      std::string_view snapshot_id) override {
    return real_.Remove(instance_id, snapshot_id);
  }
  base::Result<int64_t> Size(std::string_view folder) override {
    return real_.Size(folder);
  }
  base::Status Commit(std::string_view staging,
                      std::string_view final_dir) override {
    auto committed = real_.Commit(staging, final_dir);
    Point();
    return committed;
  }
  base::Status Discard(std::string_view staging) override {
    return real_.Discard(staging);
  }
  bool HasDataFile(std::string_view folder, std::string_view sub,
                   std::string_view name) const override {
    return real_.HasDataFile(folder, sub, name);
  }

 private:
  snapshots::Storage& real_;
};

// The real tree copy with a point after every 20th file.
class KillingFiles final : public snapshots::DataFiles {
 public:
  explicit KillingFiles(snapshots::DataFiles& real) : real_(real) {}
  base::Status CheckSource(std::string_view source) const override {
    return real_.CheckSource(source);
  }
  base::Result<snapshots::CopyResult> Copy(
      const base::Context& ctx, std::string_view source,
      std::string_view target, const std::set<std::string>& skip,
      const snapshots::ProgressFunc& progress,
      const snapshots::ClientSettingsSanitizer& sanitize) override {
    int files = 0;
    Point();
    return real_.Copy(
        ctx, source, target, skip,
        [&](int64_t bytes) {
          progress(bytes);
          if (++files % 20 == 0) Point();
        },
        sanitize);
  }
  std::optional<int64_t> FileSize(std::string_view path) const override {
    return real_.FileSize(path);
  }
  std::optional<std::string> Absolute(std::string_view path) const override {
    return real_.Absolute(path);
  }

 private:
  snapshots::DataFiles& real_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string data_root = argv[1];
  kill_at = std::atoi(argv[3]);
  snapshots::testkit::ServiceFixture records;
  records.instances_.instances["i1"] =
      snapshots::InstanceRef{"i1", "Crash", argv[2], "v1"};
  platform::snapshots::Store real_store(data_root + "/backups/instances");
  platform::snapshots::SnapshotFiles real_files(data_root);
  KillingStorage store(real_store);
  KillingFiles files(real_files);
  snapshots::Service& service =
      records.Build([&](snapshots::Service::Ports& ports) {
        ports.storage = &store;
        ports.files = &files;
        ports.disk_space = nullptr;
        ports.total_size = platform::dataroot::TotalSizeContext;
        ports.sanitize_settings = platform::filesystem::SanitizeClientSettings;
        ports.data_root = data_root;
        ports.now = base::Now;
        ports.new_id = [] {
          return std::string("feedfacefeedfacefeedfacefeedface");
        };
      });
  Point();
  auto created = service.Create(base::Context::Background(), "i1");
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().Text().c_str());
    return 1;
  }
  std::printf("%d\n", passed);
  return 0;
}
