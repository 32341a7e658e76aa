/*
 * Adapts the library's news client to the news service, fetching the feed and moving its items
 * into the service's own type.
 */
#include "internal/platform/vintagestory/news_source.hpp"

namespace kestrune::platform::vintagestory {

bool NewsSource::IsOfficialArticleUrl(std::string_view address) const {
  // The host comes from the client, so links are judged against the same site the feed is read
  // from.
  return velquist::news::IsOfficialArticleUrl(address, client_.WebsiteHost());
}

base::Result<std::vector<news::Item>> NewsSource::List(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<velquist::news::Item> listed, client_.List(ctx));
  std::vector<news::Item> items;
  items.reserve(listed.size());
  // Taken by non-const reference so the strings can be moved out; the list is dropped afterwards.
  for (velquist::news::Item& item : listed) {
    items.push_back(news::Item{
        .id = std::move(item.id),
        .title = std::move(item.title),
        .url = std::move(item.url),
        .summary = std::move(item.summary),
        .image_url = std::move(item.image_url),
        .published_at = item.published_at,
        .category = std::string(item.category),
    });
  }
  return items;
}

}  // namespace kestrune::platform::vintagestory
