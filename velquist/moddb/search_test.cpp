/*
 * Runs searches and tag listings through a client against a fake HTTP API, then compares the
 * items, page figures, warnings and request counts. A test registers its routes first; the client
 * is made at the first search and kept until the test ends, so later searches in the same test can
 * be answered from its caches. Exact request counts therefore depend on which searches ran before
 * them. The game version tests add a second route for mod details, which supplies the versions
 * shown on a page.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "velquist/moddb/convert.hpp"
#include "velquist/moddb/moddb.hpp"
#include "velquist/moddb/search_internal.hpp"
#include "velquist/moddb/catalog_testing.hpp"

namespace velquist::moddb {
namespace {

using namespace std::chrono_literals;
using testkit::CatalogBody;
using testkit::DetailsBody;
using testkit::FakeMod;
using testsupport::Respond;

// Keeps the result's order, so comparing against a list checks both which mods matched and how
// they were sorted.
std::vector<std::string> Names(const SearchResult& r) {
  std::vector<std::string> names;
  for (const Mod& m : r.items) names.push_back(m.name);
  return names;
}

// An empty sort is not neutral: without text it gives newest first, with text it leaves the
// listing's order, and expected lists below rely on that.
SearchOptions Options(std::string text = "", std::string sort = "") {
  SearchOptions o;
  o.text = std::move(text);
  o.sort = std::move(sort);
  return o;
}

// GoogleTest builds a new fixture for each test, so routes, request counts, the fake clock and the
// client's caches do not carry over from one test to the next.
class SearchTest : public ::testing::Test {
 protected:
  // Serves `mods` as the whole catalog.
  void ServeCatalog(const std::vector<FakeMod>& mods) {
    api_.server.Get("/api/mods", Respond(200, CatalogBody(mods)));
  }
  // Reuses one client, which keeps its caches between calls. A failed search is recorded and
  // replaced by an empty result, so the test goes on; tests that expect an error call Search on
  // the client themselves.
  SearchResult MustSearch(const SearchOptions& options) {
    if (!client_) client_ = api_.NewClient();
    auto r = client_->Search(ctx_, options);
    EXPECT_TRUE(r.has_value()) << r.error().Text();
    return r.value_or(SearchResult{});
  }

  base::Context ctx_ = base::Context::Background();
  testkit::FakeApi api_;
  // Declared after api_, so it is destroyed before the server it talks to.
  std::unique_ptr<Client> client_;
};

TEST_F(SearchTest, Paging) {
  std::vector<FakeMod> mods;
  // The zero padding makes name order equal id order; unpadded, "m10" would sort before "m2".
  for (int i = 1; i <= 25; ++i) mods.emplace_back(i, fmt::format("m{:02}", i));
  ServeCatalog(mods);
  struct Case {
    int page, page_size;
    std::string first;  // empty: no items
    size_t count;
    // The page and size the result reports after correction, which can differ from those asked
    // for.
    int want_page, want_size;
    int64_t total_pages;
    bool has_next;
  };
  // Page 2 of size 10 starts at index 10, "m11", and 25 mods make 3 pages. Sizes outside 1 to 60
  // fall back to 24, and pages below 1 become 1, but a page past the end is kept and comes back
  // empty. In the last row the offset is near 120 billion, beyond a 32-bit int, so it must not
  // wrap round to a valid index.
  std::vector<Case> cases = {
      {2, 10, "m11", 10, 2, 10, 3, true},
      {3, 10, "m21", 5, 3, 10, 3, false},
      {9, 10, "", 0, 9, 10, 3, false},
      {1, 0, "m01", 24, 1, 24, 2, true},
      {1, -5, "m01", 24, 1, 24, 2, true},
      {1, 61, "m01", 24, 1, 24, 2, true},
      {1, 60, "m01", 25, 1, 60, 1, false},
      {25, 1, "m25", 1, 25, 1, 25, false},
      {0, 10, "m01", 10, 1, 10, 3, true},
      {-3, 10, "m01", 10, 1, 10, 3, true},
      {2'000'000'000, 60, "", 0, 2'000'000'000, 60, 1, false},
  };
  for (const Case& c : cases) {
    SearchOptions o = Options("", "name_asc");
    o.page = c.page;
    o.page_size = c.page_size;
    SearchResult r = MustSearch(o);
    std::string label = fmt::format("page {} size {}", c.page, c.page_size);
    // Must stop the test on a mismatch: front() below is undefined on an empty list.
    ASSERT_EQ(r.items.size(), c.count) << label;
    if (c.count > 0) {
      EXPECT_EQ(r.items.front().name, c.first) << label;
    }
    EXPECT_EQ(r.page, c.want_page) << label;
    EXPECT_EQ(r.page_size, c.want_size) << label;
    EXPECT_EQ(r.total_items, 25) << label;
    EXPECT_EQ(r.total_pages, c.total_pages) << label;
    EXPECT_EQ(r.has_next, c.has_next) << label;
  }
  // No match gives zero pages, not one empty page.
  SearchResult none = MustSearch(Options("no such mod"));
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.total_items, 0);
  EXPECT_EQ(none.total_pages, 0);
  EXPECT_FALSE(none.has_next);
  // Twelve searches, one request: text, sort and paging are applied to the cached catalog.
  EXPECT_EQ(api_.server.RequestCount(), 1u);
}

TEST_F(SearchTest, Sorting) {
  // The ties are deliberate: beta and Gamma share a date, beta and Alpha share a download count,
  // Alpha and alpha differ just in case, and Alpha has no date.
  ServeCatalog(
      {FakeMod(1, "beta").Downloads(5).Released("2024-01-02 00:00:00"),
       FakeMod(2, "Alpha").Downloads(5),
       FakeMod(3, "alpha").Downloads(9).Released("2024-01-03 00:00:00"),
       FakeMod(4, "Gamma").Downloads(1).Released("2024-01-02 00:00:00")});
  struct Case {
    std::string sort, text;
    std::vector<std::string> want;
  };
  // Tied mods stay in listing order, in name_desc too, where Alpha still precedes alpha; reversing
  // a finished name_asc list would break that. "Newest" with a capital is an unknown key, so it
  // acts like an empty one. The text "a" occurs in all four names, so those rows show order alone.
  std::vector<Case> cases = {
      {"newest", "", {"alpha", "beta", "Gamma", "Alpha"}},
      {"updated", "", {"alpha", "beta", "Gamma", "Alpha"}},
      {"name_asc", "", {"Alpha", "alpha", "beta", "Gamma"}},
      {"name_desc", "", {"Gamma", "beta", "Alpha", "alpha"}},
      {"downloads", "", {"alpha", "beta", "Alpha", "Gamma"}},
      {"", "", {"alpha", "beta", "Gamma", "Alpha"}},
      {"Newest", "", {"alpha", "beta", "Gamma", "Alpha"}},
      {"", "a", {"beta", "Alpha", "alpha", "Gamma"}},
      {"Newest", "a", {"beta", "Alpha", "alpha", "Gamma"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(MustSearch(Options(c.text, c.sort))), c.want)
        << "sort \"" << c.sort << "\" text \"" << c.text << "\"";
  }
}

TEST_F(SearchTest, Filters) {
  // Helper foo and FOO Bar have dates, the other two do not. Rows without text thus expect dated
  // mods first, newest leading, then the undated in listing order.
  ServeCatalog({FakeMod(1, "FOO Bar")
                    .Side("client")
                    .Tags({"Tech", "QoL"})
                    .Released("2024-01-01 00:00:00"),
                FakeMod(2, "Helper foo")
                    .Author("Bar Smith")
                    .Tags({"tech"})
                    .Released("2024-02-01 00:00:00"),
                FakeMod(3, "Other").Side("server").Tags({"qol", "TECH"}),
                FakeMod(4, "Strange").Side("sideways").Summary("Does things")});
  auto after = [](std::string_view text) { return internal::ParseDate(text); };
  struct Case {
    std::string label;
    SearchOptions options;
    std::vector<std::string> want;
  };
  std::vector<Case> cases;
  // Each case edits fresh options, so no filter leaks into the next one.
  auto add = [&](std::string label, auto edit, std::vector<std::string> want) {
    SearchOptions o = Options();
    edit(o);
    cases.push_back({std::move(label), o, std::move(want)});
  };
  add("TextIsTrimmedAndCaseBlind", [](auto& o) { o.text = "  Foo "; },
      {"FOO Bar", "Helper foo"});
  // Name and author are joined by a blank, so "helper foo" and "bar smith" together contain "foo
  // bar smith".
  add("TextSpansNameAndAuthor", [](auto& o) { o.text = "foo bar smith"; },
      {"Helper foo"});
  add("TextFindsTheSummary", [](auto& o) { o.text = "does THINGS"; },
      {"Strange"});
  // Ids match as substrings too, so a further mod with id 13 or 30 would also be found here.
  add("TextFindsTheId", [](auto& o) { o.text = "3"; }, {"Other"});
  add("SideUnknownIsAny", [](auto& o) { o.side = "unknown"; },
      {"Helper foo", "FOO Bar", "Other", "Strange"});
  // "sideways" does not count as both, so Strange is left out.
  add("SideBothIsExact", [](auto& o) { o.side = "both"; }, {"Helper foo"});
  add("SideOfAnUnknownWord",
      [](auto& o) {
        o.side = "unknown";
        o.text = "strange";
      },
      {"Strange"});
  add("UpdatedAfterKeepsEqualTimes",
      [&](auto& o) { o.updated_after = after("2024-02-01 00:00:00"); },
      {"Helper foo"});
  // The cutoff is older than both dates, yet Other and Strange are dropped for having none.
  add("UpdatedAfterDropsModsWithoutTime",
      [&](auto& o) { o.updated_after = after("2000-01-01 00:00:00"); },
      {"Helper foo", "FOO Bar"});
  add("AllTagsInAnyCase",
      [](auto& o) {
        o.tags = {"Tech", "QoL"};
      },
      {"FOO Bar", "Other"});
  // A blank tag is not ignored, unlike empty text: it is a tag that no mod carries.
  add("BlankTagMatchesNothing", [](auto& o) { o.tags = {" "}; }, {});
  add("EmptyTagMatchesNothing", [](auto& o) { o.tags = {""}; }, {});
  for (const Case& c : cases) {
    EXPECT_EQ(Names(MustSearch(c.options)), c.want) << c.label;
  }
}

TEST(GameVersionParamTest, Table) {
  // Two numbers, with or without a lower-case ".x", select gameversion; three numbers, optionally
  // with a numbered dev, pre or rc suffix, select gv. Blanks around the text are dropped.
  std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"1.21", "gameversion=1.21"},
      {" 1.21.x ", "gameversion=1.21"},
      {"1.21.5", "gv=1.21.5"},
      {"1.21.0-rc.3", "gv=1.21.0-rc.3"},
      {"1.21.0-dev.1", "gv=1.21.0-dev.1"},
      {"1.21.0-pre.12", "gv=1.21.0-pre.12"},
      {"v1.21.5", std::nullopt},
      {"1.21.5.x", std::nullopt},
      {"1.21.X", std::nullopt},
      {"1.21.0-beta.1", std::nullopt},
      {"1.21.5-rc", std::nullopt},
      {"1", std::nullopt},
      {"1.x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(internal::GameVersionParam(in), want) << in;
  }
}

// Adds a listing filtered by game version and per-mod details to the fixture, so that both kinds
// of request can be counted or made to fail.
class GameVersionSearchTest : public SearchTest {
 protected:
  // A listing of `count` mods for gameversion=1.21 whose details report
  // game version 1.21.3 and version 2.0.<id>; ids in `missing` answer 404.
  void ServeVersionListing(int count, std::set<int> missing = {}) {
    std::vector<FakeMod> mods;
    for (int i = 1; i <= count; ++i)
      mods.emplace_back(i, fmt::format("m{:02}", i));
    // Both handlers capture by copy because they run after this function has returned.
    api_.server.Get("/api/mods", [mods](const httplib::Request& req,
                                        httplib::Response& res) {
      EXPECT_EQ(req.get_param_value("gameversion"), "1.21");
      res.set_content(CatalogBody(mods), "application/json");
    });
    api_.server.Get(R"(/api/mod/(\d+))", [missing](const httplib::Request& req,
                                                   httplib::Response& res) {
      int id = std::stoi(req.matches[1]);
      if (missing.contains(id)) {
        res.status = 404;
        return;
      }
      res.set_content(
          DetailsBody(id, "", {fmt::format("2.0.{}", id)}, {"1.21.3"}),
          "application/json");
    });
  }
  // Sorting by name fixes which mods land on the page, and so which details are requested.
  SearchOptions ForVersion(std::string game_version, int page_size = 24) {
    SearchOptions o = Options("", "name_asc");
    o.game_version = std::move(game_version);
    o.page_size = page_size;
    return o;
  }
};

TEST_F(GameVersionSearchTest, EnrichesOnlyThePageShown) {
  ServeVersionListing(5);
  SearchResult r = MustSearch(ForVersion("1.21.x", 2));
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].game_versions, (std::vector<std::string>{"1.21.3"}));
  EXPECT_EQ(r.items[0].latest_version, "2.0.1");
  EXPECT_EQ(r.items[1].latest_version, "2.0.2");
  EXPECT_FALSE(r.warning);
  EXPECT_EQ(api_.Count("/api/mod/3"), 0u);
  // 1.21 shares the listing cache and the details cache with 1.21.x.
  MustSearch(ForVersion("1.21", 2));
  EXPECT_EQ(api_.Count("/api/mods"), 1u);
  // One listing plus details for mods 1 and 2; the second search adds nothing.
  EXPECT_EQ(api_.server.RequestCount(), 3u);
}

TEST_F(GameVersionSearchTest, UnrecognisedVersionSearchesTheWholeCatalog) {
  api_.server.Get(
      "/api/mods", [](const httplib::Request& req, httplib::Response& res) {
        EXPECT_FALSE(req.has_param("gameversion"));
        EXPECT_FALSE(req.has_param("gv"));
        res.set_content(CatalogBody({FakeMod(1, "A")}), "application/json");
      });
  // The leading "v" makes the version unrecognised, so the filter is dropped without an error and
  // no details are looked up.
  SearchResult r = MustSearch(ForVersion("v1.21"));
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_TRUE(r.items[0].game_versions.empty());
  EXPECT_EQ(r.items[0].latest_version, "");
  EXPECT_EQ(api_.server.RequestCount(), 1u);
}

TEST_F(GameVersionSearchTest, ListingNotFoundFailsTheSearch) {
  // The HTTP status is 200; the failure is in the body's statuscode. A failed listing fails the
  // search, whereas failed detail lookups just leave a warning.
  api_.server.Get("/api/mods", Respond(200, R"({"statuscode":"404"})"));
  client_ = api_.NewClient();
  auto r = client_->Search(ctx_, ForVersion("1.21.5"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), kErrModNotFound));
}

TEST_F(GameVersionSearchTest, FailedLookupsBecomeAWarning) {
  ServeVersionListing(30, {5, 10, 15});
  SearchResult r = MustSearch(ForVersion("1.21"));
  ASSERT_EQ(r.items.size(), 24u);
  int enriched = 0;
  for (const Mod& m : r.items)
    enriched += !m.game_versions.empty() && !m.latest_version.empty();
  // Ids 1 to 24 are on the page, including all three missing ones: 24 - 3 = 21.
  EXPECT_EQ(enriched, 21);
  ASSERT_TRUE(r.warning);
  // The prefix stops before the id, so any of the three failures may be reported first.
  EXPECT_TRUE(r.warning.Text().starts_with(
      "moddb: game version enrichment: 3 of 24 lookups failed, first failure: "
      "moddb: get mod details: GET " +
      api_.server.BaseUrl() + "/api/mod/"))
      << r.warning.Text();
  EXPECT_TRUE(base::Is(r.warning, kErrModNotFound));
}

TEST_F(GameVersionSearchTest, StaleWarningWinsOverFailedLookups) {
  std::vector<FakeMod> mods = {FakeMod(1, "A"), FakeMod(2, "B")};
  // The listing succeeds once and then fails, while details fail throughout, so the second search
  // has both problems to report.
  api_.server.Get("/api/mods",
                  testsupport::Sequence(
                      {Respond(200, CatalogBody(mods)), Respond(500, "{}")}));
  api_.server.Get(R"(/api/mod/(\d+))", Respond(404, "{}"));
  SearchResult first = MustSearch(ForVersion("1.21"));
  EXPECT_TRUE(base::Is(first.warning, kErrModNotFound));
  EXPECT_FALSE(base::Is(first.warning, kErrCatalogStale));
  // Ages the cached listing enough for the next search to request it again; that request gets the
  // 500 and the old listing is served.
  api_.clock.Advance(11min);
  SearchResult second = MustSearch(ForVersion("1.21"));
  EXPECT_EQ(second.items.size(), 2u);
  EXPECT_TRUE(base::Is(second.warning, kErrCatalogStale));
  EXPECT_TRUE(base::Is(second.warning, kErrModCatalogUnavailable));
}

TEST_F(GameVersionSearchTest, CancellationDuringEnrichmentFailsTheSearch) {
  std::vector<FakeMod> mods;
  for (int i = 1; i <= 12; ++i) mods.emplace_back(i, fmt::format("m{:02}", i));
  auto [ctx, cancel] = base::Context::WithCancel(ctx_);
  api_.server.Get("/api/mods", Respond(200, CatalogBody(mods)));
  // The lookups themselves answer properly, so the failure can come from the cancellation alone,
  // which must not be reduced to a warning.
  api_.server.Get(R"(/api/mod/(\d+))", [cancel](const httplib::Request& req,
                                                httplib::Response& res) {
    cancel();  // the caller gives up while its page is being looked up
    res.set_content(
        DetailsBody(std::stoi(req.matches[1]), "", {"1.0"}, {"1.21"}),
        "application/json");
  });
  client_ = api_.NewClient();
  // Called directly because MustSearch would pass ctx_, which is not the context being canceled.
  auto r = client_->Search(ctx, ForVersion("1.21"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().SameAs(base::kCanceled)) << r.error().Text();
}

TEST_F(SearchTest, ListTags) {
  ServeCatalog({FakeMod(1, "a").Tags({"Tech", "gamma"}),
                FakeMod(2, "b").Tags({"tech", "alpha"}),
                FakeMod(3, "c").Tags({"Beta", "TECH", "Tech"}),
                FakeMod(4, "d")});
  client_ = api_.NewClient();
  auto tags = client_->ListTags(ctx_);
  ASSERT_TRUE(tags.has_value());
  // Spellings are merged regardless of case and each occurrence counts: Tech gets 1 + 1 + 2 = 4,
  // as mod 3 lists it twice. Order ignores case as well; byte order would put Beta before alpha.
  EXPECT_EQ(
      tags->tags,
      (std::vector<Tag>{{"alpha", 1}, {"Beta", 1}, {"gamma", 1}, {"Tech", 4}}));
  EXPECT_FALSE(tags->stale);
}

}  // namespace
}  // namespace velquist::moddb
