// The game's public server list. The list site has no data interface, so
// the client scrapes its pages: the listing at the site's root (cached for
// five minutes) and one detail page per server under "/s/<id>".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "velquist/html/html.hpp"
#include "velquist/vshttp/client.hpp"
#include "velquist/vshttp/options.hpp"
#include "velquist/vshttp/vshttp.hpp"

namespace velquist::servers {

inline constexpr std::string_view kEndpoint =
    "https://servers.vintagestory.at/";
// The game's own address scheme for joining a server.
inline constexpr std::string_view kJoinScheme = "vintagestoryjoin://";
inline constexpr int64_t kPageLimit = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kListingTTL{300};

struct Mod {
  std::string name;
  std::string version;
  std::string url;

  friend bool operator==(const Mod&, const Mod&) = default;
};

struct Server {
  std::string id;   // the list site's identifier ("data-sid")
  std::string url;  // the detail page
  std::string name;
  std::string address;  // the join address, after the scheme prefix
  std::string description;
  std::string full_description;
  std::string description_html;
  std::string image_url;
  std::string banner_url;
  std::string game_version;
  int64_t players = 0;
  int64_t max_players = 0;
  int64_t mod_count = 0;
  std::string location;
  std::vector<std::string> languages;
  std::string operator_name;
  std::string operator_url;
  bool modified = false;
  bool requires_whitelist = false;
  bool password_protected = false;
  bool joinable = false;
  std::vector<Mod> mods;

  friend bool operator==(const Server&, const Server&) = default;
};

// The page answered with something that holds no usable listing.
extern const base::Error kErrInvalidPublicServerCatalog;
// Every other failure: unreachable, refused, cancelled, a bad request.
extern const base::Error kErrPublicServerCatalogUnavailable;

class Client {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Without an HTTP client the client makes one with a 15 s time-out. The
  // base address is the listing page, kEndpoint when empty; without a user
  // agent the requests carry none. `now` reads the clock the cache ages by.
  explicit Client(vshttp::Options options = {},
                  Clock now = std::chrono::steady_clock::now);

  // The whole listing, most players first; served from the cache while it
  // is younger than five minutes. A failure leaves the cache as it was.
  base::Result<std::vector<Server>> List(const base::Context& ctx);

  // One server's detail page. Neither reads nor fills the cache.
  base::Result<Server> Get(const base::Context& ctx, std::string_view id) const;

  void SetRetryPolicy(vshttp::RetryPolicy policy) { retry_ = policy; }

 private:
  base::Result<html::Document> FetchHtml(const base::Context& ctx,
                                         const std::string& address,
                                         std::string_view operation) const;

  vshttp::Client http_client_;
  std::string endpoint_;
  std::string user_agent_;
  Clock now_;
  vshttp::RetryPolicy retry_ = vshttp::kStandardRetry;

  // Held over a whole List, the fetch included, so that concurrent callers
  // wait for one fetch and then share its result.
  std::mutex mu_;
  std::optional<std::vector<Server>> servers_;
  std::chrono::steady_clock::time_point fetched_at_{};
};

}  // namespace velquist::servers
