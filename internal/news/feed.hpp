// The records the news service reads, caches and hands to the interface.
#pragma once

#include <string>
#include <vector>

#include "base/text.hpp"

namespace kestrune::news {

// One article of the official feed.
struct Item {
  std::string id;  // the article's canonical address
  std::string title;
  std::string url;
  std::string summary;
  std::string image_url;  // empty when the article has no image
  base::Time published_at{};
  std::string category;  // "development", "release" or "news"

  friend bool operator==(const Item&, const Item&) = default;
};

// What the cache file holds: the items of one fetch, newest first.
struct CacheEntry {
  std::vector<Item> items;
  base::Time fetched_at{};

  friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

// The result of a sync.
struct Feed {
  std::vector<Item> items;
  // The items whose ids this sync saw for the first time, in item order.
  std::vector<Item> new_items;
  base::Time fetched_at{};
  int unread_count = 0;
  // The feed could not be fetched and the items come from the cache.
  bool refresh_failed = false;
};

}  // namespace kestrune::news
