// The official news feed as the news service reads it: the game-services
// library's news client, its items copied field by field.
#pragma once

#include <string_view>
#include <vector>

#include "internal/news/ports.hpp"
#include "velquist/news/news.hpp"

namespace kestrune::platform::vintagestory {

// Thread-safe: the library client is.
class NewsSource final : public news::Source {
 public:
  explicit NewsSource(velquist::news::Client client)
      : client_(std::move(client)) {}

  // HTTPS on the client's website host, no user information, query or fragment,
  // a path under the blog's news.
  bool IsOfficialArticleUrl(std::string_view address) const override;
  // The library's failure unchanged.
  base::Result<std::vector<news::Item>> List(const base::Context& ctx) override;

 private:
  velquist::news::Client client_;
};

}  // namespace kestrune::platform::vintagestory
