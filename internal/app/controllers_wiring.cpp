// The controllers the page reaches, bound in the page's binding order: each
// numbered place below belongs to one controller, so the controllers reach
// the page in this file's order (the dispatcher keeps each one's methods in
// byte-wise order of their names). Controllers of features not built yet
// keep their place empty.
#ifndef KESTRUNE_OPTIMUM_GUIDE_URL
#error "KESTRUNE_OPTIMUM_GUIDE_URL is a build setting (see CMakeLists.txt)"
#endif

#include "base/path.hpp"
#include "internal/app/accounts_wiring.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/log_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/news_wiring.hpp"
#include "internal/app/packages_wiring.hpp"
#include "internal/app/presence_wiring.hpp"
#include "internal/app/recovery_wiring.hpp"
#include "internal/app/servers_wiring.hpp"
#include "internal/app/settings_wiring.hpp"
#include "internal/app/shell_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/app/updates_wiring.hpp"
#include "internal/app/versions_wiring.hpp"
#include "internal/app/wiring.hpp"
#include "internal/transport/bridge/account_controller.hpp"
#include "internal/transport/bridge/app_controller.hpp"
#include "internal/transport/bridge/game_version_controller.hpp"
#include "internal/transport/bridge/last_known_good_controller.hpp"
#include "internal/transport/bridge/launch_controller.hpp"
#include "internal/transport/bridge/launcher_update_controller.hpp"
#include "internal/transport/bridge/log_controller.hpp"
#include "internal/transport/bridge/mod_controllers.hpp"
#include "internal/transport/bridge/news_controller.hpp"
#include "internal/transport/bridge/operation_controller.hpp"
#include "internal/transport/bridge/presence_controller.hpp"
#include "internal/transport/bridge/server_controller.hpp"
#include "internal/transport/bridge/settings_controller.hpp"
#include "internal/transport/bridge/snapshot_controller.hpp"
#include "internal/transport/bridge/statistics_controller.hpp"

namespace kestrune::app {

// The build-time macro is turned into a std::string here, so it must expand to something a
// std::string can be made from, such as a quoted literal. The function sits outside the unnamed
// namespace below and so can be called from other source files. Nothing else in this file calls
// it: the settings controller gets its guide address from core.options instead.
std::string BuildOptimumGuideUrl() { return KESTRUNE_OPTIMUM_GUIDE_URL; }

namespace {

// Builds a T on the heap and passes it through core.keep before handing it out as a pointer to
// const. T appears only in the return type, so callers must name it, while the argument types are
// deduced. A temporary Ports is forwarded as an rvalue, which lets the constructor move from it.
// Controllers made with plain std::make_shared further down don't go through core.keep here.
template <typename T, typename... Args>
std::shared_ptr<const T> Keep(Core& core, Args&&... args) {
  return core.keep.Share(std::make_shared<T>(std::forward<Args>(args)...));
}

// Collects what the log controller needs from the mod, instance, version and shell services. The
// three listings are passed as callables instead of service pointers, so the controller depends on
// one call from each service and not on the whole service type.
std::shared_ptr<const bridge::LogController> LogControllerOf(
    Core& core, const Services& services) {
  // This pointer and the two after it are locals because the lambdas below capture them by value.
  // Capturing by reference would leave the callables pointing at dead stack variables once this
  // function returns. The services themselves must outlive the controller, and each pointer must
  // be valid by the time its listing is called, since the lambdas use it without a test.
  mods::Service* mods = services.Get<ModServices>().mods;
  instances::QueryService* instances =
      services.Get<InstanceServices>().instance_query;
  versions::Capabilities* versions = services.Get<VersionServices>().versions;
  // Needed only while the ports are being filled: dialogs and opener are read out of it here, and
  // no lambda holds on to the reference.
  const ShellServices& shell = services.Get<ShellServices>();
  // Each listing queries its service again on every call with the caller's context, so nothing is
  // cached at binding time. The home folder is the opposite case: it is looked up once, here.
  // ProcessLog and OwnerOnlyFiles are created inside core.keep and only their addresses go into
  // the ports, so they don't end with this function.
  return Keep<bridge::LogController>(
      core, bridge::LogController::Ports{
                .instances =
                    [instances](const base::Context& ctx) {
                      return instances->List(ctx);
                    },
                .stored_mods =
                    [mods](const base::Context& ctx,
                           const std::string& instance_id) {
                      return mods->ListStoredMods(ctx, instance_id);
                    },
                .versions =
                    [versions](const base::Context& ctx) {
                      return versions->List(ctx);
                    },
                .log = &core.keep.Make<ProcessLog>(),
                .files = &core.keep.Make<OwnerOnlyFiles>(),
                .dialogs = shell.dialogs,
                .opener = shell.opener,
                .lifecycle = &core.workers,
                .home_folder = base::HomeFolder(),
            });
}

// Joins settings, launching and shell services with state taken straight from core. Unlike the log
// controller, it receives the service pointers themselves, with no callables in between.
std::shared_ptr<const bridge::SettingsController> SettingsControllerOf(
    Core& core, const Services& services) {
  const SettingServices& setting_services = services.Get<SettingServices>();
  const ShellServices& shell = services.Get<ShellServices>();
  // The reader comes from core while the service comes from the setting services, so the
  // controller works with two separate objects. The optimum entry is passed on as it stands, with
  // no test here.
  return Keep<bridge::SettingsController>(
      core, bridge::SettingsController::Ports{
                .reader = &core.settings_reader,
                .service = setting_services.settings,
                .data_root = setting_services.data_root,
                .optimum = services.Get<LaunchingServices>().optimum,
                .dialogs = shell.dialogs,
                .opener = shell.opener,
                .lifecycle = &core.workers,
                .optimum_guide_url = core.options.optimum_guide_url,
            });
}

}  // namespace

// The dispatcher owns the controllers; the keeper owns the ports they use.
void BindControllers(Core& core, const Services& services,
                     bridge::Dispatcher& controllers) {
  // The same core.workers address that the log, settings and launcher update ports take directly,
  // so these controllers all share one lifecycle object.
  const bridge::Lifecycle* lifecycle = &core.workers;
  const LaunchingServices& launch = services.Get<LaunchingServices>();
  const ServerServices& server_services = services.Get<ServerServices>();
  // Find yields a pointer that may be null, where Get yields a reference. Presence services may
  // therefore be absent without stopping the binding; the test is made at place 18.
  const PresenceServices* presence_services = services.Find<PresenceServices>();
  desktop::Opener* opener = services.Get<ShellServices>().opener;

  // 1. AppController
  bridge::AppController::BindTo(controllers,
                                std::make_shared<bridge::AppController>());

  // 2. AccountController
  bridge::AccountController::BindTo(
      controllers, std::make_shared<bridge::AccountController>(
                       bridge::AccountController::Ports{
                           .service = services.Get<AccountServices>().accounts,
                           .lifecycle = lifecycle,
                       }));

  // 3. GameVersionController
  bridge::GameVersionController::BindTo(
      controllers, std::make_shared<bridge::GameVersionController>(
                       bridge::GameVersionController::Ports{
                           .versions = services.Get<VersionServices>().versions,
                           .lifecycle = lifecycle,
                       }));

  // 4. InstanceController
  BindInstanceController(core, services, controllers);

  // 5. ServerController
  bridge::ServerController::BindTo(
      controllers, Keep<bridge::ServerController>(
                       core, bridge::ServerController::Ports{
                                 .favorites = server_services.favorite_servers,
                                 .catalog = server_services.server_catalog,
                                 .lifecycle = lifecycle,
                             }));

  // 6. NewsController
  bridge::NewsController::BindTo(
      controllers, Keep<bridge::NewsController>(
                       core, bridge::NewsController::Ports{
                                 .service = services.Get<NewsServices>().news,
                                 .opener = opener,
                                 .lifecycle = lifecycle,
                             }));

  // 7. ModManagerController
  const ModServices& mod_services = services.Get<ModServices>();
  // The catalog pointer given here is also the service of the next controller, so both work on one
  // catalog object.
  bridge::ModManagerController::BindTo(
      controllers, std::make_shared<bridge::ModManagerController>(
                       bridge::ModManagerController::Ports{
                           .svc = mod_services.mods,
                           .catalog = mod_services.catalog,
                           .lifecycle = lifecycle,
                       }));

  // 8. ModCatalogController
  bridge::ModCatalogController::BindTo(
      controllers, std::make_shared<bridge::ModCatalogController>(
                       bridge::ModCatalogController::Ports{
                           .svc = mod_services.catalog,
                           .lifecycle = lifecycle,
                       }));

  // 9. InstancePackageController
  BindInstancePackageController(core, services, controllers);

  // 10. LaunchController
  if (launch.coordinator != nullptr) {
    // A null coordinator skips this place without disturbing the order of the rest. Places 10, 11
    // and 18 are the conditional ones in this function: with all three skipped, the other 15 steps
    // still run in sequence.
    bridge::LaunchController::BindTo(controllers,
                                     std::make_shared<bridge::LaunchController>(
                                         bridge::LaunchController::Ports{
                                             .launches = launch.coordinator,
                                             .lifecycle = lifecycle,
                                         }));
  }

  // 11. StatisticsController
  if (launch.statistics != nullptr) {
    // Tested separately from the coordinator, so either may exist without the other. With a null
    // coordinator and statistics set, for example, this step directly follows place 9.
    bridge::StatisticsController::BindTo(
        controllers, std::make_shared<bridge::StatisticsController>(
                         bridge::StatisticsController::Ports{
                             .statistics = launch.statistics,
                             .lifecycle = lifecycle,
                         }));
  }

  // 12. OperationController
  bridge::OperationController::BindTo(
      controllers, std::make_shared<bridge::OperationController>(
                       bridge::OperationController::Ports{
                           .operations = &core.operations,
                           .lifecycle = lifecycle,
                       }));

  // 13. SnapshotController
  bridge::SnapshotController::BindTo(
      controllers, std::make_shared<bridge::SnapshotController>(
                       bridge::SnapshotController::Ports{
                           .svc = services.Get<SnapshotServices>().snapshots,
                           .lifecycle = lifecycle,
                       }));

  // 14. LastKnownGoodController
  bridge::LastKnownGoodController::BindTo(
      controllers, std::make_shared<bridge::LastKnownGoodController>(
                       bridge::LastKnownGoodController::Ports{
                           .svc = services.Get<RecoveryServices>().recovery,
                           .lifecycle = lifecycle,
                       }));

  // 15. LogController
  bridge::LogController::BindTo(controllers, LogControllerOf(core, services));

  // 16. SettingsController
  bridge::SettingsController::BindTo(controllers,
                                     SettingsControllerOf(core, services));

  // 17. LauncherUpdateController
  bridge::LauncherUpdateController::BindTo(
      controllers, std::make_shared<bridge::LauncherUpdateController>(
                       bridge::LauncherUpdateController::Ports{
                           .service = services.Get<UpdateServices>().updates,
                           .events = &core.events,
                           .quitter = &core.windows,
                           .opener = opener,
                           .lifecycle = &core.workers,
                       }));

  // 18. PresenceController
  if (presence_services != nullptr && presence_services->presence != nullptr) {
    // The order of the two tests matters: the first protects the member access in the second. If
    // Find returned null, the presence member is never read; if the services exist but hold a null
    // presence, the controller is left unbound as well.
    bridge::PresenceController::BindTo(
        controllers, std::make_shared<bridge::PresenceController>(
                         bridge::PresenceController::Ports{
                             .presence = presence_services->presence,
                             .lifecycle = lifecycle,
                         }));
  }
}

}  // namespace kestrune::app
