#include "internal/app/accounts_wiring.hpp"

#include <chrono>

#include "internal/app/credentials_wiring.hpp"
#include "internal/platform/vintagestory/auth_client.hpp"

namespace kestrune::app {

// Sign-in, the account rows and their secrets: the game's account service
// through the library's client, the one credential store as secrets and
// journal, and the instance clean-up cell the launch wiring fills.
void WireAccounts(Core& core, Services& services) {
  auto& auth = core.keep.Make<platform::vintagestory::AuthClient>(
      ServiceOptions(core, core.options.account_service_url));
  auto& cleanup = core.keep.Make<AccountCleanupCell>();
  const CredentialServices& stored = services.Get<CredentialServices>();
  auto& service = core.keep.Make<accounts::Service>(accounts::Service::Ports{
      .repository = stored.account_rows,
      .authenticator = &auth,
      .credentials = stored.credentials,
      .pending = stored.credentials,
      .cleanup_instances =
          [&cleanup](const base::Context& ctx, std::string_view id) {
            return cleanup(ctx, id);
          },
      .gate = &core.gate,
      .flow_ttl = std::chrono::minutes(5),
      .now = base::Now,
  });
  services.Publish(
      AccountServices{.accounts = &service, .account_cleanup = &cleanup});
}

}  // namespace kestrune::app
