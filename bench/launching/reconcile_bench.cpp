// Times ReconcileInjectedCredentials over 300 instances (a 20 KB
// clientsettings.json and a Logs folder of 40 files each) beside `find`
// reading the settings files and chmod-ing the same trees, in turns in one
// run, and prints both: once as a usual start finds them, once with a
// session and its marker left in every file (every game running when the
// launcher was killed), which rewrites every file durably.
//   bench_launching_reconcile [instances] [rounds]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal/app/launching_wiring.hpp"
#include "internal/launching/coordinator.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace kestrune;

namespace {

using Clock = std::chrono::steady_clock;

// Serves the rows from memory, so no database work enters the figures. Both save methods accept
// what they are given and drop it, so each round lists the rows just as main built them.
class Instances final : public launching::InstanceReader {
 public:
  explicit Instances(std::vector<instances::Instance> rows)
      : rows_(std::move(rows)) {}
  base::Result<instances::Instance> GetInstance(const base::Context&,
                                                std::string_view) override {
    return base::Fail("unused");
  }
  base::Result<std::vector<instances::Instance>> ListInstances(
      const base::Context&) override {
    // Hands out a copy, so a caller that edits its list leaves rows_ as it was for the next round.
    return rows_;
  }
  base::Status SaveInstance(const base::Context&,
                            const instances::Instance&) override {
    return base::Ok();
  }
  base::Status SaveInstanceRunState(const base::Context&, std::string_view,
                                    std::string_view, std::optional<base::Time>,
                                    base::Time) override {
    return base::Ok();
  }

 private:
  std::vector<instances::Instance> rows_;
};

// A settings file of about 20 KB, with or without a session a crash left
// behind.
std::string Settings(bool session) {
  std::string out = "{\n  \"stringsettings\": {\n";
  if (session) {
    out += "    \"sessionkey\": \"k\",\n    \"sessionsignature\": \"s\",\n";
    out += "    \"playeruid\": \"u\",\n    \"playername\": \"p\",\n";
  }
  // The loop counts bytes, not options. Without a session it stops after option329, at 20,044
  // bytes; the four session lines take the place of two options, so both variants come out at
  // nearly the same size.
  for (int i = 0; out.size() < 20000; ++i)
    out += "    \"option" + std::to_string(i) + "\": \"" + std::string(40, 'v') +
           "\",\n";
  // Each option line ends in a comma, so a last entry without one is needed to keep the text valid
  // JSON.
  out += "    \"last\": \"\"\n  }\n}\n";
  return out;
}

// Puts the settings back to a known state before a timed run. A marker is created on request but
// not deleted otherwise, so the case without markers has to run before the case with them.
void WriteSettings(const std::vector<instances::Instance>& rows,
                   const std::string& settings, bool marker) {
  for (const auto& row : rows) {
    fs::path file = fs::path(row.directory) / launching::kClientSettingsFile;
    // The temporary stream closes at the end of the statement, so the text has been handed to the
    // system before a timer starts.
    std::ofstream(file, std::ios::trunc) << settings;
    if (marker) std::ofstream(file.string() + ".kestrune-auth-injection") << "x";
  }
}

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 300;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  testsupport::TempDir dir("kestrune-reconcile-bench");
  std::vector<instances::Instance> rows;
  for (int i = 0; i < count; ++i) {
    instances::Instance row;
    row.id = "i" + std::to_string(i);
    row.name = "Instance " + row.id;
    row.directory = (dir / "instances" / row.id).string();
    fs::create_directories(fs::path(row.directory) / launching::kLogsFolder);
    // With the default 300 instances this makes 12,000 small log files. They are written once; the
    // rounds rewrite only the settings and markers.
    for (int f = 0; f < 40; ++f) {
      std::ofstream(fs::path(row.directory) / launching::kLogsFolder /
                    ("20261231-1200" + std::to_string(f) + ".log"))
          << std::string(512, 'l');
    }
    rows.push_back(std::move(row));
  }

  // Takes a copy of the rows, since WriteSettings still needs them in every round.
  Instances instances(rows);
  mutations::Gate gate;
  platform::filesystem::ClientSettingsService client_settings;
  app::InstanceLaunchLogs logs;
  mutations::Slot slot;
  launching::Registry registry(slot);
  launching::Coordinator::Ports ports;
  ports.registry = &registry;
  ports.gate = &gate;
  ports.instances = &instances;
  ports.client_settings = &client_settings;
  ports.logs = &logs;
  // The ports are plain pointers to the locals above, which must outlive the coordinator; declared
  // after them, it is destroyed first.
  launching::Coordinator coordinator(ports);

  std::string root = (dir / "instances").string();
  // The `+` form passes many paths to one cat or chmod, so the reference does not pay for a
  // process per file. The && makes a failed read fail the whole command.
  std::string find =
      "find '" + root + "' -name clientsettings.json -exec cat {} + >/dev/null"
      " && find '" + root + "' \\( -type d -exec chmod 0700 {} + \\) -o "
      "\\( -type f -exec chmod 0600 {} + \\)";

  std::printf("%d instances, 20 KB settings, 40 log files each\n", count);
  for (bool leftover : {false, true}) {
    std::string settings = Settings(leftover);
    double ours = 0, theirs = 0;
    for (int r = 0; r < rounds; ++r) {
      WriteSettings(rows, settings, leftover);
      auto start = Clock::now();
      base::Status done =
          coordinator.ReconcileInjectedCredentials(base::Context());
      ours += Millis(Clock::now() - start);
      if (!done) {
        std::fprintf(stderr, "reconcile: %s\n", done.error().Text().c_str());
        return 1;
      }
      // Written again so that find starts from the same contents as the coordinator did, not from
      // what reconciling left.
      WriteSettings(rows, settings, leftover);
      start = Clock::now();
      // The measured time includes starting the shell and the find, cat and chmod processes.
      if (std::system(find.c_str()) != 0) return 1;
      theirs += Millis(Clock::now() - start);
    }
    std::printf("%s\n", leftover ? "a session left in every file:"
                                 : "as a usual start finds them:");
    std::printf("  ReconcileInjectedCredentials: %8.1f ms per run\n",
                ours / rounds);
    std::printf("  find read + chmod:            %8.1f ms per run\n",
                theirs / rounds);
    // Both totals cover the same rounds, so their quotient equals that of the averages: totals of
    // 600 ms and 400 ms over 5 rounds print 120.0, 80.0 and a ratio of 1.50. Below 1, reconciling
    // was quicker.
    std::printf("  ratio: %.2f of find's time\n", ours / theirs);
  }
  coordinator.Close();
  return 0;
}
