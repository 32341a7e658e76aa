// The stored news state: the repository contract, and its stored text.
#include "internal/platform/sqlite/news_rows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/news/repository_testing.hpp"
#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using NewsRowsFactory =
    sqlitetest::RowsFactory<news::StateRepository, NewsRows>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::news {
// The instantiation stands in the suite's own namespace because the gtest macro looks the suite
// name up there.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, NewsStateRepositoryContract,
                               platform::sqlite::NewsRowsFactory);
}  // namespace kestrune::news

namespace kestrune::platform::sqlite {
namespace {

using ::testing::StartsWith;

class NewsRowsTest : public sqlitetest::StoreTest {};

TEST_F(NewsRowsTest, TheStateIsOneStoredValue) {
  news::State state;
  state.known_item_ids = {"a", "b"};
  state.seen_item_ids = {"a"};
  ASSERT_TRUE(news_->SaveNewsState(ctx_, state));
  // Read back through the plain settings rows, so the key, the field names and their order are
  // pinned as stored text, not merely as something LoadNewsState can undo.
  EXPECT_EQ(settings_->GetSettingValue(ctx_, "news_state"),
            R"({"knownItemIds":["a","b"],"seenItemIds":["a"]})");

  // An unterminated JSON array: the settings rows store it as it is, and the failure comes when
  // the news state is decoded. The prefix alone is matched, since the rest is the decoder's own
  // wording.
  ASSERT_TRUE(settings_->SetSettingValue(ctx_, "news_state", "[1"));
  auto broken = news_->LoadNewsState(ctx_);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), StartsWith("decode news state: "));
}

}  // namespace
}  // namespace kestrune::platform::sqlite
