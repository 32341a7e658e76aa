/*
 * Fetches mod listings and mod details from the catalog API and caches what it gets. A call first
 * looks in the caches under mu_; on a miss it joins or starts a shared fetch, keyed so that
 * concurrent callers of one key wait on one request. The fetch runs GetJson, the readers and
 * converters of the internal namespace, then stores the result with the time it was stored.
 * Listings fall back to an older non-empty copy when a refresh fails, while details report the
 * failure. mu_ is released before a caller waits, because a finishing fetch takes it exclusively
 * to store.
 */
#include <chrono>
#include <mutex>
#include <utility>

#include "base/text.hpp"
#include "base/url.hpp"
#include "velquist/moddb/convert.hpp"
#include "velquist/moddb/moddb.hpp"
#include "velquist/vshttp/api_error.hpp"

#ifndef VELQUIST_MODDB_BASE_URL
#error "VELQUIST_MODDB_BASE_URL is a build setting (see CMakeLists.txt)"
#endif

namespace velquist::moddb {

const base::Error kErrModNotFound = base::Sentinel("mod not found");
const base::Error kErrModCatalogUnavailable =
    base::Sentinel("mod catalog unavailable");
const base::Error kErrInvalidModCatalogResponse =
    base::Sentinel("invalid mod catalog response");
const base::Error kErrCatalogStale =
    base::Sentinel("mod catalog refresh failed, serving stale cached data");

namespace {

using base::json::Json;
using namespace std::chrono_literals;

// 16 << 20 is 16,777,216; GetJson passes it to FetchJson for listings and details alike.
constexpr int64_t kReplyLimit = 16 << 20;
constexpr base::Duration kListingTTL = 10min;
constexpr base::Duration kDetailsTTL = 30min;
constexpr std::string_view kDetailsOperation = "moddb: get mod details";

// Kinds not named here, server errors among them, fall through to the unavailable sentinel. A
// reply over the limit counts as invalid rather than unavailable.
const base::Error& SentinelForKind(std::string_view kind) {
  if (kind == vshttp::kKindNotFound) return kErrModNotFound;
  if (kind == vshttp::kKindInvalidJson ||
      kind == vshttp::kKindInvalidResponse ||
      kind == vshttp::kKindResponseTooLarge) {
    return kErrInvalidModCatalogResponse;
  }
  return kErrModCatalogUnavailable;
}

// Gives an ApiError without a client sentinel the one its kind calls for.
base::Error Legacy(const base::Error& err) {
  return vshttp::AttachLegacy(err, SentinelForKind);
}

// A refresh that failed while an older catalog was served: reads as the
// stale sentinel's text and the refresh's, and matches both.
struct StaleCatalogError {
  base::Error refresh;

  std::string Text() const {
    return kErrCatalogStale.Text() + ": " + refresh.Text();
  }
  base::Error Unwrap() const { return refresh; }
  // Answers for the stale sentinel only; the refresh's own sentinel is matched through Unwrap.
  // That is how one error can satisfy base::Is for both kErrCatalogStale and
  // kErrModCatalogUnavailable.
  bool Is(const base::Error& target) const {
    return target.SameAs(kErrCatalogStale);
  }
};

// Builds the error for an exchange that worked over HTTP but whose body carries an unwelcome
// statuscode. The sentinel is given outright, so these errors don't pass through Legacy.
base::Error StatusFailure(std::string_view operation, std::string_view endpoint,
                          std::string_view kind, const base::Error& sentinel,
                          std::string_view status_code) {
  vshttp::ApiError e;
  e.operation = std::string(operation);
  e.method = "GET";
  e.endpoint = std::string(endpoint);
  e.kind = std::string(kind);
  e.cause =
      base::Error("moddb API returned statuscode " + base::Quote(status_code));
  return vshttp::WithLegacy(std::move(e), sentinel);
}

// A listing whose own status field is not "200".
base::Error ApiStatusError(std::string_view operation, std::string_view address,
                           std::string_view status_code) {
  // The field is compared as text. A reply without one leaves it empty and so ends in the server
  // error below, with an empty quoted code in its text.
  if (status_code == "404") {
    return StatusFailure(operation, address, vshttp::kKindNotFound,
                         kErrModNotFound, status_code);
  }
  return StatusFailure(operation, address, vshttp::kKindServerError,
                       kErrModCatalogUnavailable, status_code);
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

struct Client::ModReply {
  internal::ModResponse response;

  // Both halves matter: the API can answer an unknown id with statuscode "200" and a record whose
  // modid is 0.
  bool Found() const {
    return response.status_code == "200" && response.mod.mod_id != 0;
  }
};

std::string DefaultBaseUrl() { return VELQUIST_MODDB_BASE_URL; }

Client::Client(vshttp::Options options, Clock now)
    : http_(vshttp::HttpClientOf(
          options,
          [] { return vshttp::DefaultClient(std::chrono::seconds(120)); })),
      base_url_(vshttp::BaseUrlOr(options, DefaultBaseUrl())),
      user_agent_(vshttp::UserAgentOr(options, "")),
      now_(std::move(now)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

Client::~Client() {
  // A details fetch may wait on the catalog fetch; cancelling both groups
  // before either is joined lets every waiting worker return.
  listing_flights_.Shutdown();
  detail_flights_.Shutdown();
}

void Client::SetRetryPolicy(vshttp::RetryPolicy policy) {
  std::unique_lock lock(mu_);
  retry_ = policy;
}

// Returns a copy taken under the lock, so a fetch keeps the policy it started with even if
// SetRetryPolicy runs meanwhile.
vshttp::RetryPolicy Client::Retry() const {
  std::shared_lock lock(mu_);
  return retry_;
}

// The bound is exclusive: with a 10 minute ttl, an entry aged 10 minutes less 1ns is fresh and one
// aged exactly 10 minutes is not.
bool Client::Fresh(base::Time at, base::Duration ttl) const {
  return now_() - at < ttl;
}

// The one way out to the network for listings and details. A request that can't be built and a
// fetch that fails both leave through Legacy, so callers can match the client's sentinels in
// either case.
base::Status Client::GetJson(const base::Context& ctx,
                             const std::string& address,
                             const std::string& operation,
                             const vshttp::JsonReader& read) {
  base::Result<vshttp::Request> request = vshttp::NewRequest("GET", address);
  if (!request) {
    return base::Fail(Legacy(
        vshttp::ValidationError(operation, "GET", address, request.error())));
  }
  request->headers.emplace_back("Accept", "application/json");
  if (!user_agent_.empty()) {
    request->headers.emplace_back("User-Agent", user_agent_);
  }
  base::Status status = vshttp::FetchJson(ctx, http_, Retry(), operation,
                                          *request, kReplyLimit, read);
  if (!status) return base::Fail(Legacy(status.error()));
  return base::Ok();
}

base::Result<std::vector<Mod>> Client::FetchMods(const base::Context& ctx,
                                                 const std::string& address,
                                                 const std::string& operation) {
  internal::ModsResponse reply;
  KST_TRY(GetJson(ctx, address, operation, [&](const Json& doc) {
    return internal::ReadModsResponse(doc, reply);
  }));
  // HTTP success is not enough, since the API reports its own outcome in the body. Failing here
  // keeps such a reply from being stored as a catalog.
  if (reply.status_code != "200") {
    return base::Fail(ApiStatusError(operation, address, reply.status_code));
  }
  return internal::ConvertSummaries(reply.mods);
}

// Runs or joins the fetch for key and waits for it under the caller's ctx. The fetch has a context
// of its own, so a caller that gives up doesn't end it for the others. The stale copy and store
// function used are those of the caller that started the flight.
base::Result<Client::Listing> Client::AwaitListing(
    const base::Context& ctx, const std::string& key, Mods stale,
    std::function<void(const Mods&)> store, std::string address,
    std::string operation) {
  base::Future<Listing> shared = listing_flights_.Do(
      key,
      [this, stale = std::move(stale), store = std::move(store),
       address = std::move(address), operation = std::move(operation)](
          const base::Context& fetch_ctx) -> base::Result<Listing> {
        base::Result<std::vector<Mod>> mods =
            FetchMods(fetch_ctx, address, operation);
        if (mods) {
          Mods fresh = NewCatalog(std::move(*mods));
          store(fresh);
          return Listing{fresh, {}};
        }
        // The older copy is returned without calling store, so its timestamp stays old and the
        // next call tries to refresh again. An empty older copy is no use as a fallback, and the
        // failure is reported instead.
        if (stale && !stale->mods.empty()) {
          return Listing{stale, StaleCatalogError{mods.error()}};
        }
        return base::Fail(mods.error());
      });
  return shared.Get(ctx);
}

base::Result<Client::Listing> Client::ListShared(const base::Context& ctx) {
  Mods stale;
  {
    std::shared_lock lock(mu_);
    // An empty catalog is never treated as fresh, so each later call asks again rather than
    // showing no mods for ten minutes.
    if (catalog_ && !catalog_->mods.empty() &&
        Fresh(catalog_at_, kListingTTL)) {
      return Listing{catalog_, {}};
    }
    stale = catalog_;
  }
  return AwaitListing(
      ctx, "catalog", std::move(stale),
      [this](const Mods& mods) {
        // The age counts from when the answer is stored, not from when the request began.
        base::Time at = now_();
        std::unique_lock lock(mu_);
        catalog_ = mods;
        catalog_at_ = at;
      },
      base_url_ + "/mods", "moddb: list catalog");
}

base::Result<Client::Listing> Client::ListForGameVersion(
    const base::Context& ctx, const std::string& query) {
  Mods stale;
  {
    std::shared_lock lock(mu_);
    // Unlike the whole catalog, an empty result counts as fresh here: a game version may simply
    // have no mods.
    if (auto it = catalog_by_gv_.find(query); it != catalog_by_gv_.end()) {
      if (Fresh(it->second.at, kListingTTL))
        return Listing{it->second.items, {}};
      stale = it->second.items;
    }
  }
  // The query is part of the flight key, so different versions are fetched separately and none can
  // collide with the plain "catalog" key.
  return AwaitListing(
      ctx, "catalog:gv:" + query, std::move(stale),
      [this, query](const Mods& mods) {
        base::Time at = now_();
        std::unique_lock lock(mu_);
        catalog_by_gv_[query] = CachedListing{mods, at};
      },
      base_url_ + "/mods?" + query, "moddb: list catalog (" + query + ")");
}

base::Result<ModList> Client::List(const base::Context& ctx) {
  KST_ASSIGN(Listing listing, ListShared(ctx));
  return ModList{listing.mods->mods, listing.stale};
}

base::Result<SharedModList> Client::SharedList(const base::Context& ctx) {
  KST_ASSIGN(Listing listing, ListShared(ctx));
  // Shares ownership of the whole catalog while pointing at its mods.
  std::shared_ptr<const std::vector<Mod>> mods(listing.mods,
                                               &listing.mods->mods);
  return SharedModList{std::move(mods), listing.stale};
}

base::Result<ModDetails> Client::Get(const base::Context& ctx,
                                     std::string_view key) {
  std::string trimmed(base::TrimSpace(key));
  // A blank key is turned away before any request; it would otherwise address "/mod/" with no
  // segment.
  if (trimmed.empty()) return base::Fail(kErrModNotFound);
  if (std::optional<ModDetails> cached = CachedDetailsOf(trimmed)) {
    return *std::move(cached);
  }
  base::Future<ModDetails> shared = detail_flights_.Do(
      "mod:" + trimmed,
      [this,
       trimmed](const base::Context& fetch_ctx) -> base::Result<ModDetails> {
        // A caller that missed the cache just before an earlier fetch of the
        // key stored its answer and left starts a flight of its own; it
        // takes that answer rather than asking the catalog again.
        if (std::optional<ModDetails> cached = CachedDetailsOf(trimmed)) {
          return *std::move(cached);
        }
        return FetchDetails(fetch_ctx, trimmed);
      });
  return shared.Get(ctx);
}

std::optional<ModDetails> Client::CachedDetailsOf(const std::string& key) {
  std::shared_lock lock(mu_);
  if (auto it = details_.find(key);
      it != details_.end() && Fresh(it->second.fetched_at, kDetailsTTL)) {
    return it->second.value;
  }
  return std::nullopt;
}

base::Result<Client::ModReply> Client::GetMod(const base::Context& ctx,
                                              std::string_view key) {
  ModReply reply;
  KST_TRY(GetJson(ctx, base_url_ + "/mod/" + base::EscapePathSegment(key),
                  std::string(kDetailsOperation), [&](const Json& doc) {
                    return internal::ReadModResponse(doc, reply.response);
                  }));
  return reply;
}

std::optional<std::string> Client::ResolveAssetId(const base::Context& ctx,
                                                  const std::string& key) {
  // A stale catalog serves as well as a fresh one here.
  base::Result<Listing> listing = ListShared(ctx);
  if (!listing) return std::nullopt;
  // The comparison is between decimal texts, so a key with leading zeros such as "0777" doesn't
  // match asset id "777". Mods without an asset id have an empty text, which no all-digit key
  // equals.
  for (const Mod& mod : listing->mods->mods) {
    if (mod.asset_id == key) return mod.id;
  }
  return std::nullopt;
}

// Looks a mod up by the key as given and, for an all-digit key with no record, once more through
// the catalog. An HTTP failure returns at the first step without that detour. Only successes are
// stored, so a missing mod is asked for again on the next call.
base::Result<ModDetails> Client::FetchDetails(const base::Context& ctx,
                                              const std::string& key) {
  KST_ASSIGN(ModReply reply, GetMod(ctx, key));
  // The API answers an asset id with an empty record; the catalog maps it to
  // the mod id.
  if (!reply.Found() && IsDigits(key)) {
    if (std::optional<std::string> id = ResolveAssetId(ctx, key);
        id && *id != key) {
      KST_ASSIGN(reply, GetMod(ctx, *id));
    }
  }
  if (!reply.Found()) {
    return base::Fail(StatusFailure(
        kDetailsOperation, base_url_ + "/mod/" + base::EscapePathSegment(key),
        vshttp::kKindNotFound, kErrModNotFound, reply.response.status_code));
  }
  ModDetails details = internal::MapDetails(reply.response.mod);
  base::Time at = now_();
  std::unique_lock lock(mu_);
  // One fetch answers later lookups by any of its names: asking for "777" that resolves to mod 5
  // with slug "five" fills "777", "5" and "five". The three entries share one timestamp and so
  // expire together.
  details_[key] = CachedDetails{details, at};
  details_[details.id] = CachedDetails{details, at};
  // Without this check, mods lacking a slug would overwrite one another under the empty key.
  if (!details.slug.empty())
    details_[details.slug] = CachedDetails{details, at};
  return details;
}

}  // namespace velquist::moddb
