// What every game-service client of this library is made with: where its
// service is, the HTTP client it sends through and what it adds to that
// client. Every value may stay empty; each client's header names its own
// defaults (its official address, its time-out, its user agent).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "velquist/vshttp/client.hpp"

namespace velquist::vshttp {

struct Options {
  // The service's address in the form the client documents; empty: the
  // client's own (the official service). Tests pass a local fake's.
  std::string base_url = {};
  // The HTTP client to send through; empty: the client makes its own.
  std::optional<Client> http = {};
  // The limit of the whole exchange, in place of the HTTP client's own;
  // zero keeps it.
  base::Duration timeout = {};
  // One more trust anchor in PEM form besides the system's store, in place
  // of the HTTP client's own extra anchor; empty keeps it.
  std::string extra_ca_pem = {};
  // The User-Agent header of every request; empty: the client's own.
  std::string user_agent = {};
};

// The options' base address, else `fallback`.
std::string BaseUrlOr(const Options& options, std::string_view fallback);

// The options' user agent (blank counts as none), else `fallback`.
std::string UserAgentOr(const Options& options, std::string_view fallback);

// The given HTTP client, else the one `make_own` makes, with the options'
// time-out and trust anchor applied; the copy shares the client's pool.
Client HttpClientOf(const Options& options,
                    const std::function<Client()>& make_own);

}  // namespace velquist::vshttp
