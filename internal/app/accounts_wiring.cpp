#include "internal/app/accounts_wiring.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

#include "internal/accounts/service.hpp"
#include "internal/app/wiring.hpp"
#include "internal/platform/vintagestory/auth_client.hpp"

namespace kestrune::app {

namespace {

// The certificate file's text; empty when it cannot be read, and then
// nothing more is trusted.
std::string ReadTrustedCertificate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The library's own client, unless the options name a certificate to trust
// as well; then the same 20 s client with that certificate.
std::optional<velquist::vshttp::Client> AccountServiceClient(
    const Options& options) {
  if (options.extra_ca_file.empty()) return std::nullopt;
  velquist::vshttp::Client client =
      velquist::vshttp::DefaultClient(std::chrono::seconds(20));
  velquist::vshttp::ClientOptions with_ca = client.Options();
  with_ca.extra_ca_pem = ReadTrustedCertificate(options.extra_ca_file);
  return client.WithOptions(std::move(with_ca));
}

}  // namespace

// Sign-in, the account rows and their secrets: the game's account service
// through the library's client, the one credential store as secrets and
// journal, and the instance clean-up cell the launch wiring fills.
void WireAccounts(Core& core, Services& services) {
  auto& auth = core.keep.Make<platform::vintagestory::AuthClient>(
      AccountServiceClient(core.options),
      core.options.account_service_url.empty()
          ? velquist::auth::DefaultBaseUrl()
          : core.options.account_service_url);
  auto& cleanup = core.keep.Make<AccountCleanupCell>();
  services.account_cleanup = &cleanup;
  services.accounts = &core.keep.Make<accounts::Service>(accounts::Service::Ports{
      .repository = services.account_rows,
      .authenticator = &auth,
      .credentials = services.credentials,
      .pending = services.credentials,
      .cleanup_instances =
          [&cleanup](const base::Context& ctx, std::string_view id) {
            return cleanup(ctx, id);
          },
      .gate = &core.keep.Make<AccountsGate>(core.gate),
      .flow_ttl = std::chrono::minutes(5),
      .now = base::Now,
  });
}

}  // namespace kestrune::app
