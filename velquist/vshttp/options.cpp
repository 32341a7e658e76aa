#include "velquist/vshttp/options.hpp"

#include <utility>

namespace velquist::vshttp {

std::string BaseUrlOr(const Options& options, std::string_view fallback) {
  return options.base_url.empty() ? std::string(fallback) : options.base_url;
}

std::string UserAgentOr(const Options& options, std::string_view fallback) {
  return base::TrimSpace(options.user_agent).empty() ? std::string(fallback)
                                                     : options.user_agent;
}

Client HttpClientOf(const Options& options,
                    const std::function<Client()>& make_own) {
  Client client = options.http ? *options.http : make_own();
  if (options.timeout <= base::Duration::zero() &&
      options.extra_ca_pem.empty()) {
    return client;
  }
  ClientOptions adjusted = client.Options();
  if (options.timeout > base::Duration::zero()) {
    adjusted.timeout = options.timeout;
  }
  if (!options.extra_ca_pem.empty())
    adjusted.extra_ca_pem = options.extra_ca_pem;
  return client.WithOptions(std::move(adjusted));
}

}  // namespace velquist::vshttp
