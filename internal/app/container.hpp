// The application container: every service, built once by NewWithHome and
// owned here for the whole run, and the window hooks through which the
// desktop shell starts and ends the application.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/app/adapters.hpp"
#include "internal/app/lifecycle.hpp"
#include "internal/app/news_wiring.hpp"
#include "internal/app/presence_wiring.hpp"
#include "internal/app/servers_wiring.hpp"
#include "internal/app/tray.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/mutations/slot.hpp"
#include "internal/operations/manager.hpp"
#include "internal/platform/credentials/store.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/platform/sqlite/setting_rows.hpp"
#include "internal/presence/service.hpp"
#include "internal/sessions/service.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/settings/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/event_adapter.hpp"
#include "internal/transport/bridge/shell_ports.hpp"
#include "internal/transport/bridge/window_adapter.hpp"

namespace kestrune::app {

class Container;

// What tests change about the wiring; the defaults are the build settings.
struct Options {
  // The Discord application presence speaks for; empty: no presence.
  std::string discord_app_id = BuildDiscordAppId();
};

// Builds the container over the data folder of `home` (empty: the default
// home of the data-folder manager): prepares and secures the data folder,
// starts the file log, opens and migrates the database, repairs what an
// earlier run left unfinished and wires every service. Returns the first
// fatal failure, with the database closed again.
base::Result<std::unique_ptr<Container>> NewWithHome(const std::string& home);
base::Result<std::unique_ptr<Container>> NewWithHome(const std::string& home,
                                                     const Options& options);
// NewWithHome with the default home.
base::Result<std::unique_ptr<Container>> New();

class Container {
 public:
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  // Runs the shut-down when the shell never did.
  ~Container();

  // The bound controllers, in binding order.
  const bridge::Dispatcher& Controllers() const { return controllers_; }
  // The one event publisher; the shell attaches its web view to it.
  bridge::EventAdapter& Events() { return *events_; }
  // Page addresses the embedded files do not serve; none yet.
  bridge::AssetHandler* ExtraAssets() { return nullptr; }

  // The notification-area icon; set by the shell before Startup. Without
  // one the launcher runs without an icon and never hides its window.
  void SetTray(std::unique_ptr<Tray> tray) { tray_ = std::move(tray); }

  // The shell's start-up report: starts the lifecycle, marks the window
  // ready, starts the tray and the log feed to the page, and last connects
  // presence. `window` must stay valid until Shutdown returns. Called once,
  // on the shell's main thread.
  void Startup(const base::Context& ctx, bridge::WindowControl& window);
  // The user asked to close the window: true when it was hidden instead.
  bool BeforeWindowClose(const base::Context& ctx);
  // An interrupt or termination signal arrived.
  void SignalReceived();
  // Takes everything down: the tray, the log feed, presence, every
  // background worker, and last the database. Only the first call has an
  // effect.
  void Shutdown(const base::Context& ctx);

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
  settings::Service& settings_service() { return *settings_service_; }
  settings::DataRootService& data_root_service() { return *data_root_service_; }
  mutations::Gate& gate() { return gate_; }
  bridge::WindowAdapter& windows() { return *windows_; }
  // Rich presence, for the launch coordinator and the presence controller.
  presence::Service& presence() { return *presence_; }
  servers::Service& favorite_servers() { return *servers_->favorites; }
  servers::CatalogService& server_catalog() { return *servers_->catalog; }
  news::Service& news_service() { return *news_->service; }

 private:
  friend class Wiring;
  Container() = default;

  // Members are destroyed bottom-up: the lifecycle first (its destructor
  // waits for every worker), so that no worker outlives what it can reach,
  // and the store last.
  std::optional<platform::dataroot::Manager> data_root_manager_;
  std::string data_root_;
  std::shared_ptr<platform::sqlite::Database> database_;
  std::unique_ptr<platform::sqlite::SessionRows> session_rows_;
  std::unique_ptr<platform::sqlite::OperationRows> operation_rows_;
  std::unique_ptr<platform::sqlite::SettingRows> setting_rows_;
  std::unique_ptr<platform::sqlite::AccountRows> account_rows_;
  std::unique_ptr<sessions::Service> sessions_;
  // Shared with the log emitter, which a record in flight may still hold.
  std::shared_ptr<bridge::EventAdapter> events_;
  std::unique_ptr<operations::Manager> operations_;
  std::unique_ptr<settings::Reader> settings_reader_;
  std::unique_ptr<bridge::WindowAdapter> windows_;
  // The language of the settings as start-up read them: the tray's labels.
  std::string tray_language_;
  mutations::Gate gate_;
  mutations::Slot slot_;
  std::unique_ptr<PresenceSettings> presence_settings_;
  // Its background attempt runs on the lifecycle, which is destroyed (and
  // joins it) first.
  std::unique_ptr<presence::Service> presence_;
  std::shared_ptr<platform::credentials::Store> credentials_;
  std::unique_ptr<settings::Service> settings_service_;
  std::unique_ptr<DataRootAdapter> data_root_port_;
  std::unique_ptr<RelocationGateAdapter> relocation_gate_;
  std::unique_ptr<OperationsRelocationChecker> relocation_checker_;
  std::unique_ptr<settings::DataRootService> data_root_service_;
  std::unique_ptr<ServerServices> servers_;
  std::unique_ptr<NewsServices> news_;
  bridge::Dispatcher controllers_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<LifecycleWorkers> workers_;
  std::unique_ptr<Lifecycle> lifecycle_;

  std::atomic<bool> started_ = false;
  std::atomic<bool> shut_down_ = false;
};

}  // namespace kestrune::app
