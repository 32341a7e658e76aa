/*
 * Combines the feed, its cache file and the stored id lists into one answer for the news page.
 * Sync first gets an entry from CurrentEntry, which picks between cache and network, then compares
 * the entry's ids with the stored state to find new and unread items. MarkSeen changes only that
 * state and never touches the feed or the cache. Both hold mu_ from load to save, so neither can
 * overwrite the other's update of the state.
 */
#include "internal/news/service.hpp"

#include <initializer_list>
#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::news {

namespace {

using IdList = std::vector<std::string>;

IdList ItemIds(const std::vector<Item>& items) {
  IdList ids;
  ids.reserve(items.size());
  for (const Item& item : items) {
    if (!item.id.empty()) ids.push_back(item.id);
  }
  return ids;
}

// The set holds views into ids, so the list must outlive it and stay unchanged while the set is
// used.
std::unordered_set<std::string_view> IdSet(const IdList& ids) {
  return {ids.begin(), ids.end()};
}

// The lists in the order given, without empty ids and repeats, cut at
// kKeptIds: ids given first stay, the oldest fall off the end.
IdList MergeIds(std::initializer_list<const IdList*> lists) {
  IdList merged;
  std::unordered_set<std::string_view> taken;
  for (const IdList* list : lists) {
    for (const std::string& id : *list) {
      // Checked before each append, so the result never exceeds the limit. With 2 new ids ahead of
      // 256 stored ones, the last 2 stored ids drop out.
      if (merged.size() == kKeptIds) return merged;
      if (id.empty() || !taken.insert(id).second) continue;
      merged.push_back(id);
    }
  }
  return merged;
}

}  // namespace

Service::Service(Source& source, Cache& cache, StateRepository& state,
                 Clock now, base::Duration cache_ttl)
    : source_(source),
      cache_(cache),
      state_(state),
      cache_ttl_(cache_ttl),
      now_(std::move(now)) {}

base::Result<CacheEntry> Service::CurrentEntry(const base::Context& ctx,
                                               bool force, base::Time now,
                                               bool& refresh_failed) {
  base::Result<CacheEntry> cached = cache_.Load();
  // A missing cache is normal on a first run, so only other failures are logged. Either way the
  // code goes on to fetch.
  if (!cached && !base::Is(cached.error(), kErrNewsCacheNotFound)) {
    base::log::Warn("news cache could not be read",
                    {{"error", cached.error()}});
  }
  const bool present = cached && !cached->items.empty();
  if (present) {
    const base::Duration age = now - cached->fetched_at;
    // With a one hour TTL, an entry aged 59 minutes is served and one aged exactly 60 is fetched
    // again. A negative age means the clock was set back; without that check such an entry would
    // count as fresh until the clock caught up.
    if (!force && age >= base::Duration::zero() && age < cache_ttl_) {
      return cached;
    }
  }

  base::Result<std::vector<Item>> fetched = source_.List(ctx);
  if (!fetched) {
    if (!present) {
      errs::LogFailure("official news refresh failed", fetched.error());
      return base::Fail(errs::New(errs::kNewsUnavailable,
                                  "Unable to load Vintage Story news",
                                  fetched.error()));
    }
    errs::LogFailure("official news refresh failed; using cache",
                     fetched.error());
    // Applies to a forced refresh too. The entry keeps its old fetched_at, so the next Sync tries
    // the network again if it is still out of date.
    refresh_failed = true;
    return cached;
  }

  CacheEntry entry{std::move(*fetched), now};
  // The source lists newest first, so cutting the end drops the oldest items.
  if (entry.items.size() > kCachedItems) entry.items.resize(kCachedItems);
  // The fetched items are still good without a cache file, so a failed save does not fail the
  // sync.
  if (base::Status saved = cache_.Save(entry); !saved) {
    base::log::Warn("news cache could not be saved",
                    {{"error", saved.error()}});
  }
  return entry;
}

base::Result<Feed> Service::Sync(const base::Context& ctx, bool force) {
  std::scoped_lock lock(mu_);
  const base::Time now = now_();
  Feed feed;
  KST_ASSIGN(CacheEntry entry,
             CurrentEntry(ctx, force, now, feed.refresh_failed));
  KST_ASSIGN(std::optional<State> state, state_.LoadNewsState(ctx));

  IdList ids = ItemIds(entry.items);
  feed.fetched_at = entry.fetched_at;
  // An empty known list counts as first use too; otherwise every item would be reported as new.
  if (state && !state->known_item_ids.empty()) {
    const auto known = IdSet(state->known_item_ids);
    for (const Item& item : entry.items) {
      if (!known.contains(item.id)) feed.new_items.push_back(item);
    }
    if (!feed.new_items.empty()) {
      // This replaces the strings that known points into, so known must not be read after it.
      state->known_item_ids = MergeIds({&ids, &state->known_item_ids});
      // If this fails the sync fails, and the items are still unknown to the next one, which
      // reports them again.
      KST_TRY(state_.SaveNewsState(ctx, *state));
    }
    const auto seen = IdSet(state->seen_item_ids);
    for (const std::string& id : ids) feed.unread_count += !seen.contains(id);
  } else {
    // First use: what is there now counts as already seen.
    KST_TRY(state_.SaveNewsState(ctx, State{ids, ids}));
  }
  feed.items = std::move(entry.items);
  return feed;
}

base::Status Service::MarkSeen(const base::Context& ctx,
                               const std::vector<std::string>& ids) {
  std::scoped_lock lock(mu_);
  KST_ASSIGN(std::optional<State> loaded, state_.LoadNewsState(ctx));
  State state;
  if (loaded) {
    state = std::move(*loaded);
  } else {
    // No sync has run yet. Without known ids the next Sync would take the first use path and
    // replace the seen list saved here.
    state.known_item_ids = MergeIds({&ids});
  }
  state.seen_item_ids = MergeIds({&ids, &state.seen_item_ids});
  return state_.SaveNewsState(ctx, state);
}

}  // namespace kestrune::news
