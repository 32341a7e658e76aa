// The news page's controller: the feed, the items seen, and opening an
// official article.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/news/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::bridge {

// The page's forms of the news records: `imageUrl` is left out when empty,
// times are UTC, `items` and `newItems` are never null.
struct NewsItemDTO {
  news::Item item;
};
struct NewsFeedDTO {
  news::Feed feed;
};

Json ToJson(const NewsItemDTO& dto);
Json ToJson(const NewsFeedDTO& dto);

// Holds no state; the service, opener and lifecycle must outlive it.
class NewsController {
 public:
  struct Ports {
    news::Service* service = nullptr;
    desktop::Opener* opener = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit NewsController(Ports ports) : p_(ports) {}

  base::Status MarkSeen(std::vector<std::string> ids) const;
  // Only addresses the news service calls official open; anything else is
  // INVALID_URL.
  base::Status OpenArticle(std::string address) const;
  base::Result<NewsFeedDTO> Sync(bool force) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const NewsController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
