#include "internal/app/news_wiring.hpp"

#include <filesystem>

#include "internal/buildinfo/version.hpp"
#include "internal/platform/newscache/newscache.hpp"
#include "internal/platform/sqlite/news_rows.hpp"
#include "internal/platform/vintagestory/news_source.hpp"

#ifndef KESTRUNE_PROJECT_URL
#error "KESTRUNE_PROJECT_URL is a build setting (see CMakeLists.txt)"
#endif

namespace kestrune::app {

std::string NewsUserAgent() {
  return "Kestrune/" + buildinfo::Version() + " (+" KESTRUNE_PROJECT_URL ")";
}

// The news page's service: the official feed, the cache file in the data
// folder and the known and seen ids in the store. Makes no network call and
// touches no file: the feed and the cache are read on the first sync.
void WireNews(Core& core, Services& services) {
  auto& state = core.keep.Make<platform::sqlite::NewsRows>(core.database);
  velquist::vshttp::Options feed = ServiceOptions(core, core.options.news_url);
  feed.user_agent = NewsUserAgent();
  auto& source = core.keep.Make<platform::vintagestory::NewsSource>(
      velquist::news::Client(std::move(feed), core.options.website_host));
  auto& cache = core.keep.Make<platform::newscache::Cache>(
      std::filesystem::path(core.data_root) / "cache" / "news.json");
  services.Publish(NewsServices{
      .news = &core.keep.Make<news::Service>(source, cache, state),
  });
}

}  // namespace kestrune::app
