// Rich presence as the composition root builds it: the Discord IPC client
// behind the presence service's ports.
#pragma once

#include <memory>
#include <string>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/platform/discord/client.hpp"
#include "internal/presence/service.hpp"

namespace kestrune::app {

// A connected Discord client as the presence service's Client port; every
// call and every activity field is passed on unchanged.
class DiscordPresenceClient final : public presence::Client {
 public:
  explicit DiscordPresenceClient(
      std::unique_ptr<platform::discord::Client> client)
      : client_(std::move(client)) {}

  base::Status ClearActivity() override { return client_->ClearActivity(); }
  void Close() override { client_->Close(); }
  bool Connected() override { return client_->Connected(); }
  base::Status SetActivity(const presence::Activity& activity) override;

 private:
  std::unique_ptr<platform::discord::Client> client_;
};

// Dials the Discord client and wraps what answers; null when nothing does.
presence::Dialer DiscordDialer(platform::discord::DialOptions options = {});

struct PresenceServices {
  // Connected by the container's start, closed by its shut-down.
  presence::Service* presence = nullptr;
};

// Rich presence over the Discord client.
void WirePresence(Core& core, Services& services);

}  // namespace kestrune::app
