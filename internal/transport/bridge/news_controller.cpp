/*
 * Connects the page's news calls to the news service and the desktop opener, and writes the feed
 * as JSON. MarkSeen and Sync ask the lifecycle for a context on every call and return the
 * service's failures unchanged, while OpenArticle checks the address before the opener sees it.
 */
#include "internal/transport/bridge/news_controller.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::bridge {

namespace {

// Serves both lists of the feed, so a new item looks the same in either, and an empty list becomes
// [].
Json ItemsJson(const std::vector<news::Item>& items) {
  return ListOf(items,
                [](const news::Item& item) { return ToJson(NewsItemDTO{item}); });
}

}  // namespace

Json ToJson(const NewsItemDTO& dto) {
  const news::Item& item = dto.item;
  return Record()
      .Set("id", item.id)
      .Set("title", item.title)
      .Set("url", item.url)
      .Set("summary", item.summary)
      .SetUnlessEmpty("imageUrl", item.image_url)
      .Set("publishedAt", item.published_at)
      .Set("category", item.category)
      .Build();
}

Json ToJson(const NewsFeedDTO& dto) {
  const news::Feed& feed = dto.feed;
  return Record()
      .Set("items", ItemsJson(feed.items))
      .Set("newItems", ItemsJson(feed.new_items))
      .Set("fetchedAt", feed.fetched_at)
      .Set("unreadCount", feed.unread_count)
      .Set("refreshFailed", feed.refresh_failed)
      .Build();
}

base::Status NewsController::MarkSeen(std::vector<std::string> ids) const {
  return p_.service->MarkSeen(Context(), ids);
}

base::Status NewsController::OpenArticle(std::string address) const {
  // Must come before the opener: the address arrives from the page, and without this check any
  // text would be passed on to be opened.
  if (!p_.service->IsOfficialArticleUrl(address)) {
    return base::Fail(
        errs::New(errs::kInvalidUrl,
                  "Only official Vintage Story news links can be opened"));
  }
  return p_.opener->OpenUrl(address);
}

base::Result<NewsFeedDTO> NewsController::Sync(bool force) const {
  base::Result<news::Feed> feed = p_.service->Sync(Context(), force);
  if (!feed) return base::Fail(feed.error());
  return NewsFeedDTO{std::move(*feed)};
}

void NewsController::BindTo(Dispatcher& dispatcher,
                            std::shared_ptr<const NewsController> c) {
  // The page calls methods by these strings, so renaming a C++ method does not rename the call.
  dispatcher.Bind("NewsController")
      .Method("MarkSeen", c, &NewsController::MarkSeen)
      .Method("OpenArticle", c, &NewsController::OpenArticle)
      .Method("Sync", c, &NewsController::Sync);
}

}  // namespace kestrune::bridge
