// The application container: every service, built once by NewWithHome and
// owned here for the whole run, and the window hooks through which a shell
// starts and ends the application.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/app/adapters.hpp"
#include "internal/app/keeper.hpp"
#include "internal/app/lifecycle.hpp"
#include "internal/app/options.hpp"
#include "internal/app/repairs.hpp"
#include "internal/app/services.hpp"
#include "internal/app/tray.hpp"
#include "internal/launching/ports.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/mutations/slot.hpp"
#include "internal/operations/manager.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/platform/sqlite/setting_rows.hpp"
#include "internal/sessions/service.hpp"
#include "internal/settings/service.hpp"
#include "internal/transport/bridge/application.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/event_adapter.hpp"
#include "internal/transport/bridge/window_adapter.hpp"

namespace kestrune::app {

class Container;

// Builds the container over the data folder of `home` (empty: the default
// home of the data-folder manager): prepares and secures the data folder,
// starts the file log, opens and migrates the database, repairs what an
// earlier run left unfinished and wires every service, the outside
// services at the addresses of `options`. The repairs that go over the
// whole library wait for Startup. Returns the first fatal failure, with the
// database closed again.
base::Result<std::unique_ptr<Container>> NewWithHome(
    const std::string& home, const Options& options = {});
// NewWithHome with the default home and the build's settings.
base::Result<std::unique_ptr<Container>> New();

class Container final : public bridge::Application {
 public:
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  // Runs the shut-down when the shell never did.
  ~Container() override;

  const bridge::Dispatcher& Controllers() const override {
    return controllers_;
  }
  bridge::EventAdapter& Events() override { return *events_; }
  // Page addresses the embedded files do not serve: the instance covers.
  bridge::AssetHandler* ExtraAssets() override;

  // The notification-area icon; set by the shell before Startup. Without
  // one the launcher runs without an icon and never hides its window.
  void SetTray(std::unique_ptr<Tray> tray) { tray_ = std::move(tray); }

  // Starts the lifecycle, marks the window ready (from then on a signal
  // quits), starts the tray, then the start-up repairs on a thread of their
  // own, and returns. Once they have ended, that thread starts the log feed
  // to the page and the background tasks, and last connects presence.
  // `window` must stay valid until Shutdown returns. Called once, on the
  // shell's main thread, once the window has asked for its page.
  void Startup(const base::Context& ctx,
               bridge::WindowControl& window) override;
  // Waits until what Startup began has ended: its failure when a repair
  // ended the start (the database is then closed again). Fails at once
  // when Startup never ran. Any thread.
  base::Status AwaitStartup() override;
  // Called on the repairs' thread with the failure that ended the start,
  // once the database is closed again; set by the shell before Startup.
  void SetStartupFailureHandler(std::function<void(const base::Error&)> fn) {
    startup_failed_ = std::move(fn);
  }
  bool BeforeWindowClose(const base::Context& ctx) override;
  void SignalReceived() override;
  // Takes everything down: waits for the start-up repairs, then the tray,
  // the log feed, presence, every background worker, and last the
  // database. Only the first call has an effect.
  void Shutdown(const base::Context& ctx) override;

  Lifecycle& lifecycle() { return *lifecycle_; }
  const platform::dataroot::Manager& data_root_manager() const {
    return *data_root_manager_;
  }
  // The data folder this run uses.
  const std::string& data_root() const { return data_root_; }
  // The database; tests reach rows through adapters over it.
  const std::shared_ptr<platform::sqlite::Database>& database() const {
    return database_;
  }
  operations::Manager& operations() { return *operations_; }
  const settings::Reader& settings_reader() const { return *settings_reader_; }
  // What the features built, each feature's record by its type.
  const Services& services() const { return services_; }
  mutations::Gate& gate() { return gate_; }
  bridge::WindowAdapter& windows() { return *windows_; }

 private:
  friend class Wiring;
  Container() = default;

  // The repairs' thread: runs them, then what waited for them.
  void Repair();
  void StartAfterRepairs();
  void JoinRepairs();

  // Members are destroyed bottom-up: the lifecycle first (its destructor
  // waits for every worker), so that no worker outlives what it can reach,
  // then the controllers, the features' objects newest first, the core
  // services, and the database last.
  Options options_;
  std::string extra_ca_pem_;
  std::optional<platform::dataroot::Manager> data_root_manager_;
  std::string data_root_;
  std::shared_ptr<platform::sqlite::Database> database_;
  std::unique_ptr<platform::sqlite::SessionRows> session_rows_;
  std::unique_ptr<sessions::Service> sessions_;
  // Games an earlier run started that still run, adopted once the launch
  // coordinator stands.
  std::vector<launching::SurvivingGame> surviving_games_;
  // Shared with the log emitter, which a record in flight may still hold.
  std::shared_ptr<bridge::EventAdapter> events_;
  std::unique_ptr<platform::sqlite::OperationRows> operation_rows_;
  std::unique_ptr<operations::Manager> operations_;
  std::unique_ptr<platform::sqlite::SettingRows> setting_rows_;
  std::unique_ptr<settings::Reader> settings_reader_;
  std::unique_ptr<bridge::WindowAdapter> windows_;
  // The settings as start-up read them; the tray speaks their language.
  settings::Settings settings_;
  mutations::Gate gate_;
  mutations::Slot slot_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<LifecycleWorkers> workers_;
  Keeper kept_;
  Services services_;
  bridge::Dispatcher controllers_;
  std::unique_ptr<Lifecycle> lifecycle_;
  std::unique_ptr<StartupRepairs> repairs_;
  std::function<void(const base::Error&)> startup_failed_;
  std::promise<base::Status> repaired_promise_;
  std::shared_future<base::Status> repaired_ =
      repaired_promise_.get_future().share();
  std::thread repair_thread_;

  std::atomic<bool> repairs_started_ = false;
  std::atomic<bool> started_ = false;
  std::atomic<bool> shut_down_ = false;
};

}  // namespace kestrune::app
