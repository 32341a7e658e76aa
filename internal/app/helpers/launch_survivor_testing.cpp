// Opens the launcher's data folder under the home folder argv[1], launches
// one instance with an account through the real game process, launch log
// and client-settings file, with argv[2] as the game, prints
// "launched <pid>" and waits to be killed, so that a test can kill it while
// the game runs.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "internal/app/container.hpp"
#include "internal/app/launching_testing.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/running_games.hpp"
#include "internal/platform/filesystem/client_settings.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "internal/sessions/service.hpp"

using namespace kestrune;

// Exit codes tell the failures apart: 2 for wrong arguments, 1 for the data folder, 3 for saving
// the records and 4 for the launch.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto container = app::NewWithHome(argv[1]);
  if (!container) {
    std::fprintf(stderr, "%s\n", container.error().Text().c_str());
    return 1;
  }
  // The container is opened but not started; it serves here as the owner of the database, so it
  // must outlive the rows built on it.
  const auto& db = (*container)->database();
  platform::sqlite::InstanceRows instance_rows(db);
  platform::sqlite::SessionRows session_rows(db);
  sessions::Service sessions(session_rows);
  app::LaunchFakes fakes;
  fakes.version.id = "v1";
  fakes.version.name = "1.20.12";
  fakes.version.executable_path = argv[2];
  // The game's own folder counts as its installation: "/tmp/g/run" gives "/tmp/g".
  fakes.version.installation_dir =
      std::filesystem::path(argv[2]).parent_path().string();
  fakes.version.status = "installed";
  fakes.account.id = "acc";
  fakes.account.uid = "uid-1";
  fakes.account.username = "player";
  fakes.account.display_name = "Player";
  fakes.account.status = "valid";
  fakes.account.session_key = "secret-key";
  fakes.account.session_signature = "secret-signature";
  // A reference into the fakes, so the fields set below are also what the wired ports see.
  instances::Instance& instance = fakes.instance;
  instance.id = "i1";
  instance.name = "Survival";
  instance.game_version_id = "v1";
  instance.game_client = "vanilla";
  instance.directory = (std::filesystem::path(argv[1]) / "instances" / "i1").string();
  instance.status = "ready";
  std::filesystem::create_directories(instance.directory);
  base::Context ctx;
  // The same records go into the database; the first save that fails ends the chain.
  if (!platform::sqlite::VersionRows(db).SaveVersion(ctx, fakes.version) ||
      !platform::sqlite::AccountRows(db).SaveAccount(ctx, fakes.account) ||
      !instance_rows.SaveInstance(ctx, instance)) {
    return 3;
  }

  mutations::Slot slot;
  launching::Registry registry(slot);
  platform::filesystem::ClientSettingsService client_settings;
  app::GameProcessLauncher launcher;
  app::InstanceLaunchLogs logs;
  launching::Coordinator::Ports ports =
      fakes.Wire(registry, client_settings, launcher, logs);
  // Replaces the wired ports with ones on the database and on disk, so that what the launch
  // records outlasts the kill. This has to happen before the coordinator takes the ports.
  ports.instances = &instance_rows;
  ports.sessions = &sessions;
  app::GameIdentityFiles identities(std::string(argv[1]) +
                                    "/cache/running-games");
  ports.identities = &identities;
  launching::Coordinator coordinator(ports);
  auto session = coordinator.Launch(ctx, "i1", "acc");
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().Text().c_str());
    return 4;
  }
  std::printf("launched %lld\n", static_cast<long long>(*session->process_id));
  // Output to a pipe is buffered and this process never exits normally, so without the flush the
  // reader would not get the line.
  std::fflush(stdout);
  // pause returns after a handled signal, hence the loop.
  for (;;) pause();
}
