/*
 * Connects the presence service to Discord through a dialer, a function that yields a connected
 * client or null. WirePresence decides whether the service gets one, and the service calls it with
 * its context and application identifier. The build stops here if the identifier macro is not
 * defined.
 */
#include "internal/app/presence_wiring.hpp"

#ifndef KESTRUNE_DISCORD_APP_ID
#error "KESTRUNE_DISCORD_APP_ID is a build setting (see CMakeLists.txt)"
#endif

namespace kestrune::app {

std::string BuildDiscordAppId() { return KESTRUNE_DISCORD_APP_ID; }

base::Status DiscordPresenceClient::SetActivity(
    const presence::Activity& activity) {
  return client_->SetActivity(platform::discord::Activity{
      .state = activity.state,
      .details = activity.details,
      .large_image_key = activity.large_image_key,
      .large_image_text = activity.large_image_text,
      .small_image_key = activity.small_image_key,
      .small_image_text = activity.small_image_text,
      .start_timestamp = activity.start_timestamp,
  });
}

presence::Dialer DiscordDialer(platform::discord::DialOptions options) {
  // The closure owns the options, so the dialer can be called repeatedly and after this function
  // has returned, with the same options each time.
  return [options = std::move(options)](
             const base::Context& ctx,
             const std::string& app_id) -> std::unique_ptr<presence::Client> {
    auto client = platform::discord::Client::Dial(ctx, app_id, options);
    // Null must be passed on rather than wrapped, since the wrapper forwards each call through its
    // pointer unchecked.
    if (!client) return nullptr;
    return std::make_unique<DiscordPresenceClient>(std::move(client));
  };
}

// Without an application identifier presence gets no dialer and never
// opens a socket.
void WirePresence(Core& core, Services& services) {
  presence::Dialer dialer;
  // An empty std::function marks presence as switched off; the service is still built and
  // published, so its users find a valid pointer.
  if (!core.options.discord_app_id.empty()) dialer = DiscordDialer();
  services.Publish(PresenceServices{
      .presence = &core.keep.Make<presence::Service>(
          core.options.discord_app_id,
          presence::Service::Ports{.settings = &core.settings_reader,
                                   .dialer = std::move(dialer),
                                   .workers = &core.workers,
                                   .now = base::Now}),
  });
}

}  // namespace kestrune::app
