// The news page's service: the official feed, the cache file in the data
// folder and the known and seen ids in the store.
#pragma once

#include <memory>
#include <string>

#include "internal/news/service.hpp"
#include "internal/platform/newscache/newscache.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/news_rows.hpp"
#include "internal/platform/vintagestory/news_source.hpp"

namespace kestrune::app {

// "Kestrune/<version> (+<project page>)", the project page being the build
// setting KESTRUNE_PROJECT_URL.
std::string NewsUserAgent();

// Owns what WireNews builds; the service is destroyed first.
struct NewsServices {
  std::unique_ptr<platform::sqlite::NewsRows> state;
  std::unique_ptr<platform::vintagestory::NewsSource> source;
  std::unique_ptr<platform::newscache::Cache> cache;
  std::unique_ptr<news::Service> service;
};

// Makes no network call and touches no file: the feed and the cache are
// read on the first sync.
std::unique_ptr<NewsServices> WireNews(
    const std::shared_ptr<platform::sqlite::Database>& database,
    const std::string& data_root);

}  // namespace kestrune::app
