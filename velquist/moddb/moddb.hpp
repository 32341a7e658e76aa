// Client of the game's public mod database: the whole catalog, the catalog
// of one game version and one mod's details, each cached in memory and
// fetched at most once at a time however many callers ask; plus search,
// sorting, paging and tag counts computed over the cached catalog.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "velquist/moddb/flight_group.hpp"
#include "velquist/vshttp/client.hpp"
#include "velquist/vshttp/options.hpp"
#include "velquist/vshttp/vshttp.hpp"

namespace velquist::moddb {

// Sentinels, matched by identity through any wrapping.
extern const base::Error kErrModNotFound;  // "mod not found"
extern const base::Error
    kErrModCatalogUnavailable;  // "mod catalog unavailable"
extern const base::Error
    kErrInvalidModCatalogResponse;  // "invalid mod catalog response"
// "mod catalog refresh failed, serving stale cached data"
extern const base::Error kErrCatalogStale;

// The mod database API's address (an HTTPS address ending in "/api") the
// build was given.
std::string DefaultBaseUrl();

// "client", "server", "both" or "unknown".
using Side = std::string;

struct Mod {
  std::string id;  // the mod id in decimal
  std::string
      asset_id;  // empty when the catalog has none; always empty in details
  std::string slug;
  std::string name;
  std::string author_name;
  std::string summary;
  std::string image_url;
  // Filled by details and by game-version search only.
  std::string latest_version;
  Side side;
  std::vector<std::string> game_versions;
  std::vector<std::string> mod_id_strings;
  std::vector<std::string> tags;
  int64_t downloads = 0;
  std::optional<base::Time> created_at;
  std::optional<base::Time> updated_at;
};

struct Dependency {
  std::string mod_id;
  std::string name;
  std::string version;
  std::string requirement;
};

struct Screenshot {
  std::string url;
  std::string caption;
};

struct Release {
  std::string id;
  std::string version;
  std::vector<std::string> game_versions;
  std::string release_type;  // "stable", "beta" or "alpha"
  std::string file_name;
  int64_t file_size = 0;  // the API does not report it
  std::string download_url;
  std::string checksum;  // the API does not report it
  std::optional<base::Time> published_at;
  std::string changelog;
  std::vector<Dependency> dependencies;  // the API does not report them
};

struct ModDetails : Mod {
  std::string description;
  std::vector<Screenshot> screenshots;
  std::vector<Release> releases;         // in the API's order, newest first
  std::vector<Dependency> dependencies;  // the API does not report them
  std::string website_url;
  std::string source_url;
  std::string license;  // the API does not report it
};

// A catalog listing. When a refresh failed and an older copy was served,
// `stale` is a failure matching kErrCatalogStale and the refresh's own
// sentinel: the list is valid data with a warning.
struct ModList {
  std::vector<Mod> mods;
  base::Error stale;
};

// The cached listing itself rather than a copy: `mods` stays the same
// pointer until a refresh replaces the listing, so a caller may keep what
// it derives from one listing for as long as it is handed out.
struct SharedModList {
  std::shared_ptr<const std::vector<Mod>> mods;
  base::Error stale;  // as in ModList
};

struct SearchOptions {
  std::string text;
  // 1.21, 1.21.x or 1.21.5; blank or unrecognised searches the whole catalog.
  std::string game_version;
  // "newest", "updated", "name_asc", "name_desc", "downloads"; anything else
  // keeps relevance (the listing's order) for a text query and newest
  // otherwise.
  std::string sort;
  Side side;  // empty or "unknown" means any
  std::optional<base::Time> updated_after;
  std::vector<std::string> tags;  // all must be carried
  int page = 1;
  int page_size = 24;
};

struct SearchResult {
  std::vector<Mod> items;
  int page = 0;
  int page_size = 0;
  int64_t total_items = 0;
  int64_t total_pages = 0;
  bool has_next = false;
  // A failure that did not stop the search: a stale catalog or failed
  // enrichment lookups.
  base::Error warning;
};

struct Tag {
  std::string name;
  int64_t count = 0;

  bool operator==(const Tag&) const = default;
};

struct TagList {
  std::vector<Tag> tags;
  base::Error stale;  // as in ModList
};

using Clock = std::function<base::Time()>;

class Client {
 public:
  // Without an HTTP client it makes vshttp::DefaultClient with a 120 s
  // time-out. The base address is the API's, ending in "/api" (a trailing
  // slash is dropped), DefaultBaseUrl() when empty; without a user agent the
  // requests carry none. It retries by vshttp::kStandardRetry until
  // SetRetryPolicy says otherwise. `now` is the clock of the caches.
  explicit Client(vshttp::Options options = {}, Clock now = base::Now);
  // Cancels the fetches still in flight and waits for them, so that none
  // outlives the client; callers still waiting get the cancellation.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void SetRetryPolicy(vshttp::RetryPolicy policy);

  // The whole catalog, cached for 10 minutes.
  base::Result<ModList> List(const base::Context& ctx);
  // List without the copy.
  base::Result<SharedModList> SharedList(const base::Context& ctx);
  // One mod by its mod id, slug or asset id, cached for 30 minutes.
  base::Result<ModDetails> Get(const base::Context& ctx, std::string_view key);

  // Filters, sorts and pages the cached catalog; on the game-version path
  // the mods of the page shown get their game versions and latest version.
  base::Result<SearchResult> Search(const base::Context& ctx,
                                    const SearchOptions& options);
  // Every tag of the whole catalog with the number of times it is carried,
  // ordered by lower-cased name.
  base::Result<TagList> ListTags(const base::Context& ctx);

 private:
  // A fetched listing's mods, each with its searchable text (id, slug, name,
  // author, summary and tags joined by blanks) lower-cased once here rather
  // than on every search.
  struct Catalog {
    std::vector<Mod> mods;
    std::vector<std::string> folded;  // one per mod, in the same order
  };
  using Mods = std::shared_ptr<const Catalog>;
  static Mods NewCatalog(std::vector<Mod> mods);
  // A listing as the caches and shared fetches hold it: immutable and
  // shared, so that searches never copy the whole catalog.
  struct Listing {
    Mods mods;
    base::Error stale;
  };
  struct CachedListing {
    Mods items;
    base::Time at;
  };
  struct CachedDetails {
    ModDetails value;
    base::Time fetched_at;
  };
  struct ModReply;

  base::Result<Listing> ListShared(const base::Context& ctx);
  base::Result<Listing> ListForGameVersion(const base::Context& ctx,
                                           const std::string& query);
  base::Result<Listing> AwaitListing(const base::Context& ctx,
                                     const std::string& key, Mods stale,
                                     std::function<void(const Mods&)> store,
                                     std::string address,
                                     std::string operation);
  base::Result<ModDetails> FetchDetails(const base::Context& ctx,
                                        const std::string& key);
  base::Result<ModReply> GetMod(const base::Context& ctx, std::string_view key);
  std::optional<std::string> ResolveAssetId(const base::Context& ctx,
                                            const std::string& key);
  base::Result<std::vector<Mod>> FetchMods(const base::Context& ctx,
                                           const std::string& address,
                                           const std::string& operation);
  base::Status GetJson(const base::Context& ctx, const std::string& address,
                       const std::string& operation,
                       const vshttp::JsonReader& read);
  std::vector<Mod> EnrichPage(const base::Context& ctx, std::vector<Mod> page,
                              base::Error& failure);
  vshttp::RetryPolicy Retry() const;
  bool Fresh(base::Time at, base::Duration ttl) const;
  // The cached details of `key` while they are fresh.
  std::optional<ModDetails> CachedDetailsOf(const std::string& key);

  vshttp::Client http_;
  std::string base_url_;
  std::string user_agent_;
  Clock now_;

  mutable std::shared_mutex mu_;
  vshttp::RetryPolicy retry_ = vshttp::kStandardRetry;
  Mods catalog_;
  base::Time catalog_at_{};
  std::map<std::string, CachedListing> catalog_by_gv_;
  std::map<std::string, CachedDetails> details_;

  // Last, so that they are torn down first: the fetches use everything
  // above. The destructor also shuts them down explicitly.
  FlightGroup<Listing> listing_flights_;
  FlightGroup<ModDetails> detail_flights_;
};

}  // namespace velquist::moddb
