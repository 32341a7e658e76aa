/*
 * Answers searches and tag counts from a cached listing, without copying the catalog. A search
 * picks the listing by game version, collects pointers to the mods that pass the filters, sorts
 * those pointers, and copies just the mods of the requested page. On the game-version path the
 * copied page is then completed with details looked up in parallel. The pointers lead into an
 * immutable catalog shared with the caches, so the listing has to be held until the page is
 * copied. Trouble that leaves a usable result is reported as a warning beside it.
 */
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/text.hpp"
#include "velquist/moddb/convert.hpp"
#include "velquist/moddb/moddb.hpp"
#include "velquist/moddb/search_internal.hpp"

namespace velquist::moddb {

namespace internal {

namespace {

// An empty text is refused, which is what rejects versions such as "1." or ".21".
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// Splits off the text up to the first `sep`; false when there is none.
bool Cut(std::string_view& rest, char sep, std::string_view& head) {
  // Without a separator both views stay untouched; otherwise the separator itself is dropped, so
  // "1.21" gives head "1" and rest "21".
  size_t at = rest.find(sep);
  if (at == std::string_view::npos) return false;
  head = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

// 1.21
bool IsMajorMinor(std::string_view s) {
  std::string_view major;
  // After the cut, s is the part behind the first dot. For "1.21.5" that is "21.5", whose
  // remaining dot fails the digit test.
  return Cut(s, '.', major) && AllDigits(major) && AllDigits(s);
}

// 1.21.5, and 1.21.0-rc.3 with dev, pre or rc.
bool IsFullVersion(std::string_view s) {
  std::string_view major, minor;
  if (!Cut(s, '.', major) || !AllDigits(major) || !Cut(s, '.', minor) ||
      !AllDigits(minor)) {
    return false;
  }
  // The patch and its optional suffix are left by now: "1.21.0-rc.3" has become "0-rc.3", which
  // splits into patch "0", word "rc" and number "3".
  std::string_view patch = s;
  std::string_view suffix;
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    patch = s.substr(0, dash);
    suffix = s.substr(dash + 1);
    std::string_view word;
    if (!Cut(suffix, '.', word) ||
        (word != "dev" && word != "pre" && word != "rc") ||
        !AllDigits(suffix)) {
      return false;
    }
  }
  return AllDigits(patch);
}

}  // namespace

// "1.21" and "1.21.x" both give "gameversion=1.21", while "1.21.5" gives "gv=1.21.5". No value
// means the caller searches the whole catalog.
std::optional<std::string> GameVersionParam(std::string_view game_version) {
  std::string_view text = base::TrimSpace(game_version);
  std::string_view short_form = text;
  if (short_form.ends_with(".x")) short_form.remove_suffix(2);
  // Both forms hold only digits, dots, hyphens and letters: nothing to escape.
  if (IsMajorMinor(short_form)) return "gameversion=" + std::string(short_form);
  // Tests the text with any ".x" still on it, so "1.21.5.x" is refused rather than read as 1.21.5.
  if (IsFullVersion(text)) return "gv=" + std::string(text);
  return std::nullopt;
}

// Lower-cases with the same function that Search applies to the query; the two must stay alike or
// matches are lost.
std::string FoldedSearchText(const Mod& mod) {
  std::string haystack;
  haystack.reserve(mod.id.size() + mod.slug.size() + mod.name.size() +
                   mod.author_name.size() + mod.summary.size() + 64);
  for (const std::string* field :
       {&mod.id, &mod.slug, &mod.name, &mod.author_name, &mod.summary}) {
    haystack += *field;
    haystack += ' ';
  }
  for (size_t i = 0; i < mod.tags.size(); ++i) {
    if (i > 0) haystack += ' ';
    haystack += mod.tags[i];
  }
  return base::ToLower(haystack);
}

// Compares whole tags without regard to case, not parts of them. An empty want list is met by
// every mod.
bool ContainsAllFold(const std::vector<std::string>& have,
                     const std::vector<std::string>& want) {
  for (const std::string& w : want) {
    std::string lw = base::ToLower(w);
    bool found = std::any_of(
        have.begin(), have.end(),
        [&](const std::string& h) { return base::ToLower(h) == lw; });
    if (!found) return false;
  }
  return true;
}

// Puts dated mods before undated ones. Two undated mods compare as equal, which keeps this a
// strict ordering that the sort can rely on.
bool DateAfter(const std::optional<base::Time>& a,
               const std::optional<base::Time>& b) {
  if (!a) return false;
  if (!b) return true;
  return *a > *b;
}

// Reorders the pointers only. The sorts are stable, so mods that tie keep the listing's order.
void SortMods(std::vector<const Mod*>& mods, std::string_view sort,
              bool has_text_query) {
  auto by_name = [&](bool ascending) {
    // The lower-cased names are made once per mod here, not on each comparison.
    std::vector<std::pair<std::string, const Mod*>> keyed;
    keyed.reserve(mods.size());
    for (const Mod* m : mods) keyed.emplace_back(base::ToLower(m->name), m);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) {
                       // Descending swaps the operands instead of negating the result; a negated
                       // test would call equal names less than each other and break the sort.
                       return ascending ? a.first < b.first : b.first < a.first;
                     });
    for (size_t i = 0; i < keyed.size(); ++i) mods[i] = keyed[i].second;
  };
  auto newest = [&] {
    std::stable_sort(mods.begin(), mods.end(), [](const Mod* a, const Mod* b) {
      return DateAfter(a->updated_at, b->updated_at);
    });
  };
  if (sort == "newest" || sort == "updated") {
    newest();
  } else if (sort == "name_asc") {
    by_name(true);
  } else if (sort == "name_desc") {
    by_name(false);
  } else if (sort == "downloads") {
    std::stable_sort(mods.begin(), mods.end(), [](const Mod* a, const Mod* b) {
      return a->downloads > b->downloads;
    });
  } else if (!has_text_query) {
    newest();
  }
}

// For 50 matches, page 3 and size 24, begin is 48, end is 50, total_pages is 73 / 24 = 3 and
// has_next is false.
Page CutPage(size_t total, int page, int page_size) {
  Page p;
  // A size outside 1 to 60 becomes 24 and is not clamped to the nearer bound.
  p.page_size = (page_size < 1 || page_size > 60) ? 24 : page_size;
  p.page = page < 1 ? 1 : page;
  // Widened before multiplying, so a huge page number can't overflow an int. A start past the end
  // is cut to total below, giving an empty page that still reports the requested number.
  int64_t start = (static_cast<int64_t>(p.page) - 1) * p.page_size;
  p.begin = static_cast<size_t>(
      std::min<int64_t>(start, static_cast<int64_t>(total)));
  p.end = std::min(total, p.begin + static_cast<size_t>(p.page_size));
  p.total_pages = (static_cast<int64_t>(total) + p.page_size - 1) / p.page_size;
  p.has_next = p.end < total;
  return p;
}

}  // namespace internal

Client::Mods Client::NewCatalog(std::vector<Mod> mods) {
  auto catalog = std::make_shared<Catalog>();
  catalog->folded.reserve(mods.size());
  for (const Mod& mod : mods) {
    catalog->folded.push_back(internal::FoldedSearchText(mod));
  }
  // Moved only after the loop above has read the mods; folded[i] belongs to mods[i] from here on.
  catalog->mods = std::move(mods);
  return catalog;
}

base::Result<SearchResult> Client::Search(const base::Context& ctx,
                                          const SearchOptions& options) {
  std::optional<std::string> query;
  if (!options.game_version.empty())
    query = internal::GameVersionParam(options.game_version);
  KST_ASSIGN(Listing listing,
             query ? ListForGameVersion(ctx, *query) : ListShared(ctx));

  std::string text = base::ToLower(base::TrimSpace(options.text));
  bool any_side = options.side.empty() || options.side == "unknown";
  // These point into the catalog that listing keeps alive, even if a refresh replaces the cached
  // one meanwhile.
  std::vector<const Mod*> matches;
  const Catalog& catalog = *listing.mods;
  for (size_t i = 0; i < catalog.mods.size(); ++i) {
    const Mod& mod = catalog.mods[i];
    if (!text.empty() && catalog.folded[i].find(text) == std::string::npos) {
      continue;
    }
    if (!any_side && mod.side != options.side) continue;
    // Once a date is asked for, mods without one are left out; a mod updated at exactly that time
    // stays in.
    if (options.updated_after &&
        (!mod.updated_at || *mod.updated_at < *options.updated_after)) {
      continue;
    }
    if (!internal::ContainsAllFold(mod.tags, options.tags)) continue;
    matches.push_back(&mod);
  }
  // The trimmed text decides, so a query of blanks alone sorts as no query.
  internal::SortMods(matches, options.sort, !text.empty());

  internal::Page page =
      internal::CutPage(matches.size(), options.page, options.page_size);
  SearchResult result;
  result.page = page.page;
  result.page_size = page.page_size;
  result.total_items = static_cast<int64_t>(matches.size());
  result.total_pages = page.total_pages;
  result.has_next = page.has_next;
  for (size_t i = page.begin; i < page.end; ++i)
    result.items.push_back(*matches[i]);

  base::Error enrichment;
  if (query) {
    result.items = EnrichPage(ctx, std::move(result.items), enrichment);
    // The caller gave up (cancelled, or out of time): no result at all.
    if (base::Error err = ctx.Err()) return base::Fail(err);
  }
  // One warning fits: a stale listing takes precedence over failed lookups.
  result.warning = listing.stale ? listing.stale : enrichment;
  return result;
}

// Looks up details by mod id through Get, which may answer from its cache. A mod whose lookup
// fails stays on the page without the added versions.
std::vector<Mod> Client::EnrichPage(const base::Context& ctx,
                                    std::vector<Mod> page,
                                    base::Error& failure) {
  if (page.empty()) return page;
  constexpr size_t kMaxWorkers = 8;
  std::vector<std::optional<ModDetails>> found(page.size());
  std::atomic<size_t> next{0};
  std::mutex mu;
  size_t failures = 0;
  base::Error first;
  auto work = [&] {
    while (!ctx.Done()) {
      // The shared counter hands each index to a single worker, and a worker stops once it runs
      // past the page.
      size_t i = next.fetch_add(1);
      if (i >= page.size()) return;
      base::Result<ModDetails> details = Get(ctx, page[i].id);
      if (details) {
        found[i] = std::move(*details);  // each index is written by one worker
        continue;
      }
      // Guards the count and the first error, which is the first to occur and not the first in
      // page order.
      std::scoped_lock lock(mu);
      ++failures;
      if (!first) first = details.error();
    }
  };
  {
    // Leaving this scope joins the workers, so the results can be read below without the lock.
    std::vector<std::jthread> workers;
    try {
      for (size_t w = 0; w < std::min(kMaxWorkers, page.size()); ++w) {
        workers.emplace_back(work);
      }
    } catch (const std::system_error&) {
      // If some workers did start, they take all the indexes between them and nothing more is
      // needed.
      if (workers.empty()) work();  // no thread to spare: look up here
    }
  }  // every worker has returned here
  if (base::Error err = ctx.Err()) {
    failure = err;
    return {};
  }
  for (size_t i = 0; i < page.size(); ++i) {
    if (!found[i]) continue;
    page[i].game_versions = found[i]->game_versions;
    page[i].latest_version = found[i]->latest_version;
  }
  if (failures > 0) {
    failure =
        base::Errorf(first,
                     "moddb: game version enrichment: {} of {} lookups failed, "
                     "first failure: {}",
                     failures, page.size(), first.Text());
  }
  return page;
}

base::Result<TagList> Client::ListTags(const base::Context& ctx) {
  KST_ASSIGN(Listing listing, ListShared(ctx));
  // Holds positions rather than pointers, because keyed may reallocate as it grows.
  std::map<std::string, size_t> index;  // lower-cased name -> position
  std::vector<std::pair<std::string, Tag>> keyed;
  for (const Mod& mod : listing.mods->mods) {
    for (const std::string& tag : mod.tags) {
      std::string key = base::ToLower(tag);
      auto [it, inserted] = index.try_emplace(key, keyed.size());
      // The first spelling met names the tag: "Tech" followed by "tech" gives one entry "Tech"
      // with count 2.
      if (inserted) keyed.push_back({std::move(key), Tag{tag, 0}});
      ++keyed[it->second].second.count;
    }
  }
  // The keys are distinct, so an unstable sort still gives one fixed order.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  TagList list;
  list.tags.reserve(keyed.size());
  for (auto& [key, tag] : keyed) list.tags.push_back(std::move(tag));
  list.stale = listing.stale;
  return list;
}

}  // namespace velquist::moddb
