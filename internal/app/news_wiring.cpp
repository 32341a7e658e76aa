#include "internal/app/news_wiring.hpp"

#include <filesystem>

#include "internal/version/version.hpp"

#ifndef KESTRUNE_PROJECT_URL
#error "KESTRUNE_PROJECT_URL is a build setting (see CMakeLists.txt)"
#endif

namespace kestrune::app {

std::string NewsUserAgent() {
  return "Kestrune/" + version::Version() + " (+" KESTRUNE_PROJECT_URL ")";
}

std::unique_ptr<NewsServices> WireNews(
    const std::shared_ptr<platform::sqlite::Database>& database,
    const std::string& data_root) {
  auto wired = std::make_unique<NewsServices>();
  wired->state = std::make_unique<platform::sqlite::NewsRows>(database);
  wired->source = std::make_unique<platform::vintagestory::NewsSource>(
      velquist::news::Client(std::nullopt, NewsUserAgent()));
  wired->cache = std::make_unique<platform::newscache::Cache>(
      std::filesystem::path(data_root) / "cache" / "news.json");
  wired->service = std::make_unique<news::Service>(
      *wired->source, *wired->cache, *wired->state);
  return wired;
}

}  // namespace kestrune::app
