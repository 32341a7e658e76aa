// The service's own decisions over fake ports; the caching road over the
// real feed client, cache file and store is tested with NewsSource.
#include "internal/news/service.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "internal/errs/errs.hpp"
#include "internal/news/news_testing.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::news {
namespace {

using namespace std::chrono_literals;

// A fixed time well past the epoch; the service's clock returns it on each call, so an entry
// cached by one Sync has age zero in the next.
const base::Time kNow = base::Time{} + 20000h;

Item ItemNamed(std::string id) {
  return Item{id, "T", id, "", "", kNow - 1h, "news"};
}

// Returns the same two items on each call until a test sets failure.
struct FakeSource final : Source {
  bool IsOfficialArticleUrl(std::string_view) const override { return true; }
  base::Result<std::vector<Item>> List(const base::Context&) override {
    ++calls;
    if (failure) return base::Fail(failure);
    return items;
  }
  std::vector<Item> items = {ItemNamed("a"), ItemNamed("b")};
  base::Error failure;
  int calls = 0;
};

// Starts without an entry, so the first Sync of a test has to fetch. A failed save leaves the
// earlier entry in place.
struct FakeCache final : Cache {
  base::Result<CacheEntry> Load() override {
    if (!entry) return base::Fail(kErrNewsCacheNotFound);
    return *entry;
  }
  base::Status Save(const CacheEntry& saved) override {
    if (save_failure) return base::Fail(save_failure);
    entry = saved;
    return base::Ok();
  }
  std::optional<CacheEntry> entry;
  base::Error save_failure;
};

class NewsServiceTest : public ::testing::Test {
 protected:
  FakeSource source_;
  FakeCache cache_;
  MemoryStateRepository state_;
  // Declared after the fakes because it keeps references to them: members are built in order and
  // destroyed in reverse.
  Service service_{source_, cache_, state_, [] { return kNow; }};
  base::Context ctx_;
};

TEST_F(NewsServiceTest, StateSaveFailureIsTheError) {
  const base::Error kBroken = base::Sentinel("disk full");
  state_.SetSaveFailure(kBroken);
  // No state is stored yet, so this takes the first use path and fails at its save.
  auto feed = service_.Sync(ctx_, false);
  ASSERT_FALSE(feed);
  EXPECT_TRUE(base::Is(feed.error(), kBroken));

  // Also when only new items need saving.
  state_.SetState(State{{"a"}, {"a"}});
  // The feed holds a and b while only a is known, so b is new and the known list has to be saved.
  feed = service_.Sync(ctx_, true);
  ASSERT_FALSE(feed);
  EXPECT_TRUE(base::Is(feed.error(), kBroken));
  // MarkSeen passes the save failure on as well.
  EXPECT_FALSE(service_.MarkSeen(ctx_, {"a"}));
}

TEST_F(NewsServiceTest, CacheSaveFailureOnlyWarns) {
  // Created before the sync so that it is there when the warning is logged.
  testsupport::LogRecorder log;
  cache_.save_failure = base::Sentinel("read-only");
  auto feed = service_.Sync(ctx_, false);
  ASSERT_TRUE(feed) << feed.error().Text();
  EXPECT_EQ(feed->items.size(), 2u);
  EXPECT_EQ(feed->fetched_at, kNow);
  EXPECT_TRUE(log.Contains(base::log::kWarn, "news cache could not be saved"));
}

TEST_F(NewsServiceTest, FeedDownWithoutCacheIsNewsUnavailable) {
  source_.failure = base::Sentinel("official news unavailable");
  auto feed = service_.Sync(ctx_, false);
  ASSERT_FALSE(feed);
  EXPECT_EQ(feed.error().Text(),
            "NEWS_UNAVAILABLE: Unable to load Vintage Story news");
  // The cause stays reachable through base::Is although the text above does not show it.
  EXPECT_TRUE(base::Is(feed.error(), source_.failure));
  // A cache without items counts as none.
  cache_.entry = CacheEntry{{}, kNow};
  // The entry's age is zero, within the TTL, but with no items it is neither served as fresh nor
  // used as a fallback.
  EXPECT_FALSE(service_.Sync(ctx_, false));
}

TEST_F(NewsServiceTest, MarkSeenKeepsTheNewest256AndIgnoresEmptyIds) {
  std::vector<std::string> ids = {""};
  for (int i = 0; i < 300; ++i) ids.push_back("id" + std::to_string(i));
  ASSERT_TRUE(service_.MarkSeen(ctx_, ids));
  // Before any sync the ids are both known and seen.
  std::optional<State> stored = state_.Stored();
  ASSERT_TRUE(stored);
  // Skips the leading empty id and takes the next 256, id0 to id255.
  std::vector<std::string> want(ids.begin() + 1, ids.begin() + 257);
  EXPECT_EQ(stored->seen_item_ids, want);
  EXPECT_EQ(stored->known_item_ids, want);

  // Later ids go first, repeats are dropped, the known list stays.
  ASSERT_TRUE(service_.MarkSeen(ctx_, {"new", "id5", ""}));
  stored = state_.Stored();
  ASSERT_TRUE(stored);
  // The merge gives new, id5, id0 to id4, then id6 to id254. That makes 256, so id255 falls off
  // the end.
  EXPECT_EQ(stored->seen_item_ids.size(), 256u);
  EXPECT_EQ(stored->seen_item_ids[0], "new");
  EXPECT_EQ(stored->seen_item_ids[1], "id5");
  EXPECT_EQ(stored->seen_item_ids[2], "id0");
  // A state exists by now, so MarkSeen changes the seen list alone.
  EXPECT_EQ(stored->known_item_ids, want);
}

}  // namespace
}  // namespace kestrune::news
