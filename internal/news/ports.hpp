// What the news service needs of the outside: the official feed and the
// cache file. The known and seen ids live behind StateRepository.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/news/feed.hpp"

namespace kestrune::news {

// The failure of Cache::Load when no cache was ever saved.
extern const base::Error kErrNewsCacheNotFound;  // "news cache not found"

class Source {
 public:
  virtual ~Source();
  // True when the address is an article of the official website.
  virtual bool IsOfficialArticleUrl(std::string_view address) const = 0;
  // The current items, newest first. Blocks on the network.
  virtual base::Result<std::vector<Item>> List(const base::Context& ctx) = 0;
};

class Cache {
 public:
  virtual ~Cache();
  // kErrNewsCacheNotFound when there is none.
  virtual base::Result<CacheEntry> Load() = 0;
  virtual base::Status Save(const CacheEntry& entry) = 0;
};

}  // namespace kestrune::news
