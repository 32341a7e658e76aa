// Searching a catalog the size of the real one (20,000 mods) and of one
// two and a half times larger once it is cached: filtering, sorting and
// paging run over the whole listing on every call. The text searches run beside a reference that looks the query up in
// texts folded once and copies the first page.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velquist/moddb/catalog_testing.hpp"
#include "velquist/moddb/moddb.hpp"

namespace {

using velquist::moddb::SearchOptions;
using velquist::moddb::testkit::FakeMod;

class CachedCatalog {
 public:
  explicit CachedCatalog(int count) {
    static const std::vector<std::string> kTags = {
        "Tech", "QoL", "Magic", "Worldgen", "Utility", "Cosmetic", "Library"};
    static const std::vector<std::string> kWords = {
        "Better", "Simple", "Extra", "Expanded",
        "Tweaks", "Pack",   "Tools", "Storage"};
    std::vector<FakeMod> mods;
    mods.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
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
    // A content type the fake server does not compress: compressing tens of
    // megabytes took most of the benchmark's time, spent before any search.
    api_.server.Get(
        "/api/mods",
        testsupport::Respond(200, velquist::moddb::testkit::CatalogBody(mods),
                             "application/json; charset=utf-8"));
    client_ = api_.NewClient();
    if (!client_->List(base::Context::Background())) std::abort();
  }
  velquist::moddb::Client& Client() { return *client_; }

 private:
  velquist::moddb::testkit::FakeApi api_;
  std::unique_ptr<velquist::moddb::Client> client_;
};

// One catalog of each size, made once for all benchmarks of that size.
CachedCatalog& CatalogOf(int count) {
  static std::map<int, std::unique_ptr<CachedCatalog>> catalogs;
  auto& catalog = catalogs[count];
  if (!catalog) catalog = std::make_unique<CachedCatalog>(count);
  return *catalog;
}

void Search(benchmark::State& state, SearchOptions options) {
  CachedCatalog& catalog = CatalogOf(static_cast<int>(state.range(0)));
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

// Each mod's id, slug, name, author, summary and tags, joined by blanks and
// lower-cased once.
std::vector<std::string> FoldedTexts(
    const std::vector<velquist::moddb::Mod>& mods) {
  std::vector<std::string> texts;
  texts.reserve(mods.size());
  for (const auto& m : mods) {
    std::string t = m.id + ' ' + m.slug + ' ' + m.name + ' ' + m.author_name +
                    ' ' + m.summary + ' ';
    for (size_t i = 0; i < m.tags.size(); ++i) {
      if (i > 0) t += ' ';
      t += m.tags[i];
    }
    for (char& c : t)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    texts.push_back(std::move(t));
  }
  return texts;
}

void ReferenceTextSearch(benchmark::State& state, std::string query) {
  CachedCatalog& catalog = CatalogOf(static_cast<int>(state.range(0)));
  const auto listed = catalog.Client().List(base::Context::Background());
  if (!listed) std::abort();
  const std::vector<std::string> texts = FoldedTexts(listed->mods);
  for (auto _ : state) {
    std::vector<const velquist::moddb::Mod*> matches;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].find(query) != std::string::npos) {
        matches.push_back(&listed->mods[i]);
      }
    }
    std::vector<velquist::moddb::Mod> page;
    for (size_t i = 0; i < matches.size() && i < 24; ++i) {
      page.push_back(*matches[i]);
    }
    benchmark::DoNotOptimize(page);
  }
}

BENCHMARK_CAPTURE(ReferenceTextSearch, text_relevance, "better")
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReferenceTextSearch, text_no_match, "zzzz")
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, default_newest, Make("", ""))
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, text_relevance, Make("better", ""))
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, text_no_match, Make("zzzz", ""))
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, name_asc, Make("", "name_asc"))
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, downloads, Make("", "downloads"))
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, tags_side_text,
                  Make("storage", "name_desc", {"tech", "QOL"}, "client"))
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
