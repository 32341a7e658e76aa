// InstancePackageController.ExportInstance through the real container's
// dispatcher, beside `zip -r` of the same files, for an instance with 100
// mod archives of incompressible bytes (188 MiB in all) embedded in the
// package and 300 configuration files. Neither side syncs. Subject and
// reference alternate within each round (which goes first alternates too);
// the figures are medians of the rounds' wall times, and the sizes of the
// last package and the last archive are printed beside them.
//
//   bench_instances_export [rounds]
//
// Everything lives in a temporary home that is removed at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "bench/instances/container_bench.hpp"
#include "bench/instances/timed_command.hpp"

namespace {

namespace fs = std::filesystem;
using benchsupport::Die;
using benchsupport::Sqlite;
using kestrune::bridge::Call;

constexpr int kMods = 100;
constexpr int64_t kModBytes = 188LL * 1024 * 1024 / kMods;
constexpr int kConfigs = 300;

void WriteRandom(const fs::path& path, int64_t bytes, uint64_t seed) {
  uint64_t state = 0x9e3779b97f4a7c15ULL ^ seed;
  std::vector<char> data(static_cast<size_t>(bytes));
  for (size_t j = 0; j + 8 <= data.size(); j += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(data.data() + j, &state, 8);
  }
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// One instance whose mods are local files, so every one is embedded.
std::string SeedInstance(Sqlite& sql, const std::string& data_root) {
  const std::string folder = "instances/exported";
  const fs::path dir = fs::path(data_root) / folder;
  fs::create_directories(dir / "Mods");
  fs::create_directories(dir / "Config/ModConfig");
  for (int c = 0; c < kConfigs; ++c) {
    std::ofstream(dir / "Config/ModConfig" / ("c" + std::to_string(c) + ".json"))
        << "{\"option\": " << c << ", \"enabled\": true, \"values\": ["
        << std::string(1500, '1') << "]}\n";
  }
  sql.Exec("BEGIN IMMEDIATE");
  benchsupport::InsertGameVersion(sql, data_root);
  sql.Exec(
      "INSERT INTO instances VALUES ('exported', 'Exported', '', '1.21.5', "
      "'vanilla', NULL, '" +
      folder +
      "', NULL, 'ready', '[]', '{}', 0, NULL, '2023-11-14T22:13:20Z', "
      "'2023-11-14T22:13:20Z')");
  for (int m = 0; m < kMods; ++m) {
    const std::string name = "mod" + std::to_string(m) + ".zip";
    WriteRandom(dir / "Mods" / name, kModBytes, static_cast<uint64_t>(m));
    sql.Exec("INSERT INTO installed_mods VALUES ('m" + std::to_string(m) +
             "', 'exported', 'Mod " + std::to_string(m) + "', '1.0.0', '" +
             name + "', '" + folder + "/Mods/" + name +
             "', 1, 0, 'local', 'automatic', " + std::to_string(kModBytes) +
             ", '2023-11-14T22:13:20Z', '2023-11-14T22:13:20Z')");
  }
  sql.Exec("COMMIT");
  return dir.string();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds <= 0) Die("rounds must be a positive number");
  benchsupport::ScratchFolder home;
  benchsupport::UseScratchHome(home.path);
  benchsupport::StartedContainer container(home.path);
  Sqlite sql(container->data_root() + "/kestrune.db");
  const std::string instance_dir = SeedInstance(sql, container->data_root());
  const std::string package = home.path + "/out/exported.kestrune";
  const std::string archive = home.path + "/out/reference.zip";
  fs::create_directories(home.path + "/out");

  const Call call{"InstancePackageController", "ExportInstance",
                  base::json::Json::array({base::json::Json{
                      {"instanceId", "exported"}, {"targetPath", package}}})};
  auto subject = [&] {
    auto reply = container->Controllers().Dispatch(call);
    if (!reply.ok) Die(reply.body);
  };
  auto reference = [&] {
    fs::remove(archive);
    const std::string prev = fs::current_path();
    fs::current_path(instance_dir);
    benchsupport::TimeCommand({"zip", "-r", "-q", archive, "Mods", "Config"});
    fs::current_path(prev);
  };
  subject();
  reference();
  const benchsupport::Rounds times = benchsupport::Interleaved(
      rounds, [&] { return benchsupport::Millis(subject); },
      [&] { return benchsupport::Millis(reference); });
  const double s = benchsupport::Median(times.subject);
  const double z = benchsupport::Median(times.reference);
  std::printf(
      "medians of %d interleaved rounds, wall time\n"
      "export %d mods (%.0f MiB), %d configs: %8.1f ms (%.1f MiB)  "
      "zip -r %8.1f ms (%.1f MiB)  ratio %5.2f\n",
      rounds, kMods, kMods * kModBytes / 1048576.0, kConfigs, s,
      fs::file_size(package) / 1048576.0, z,
      fs::file_size(archive) / 1048576.0, s / z);
  return 0;
}
