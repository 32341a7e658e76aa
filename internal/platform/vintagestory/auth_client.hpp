// The game's account service as the accounts service's Authenticator: the
// game-services library's client with its HTTP settings and endpoints
// fixed, and its failures turned into the accounts sentinels, so that the
// accounts service never sees library or HTTP types.
#pragma once

#include <string>

#include "internal/accounts/ports.hpp"
#include "velquist/auth/auth.hpp"

namespace kestrune::platform::vintagestory {

class AuthClient final : public accounts::Authenticator {
 public:
  // Without a client the library's default one: a 20 s limit for the
  // whole request, 10 s to connect and shake hands, 15 s for the reply's
  // headers, pooled connections, proxies from the environment. Either way
  // no redirect is followed. The base address is the service's HTTPS
  // origin, the build's when empty.
  explicit AuthClient(velquist::vshttp::Options options = {});

  accounts::LoginAttempt Login(const base::Context& ctx, std::string_view email,
                               std::string_view password,
                               std::string_view totp_code,
                               std::string_view pre_login_token) override;
  base::Result<bool> Validate(const base::Context& ctx, std::string_view uid,
                              std::string_view session_key) override;

 private:
  velquist::auth::Client client_;
};

// A library failure as the bare accounts sentinel; failures of the service
// itself (an invalid reply, the network, the server, anything unmapped) are
// logged once here, naming the endpoint but never the form.
base::Error MapAuthError(const base::Error& err);

}  // namespace kestrune::platform::vintagestory
