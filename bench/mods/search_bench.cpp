// Searching a catalog the size of the real one (20,000 mods) once it is
// cached: filtering, sorting and paging run over the whole listing on every
// call.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "velquist/moddb/moddb.hpp"
#include "velquist/moddb/catalog_testing.hpp"

namespace {

using velquist::moddb::SearchOptions;
using velquist::moddb::testkit::FakeMod;

constexpr int kMods = 20'000;

class CachedCatalog {
 public:
  CachedCatalog() {
    static const std::vector<std::string> kTags = {
        "Tech", "QoL", "Magic", "Worldgen", "Utility", "Cosmetic", "Library"};
    static const std::vector<std::string> kWords = {
        "Better", "Simple", "Extra", "Expanded",
        "Tweaks", "Pack",   "Tools", "Storage"};
    std::vector<FakeMod> mods;
    mods.reserve(kMods);
    for (int i = 1; i <= kMods; ++i) {
      mods.push_back(
          FakeMod(
              i, fmt::format("{} {} {}", kWords[i % 8], kWords[(i / 8) % 8], i))
              .Author(fmt::format("Author{}", i % 997))
              .Summary(fmt::format("Adds {} things to the game, mostly {}.",
                                   i % 50, kWords[(i / 3) % 8]))
              .Side(i % 3 == 0 ? "client" : "both")
              .Tags({kTags[i % 7], kTags[(i / 7) % 7]})
              .Downloads((i * 7919) % 100'000)
              .Released(fmt::format("2024-{:02}-{:02} 12:00:00", 1 + i % 12,
                                    1 + i % 28)));
    }
    api_.server.Get(
        "/api/mods",
        testsupport::Respond(200, velquist::moddb::testkit::CatalogBody(mods)));
    client_ = api_.NewClient();
    if (!client_->List(base::Context::Background())) std::abort();
  }
  velquist::moddb::Client& Client() { return *client_; }

 private:
  velquist::moddb::testkit::FakeApi api_;
  std::unique_ptr<velquist::moddb::Client> client_;
};

void Search(benchmark::State& state, SearchOptions options) {
  static CachedCatalog catalog;
  base::Context ctx = base::Context::Background();
  for (auto _ : state) {
    auto result = catalog.Client().Search(ctx, options);
    if (!result) state.SkipWithError(result.error().Text().c_str());
    benchmark::DoNotOptimize(result);
  }
}

SearchOptions Make(std::string text, std::string sort,
                   std::vector<std::string> tags = {}, std::string side = "") {
  SearchOptions o;
  o.text = std::move(text);
  o.sort = std::move(sort);
  o.tags = std::move(tags);
  o.side = std::move(side);
  return o;
}

BENCHMARK_CAPTURE(Search, default_newest, Make("", ""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, text_relevance, Make("better", ""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, text_no_match, Make("zzzz", ""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, name_asc, Make("", "name_asc"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, downloads, Make("", "downloads"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, tags_side_text,
                  Make("storage", "name_desc", {"tech", "QOL"}, "client"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
