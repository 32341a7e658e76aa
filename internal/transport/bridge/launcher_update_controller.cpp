/*
 * Answers the page's update calls by passing them to the update service, the link opener and the
 * quitter, all reached through the ports. Checks and installations run with the application
 * context, so shut-down can cancel them. An installation publishes its progress as events while it
 * runs and, only if it succeeds, leaves a background worker behind that quits the application
 * after a short wait.
 */
#include "internal/transport/bridge/launcher_update_controller.hpp"

#include "internal/transport/bridge/external_links.hpp"

namespace kestrune::bridge {

// Names each field it sends, so a field added to updates::Update stays hidden from the page until
// it is listed here.
Json ToJson(const LauncherUpdateDTO& dto) {
  const updates::Update& u = dto.update;
  return Record()
      .Set("installedVersion", u.installed_version)
      .Set("version", u.version)
      .Set("available", u.available)
      .Set("downgrade", u.downgrade)
      .Set("prerelease", u.prerelease)
      .Set("releaseNotes", u.release_notes)
      .Set("releasePageUrl", u.release_page_url)
      .Set("assetName", u.asset_name)
      .Set("assetSize", u.asset_size)
      .Set("installationMode", u.installation_mode)
      .Build();
}

base::Result<LauncherUpdateDTO> LauncherUpdateController::CheckUpdates(
    std::string channel) const {
  KST_ASSIGN(updates::Update update,
             p_.service->Check(p_.lifecycle->Context(), channel));
  return LauncherUpdateDTO{std::move(update)};
}

std::string LauncherUpdateController::CurrentVersion() const {
  return p_.service->CurrentVersion();
}

base::Status LauncherUpdateController::InstallUpdate(
    std::string channel) const {
  events::Publisher* events = p_.events;
  // A failed installation returns here, before any quit is scheduled.
  KST_TRY(p_.service->Install(p_.lifecycle->Context(), channel,
                              [events](const updates::Progress& progress) {
                                events->Publish("updates:progress",
                                                updates::ToJson(progress));
                              }));
  // A shut-down that has begun refuses the task, or cancels its wait: the
  // application is ending already and quits only once.
  AppQuitter* quitter = p_.quitter;
  // The worker may outlive this call, so it captures the quitter's pointer by value and not the
  // controller.
  p_.lifecycle->Go([quitter](const base::Context& ctx) {
    if (ctx.SleepFor(kQuitAfterUpdate)) quitter->Quit(ctx);
  });
  return base::Ok();
}

base::Status LauncherUpdateController::OpenReleasePage(
    std::string channel) const {
  KST_ASSIGN(updates::Update update,
             p_.service->Check(p_.lifecycle->Context(), channel));
  // The address comes from a new check and not from the page; an update without one is an error,
  // and the opener is not called.
  if (update.release_page_url.empty()) {
    return base::Fail("release page is unavailable");
  }
  return OpenExternalUrl(*p_.opener, update.release_page_url);
}

base::Status LauncherUpdateController::OpenUrl(std::string address) const {
  return OpenExternalUrl(*p_.opener, address);
}

void LauncherUpdateController::BindTo(
    Dispatcher& dispatcher, std::shared_ptr<const LauncherUpdateController> c) {
  using L = LauncherUpdateController;
  dispatcher.Bind("LauncherUpdateController")
      .Method("CheckUpdates", c, &L::CheckUpdates)
      .Method("CurrentVersion", c, &L::CurrentVersion)
      .Method("InstallUpdate", c, &L::InstallUpdate)
      .Method("OpenReleasePage", c, &L::OpenReleasePage)
      .Method("OpenUrl", c, &L::OpenUrl);
}

}  // namespace kestrune::bridge
