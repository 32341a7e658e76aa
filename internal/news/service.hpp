// The news page's service: the official feed served from a cache refreshed
// at most once per TTL (or on demand), with the items that are new since the
// last look and the count of those the user has not seen.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/news/feed.hpp"
#include "internal/news/ports.hpp"
#include "internal/news/repository.hpp"

namespace kestrune::news {

// At most this many items are cached.
inline constexpr size_t kCachedItems = 50;
// At most this many ids are kept in each list of the state.
inline constexpr size_t kKeptIds = 256;
inline constexpr base::Duration kCacheTtl = std::chrono::hours(1);

using Clock = std::function<base::Time()>;

// Thread-safe. Sync and MarkSeen run one at a time, the network fetch of a
// refresh included, so a second Sync waits for the first and then finds a
// fresh cache. The ports must outlive the service.
class Service {
 public:
  Service(Source& source, Cache& cache, StateRepository& state,
          Clock now = base::Now, base::Duration cache_ttl = kCacheTtl);

  // The feed, fetched when `force` is set, when there is no usable cache or
  // when the cache is older than the TTL (or from the future). A failed
  // fetch falls back to the cache (RefreshFailed set); without one it is
  // NEWS_UNAVAILABLE. The first sync ever marks every item known and seen.
  base::Result<Feed> Sync(const base::Context& ctx, bool force);

  // Records the ids as seen, newest first; empty ids are ignored.
  base::Status MarkSeen(const base::Context& ctx,
                        const std::vector<std::string>& ids);

  bool IsOfficialArticleUrl(std::string_view address) const {
    return source_.IsOfficialArticleUrl(address);
  }

 private:
  // The cache entry, refreshed when due; sets `refresh_failed` when a due
  // fetch failed and the cache is served instead.
  base::Result<CacheEntry> CurrentEntry(const base::Context& ctx, bool force,
                                        base::Time now, bool& refresh_failed);

  std::mutex mu_;
  Source& source_;
  Cache& cache_;
  StateRepository& state_;
  base::Duration cache_ttl_;
  Clock now_;
};

}  // namespace kestrune::news
