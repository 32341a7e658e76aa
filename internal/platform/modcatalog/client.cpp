/*
 * Each call goes to the database client first. A failure leaves through MapError, and a success is
 * copied field by field into the mods' own records by the helpers at the top. A listing that came
 * back stale, or a search with a warning, still counts as a success: the problem is logged and the
 * caller gets the data. Index alone keeps state between calls, a listing and the index built from
 * it, which are read and replaced together under index_mu_.
 */
#include "internal/platform/modcatalog/client.hpp"

#include <utility>

#include "internal/errs/errs.hpp"

namespace kestrune::platform::modcatalog {

namespace moddb = velquist::moddb;

namespace {

// DetailsOf passes a moddb::ModDetails here too, so a field added to this copy reaches lists,
// search results, the index and the details alike.
mods::ModSummary SummaryOf(const moddb::Mod& m) {
  mods::ModSummary s;
  s.id = m.id;
  s.slug = m.slug;
  s.name = m.name;
  s.author_name = m.author_name;
  s.summary = m.summary;
  s.image_url = m.image_url;
  s.latest_version = m.latest_version;
  s.side = m.side;
  s.game_versions = m.game_versions;
  s.mod_id_strings = m.mod_id_strings;
  s.downloads = m.downloads;
  s.created_at = m.created_at;
  s.updated_at = m.updated_at;
  s.tags = m.tags;
  return s;
}

// Keeps order and length, so a search page stays sorted as the database client returned it; empty
// input gives an empty list.
std::vector<mods::ModSummary> SummariesOf(const std::vector<moddb::Mod>& in) {
  std::vector<mods::ModSummary> out;
  out.reserve(in.size());
  for (const moddb::Mod& m : in) out.push_back(SummaryOf(m));
  return out;
}

mods::ModVersion VersionOf(const moddb::Release& r) {
  return mods::ModVersion{
      .id = r.id,
      .version = r.version,
      .game_versions = r.game_versions,
      .release_type = r.release_type,
      .file_name = r.file_name,
      .file_size = r.file_size,
      .download_url = r.download_url,
      .checksum = r.checksum,
      .published_at = r.published_at,
      .changelog = r.changelog,
  };
}

mods::ModDetails DetailsOf(const moddb::ModDetails& d) {
  mods::ModDetails out;
  // The cast to a reference assigns just the summary part of `out`; a cast to a value would fill a
  // temporary and leave `out` empty.
  static_cast<mods::ModSummary&>(out) = SummaryOf(d);
  out.description = d.description;
  out.website_url = d.website_url;
  out.source_url = d.source_url;
  out.license = d.license;
  for (const moddb::Screenshot& s : d.screenshots) {
    out.screenshots.push_back({s.url, s.caption});
  }
  for (const moddb::Release& r : d.releases) {
    out.versions.push_back(VersionOf(r));
  }
  // The braces fill by position, so this order must match the members of the target type; swapping
  // two strings would still compile.
  for (const moddb::Dependency& dep : d.dependencies) {
    out.dependencies.push_back(
        {dep.mod_id, dep.name, dep.version, dep.requirement});
  }
  return out;
}

}  // namespace

// The two specific errors are tested first, since whatever matches neither ends up as a retryable
// outage.
base::Error MapError(const base::Error& err) {
  if (base::Is(err, moddb::kErrModNotFound)) {
    return errs::New(errs::kModNotFound, "Mod not found");
  }
  if (base::Is(err, moddb::kErrInvalidModCatalogResponse)) {
    errs::LogFailure("mod catalog returned an invalid response", err);
    return errs::New(errs::kModCatalogUnavailable,
                     "The mod catalog returned an invalid response", err);
  }
  errs::LogFailure("mod catalog request failed", err);
  return errs::New(errs::kModCatalogUnavailable,
                   "The mod catalog is temporarily unavailable", err,
                   /*retryable=*/true);
}

Client::Client(velquist::vshttp::Options options, moddb::Clock now)
    : client_(std::move(options), std::move(now)) {}

base::Result<mods::ModDetails> Client::Get(const base::Context& ctx,
                                           std::string_view mod_id) {
  base::Result<moddb::ModDetails> details = client_.Get(ctx, mod_id);
  if (!details) return base::Fail(MapError(details.error()));
  return DetailsOf(*details);
}

base::Result<std::vector<mods::ModSummary>> Client::List(
    const base::Context& ctx) {
  base::Result<moddb::ModList> list = client_.List(ctx);
  if (!list) return base::Fail(MapError(list.error()));
  // The caller gets an ordinary success, so this log line is the one sign that the data is old.
  if (list->stale) {
    errs::LogFailure("mod catalog refresh failed; serving stale cache",
                     list->stale);
  }
  return SummariesOf(list->mods);
}

base::Result<std::shared_ptr<const mods::CatalogIndex>> Client::Index(
    const base::Context& ctx) {
  // The shared listing, not a copy: its pointer tells below whether the index is still current.
  base::Result<moddb::SharedModList> list = client_.SharedList(ctx);
  if (!list) return base::Fail(MapError(list.error()));
  if (list->stale) {
    errs::LogFailure("mod catalog refresh failed; serving stale cache",
                     list->stale);
  }
  {
    // The lock covers just the comparison, so a long index build does not hold up callers whose
    // listing is already indexed.
    std::scoped_lock lock(index_mu_);
    // Compares addresses, not contents. Holding indexed_listing_ keeps the old listing alive, so a
    // new one can never reuse its address and be taken for it.
    if (indexed_listing_ == list->mods) return index_;
  }
  // Built outside the lock: two callers meeting a new listing may both
  // build, and the later one's index stays.
  auto index =
      std::make_shared<const mods::CatalogIndex>(SummariesOf(*list->mods));
  // Both members change under one lock, so no reader pairs a listing with another's index. If a
  // slower caller stores an older listing last, the next call with the newer one sees a mismatch
  // and builds again.
  std::scoped_lock lock(index_mu_);
  indexed_listing_ = list->mods;
  index_ = index;
  return index;
}

base::Result<std::vector<mods::ModTag>> Client::ListTags(
    const base::Context& ctx) {
  base::Result<moddb::TagList> list = client_.ListTags(ctx);
  if (!list) return base::Fail(MapError(list.error()));
  if (list->stale) {
    errs::LogFailure("mod catalog refresh failed; serving stale tags",
                     list->stale);
  }
  std::vector<mods::ModTag> out;
  out.reserve(list->tags.size());
  for (const moddb::Tag& t : list->tags) {
    out.push_back({t.name, static_cast<int>(t.count)});
  }
  return out;
}

base::Result<mods::ModSearchResult> Client::Search(
    const base::Context& ctx, const mods::ModSearchQuery& query) {
  base::Result<moddb::SearchResult> found =
      client_.Search(ctx, moddb::SearchOptions{
                              .text = query.text,
                              .game_version = query.game_version,
                              .sort = query.sort,
                              .side = query.side,
                              .updated_after = query.updated_after,
                              .tags = query.tags,
                              .page = query.page,
                              .page_size = query.page_size,
                          });
  if (!found) return base::Fail(MapError(found.error()));
  if (found->warning) {
    errs::LogFailure("mod catalog search degraded", found->warning);
  }
  // Page and page size come from the answer, not from the query, so the caller sees the values the
  // database client used.
  return mods::ModSearchResult{
      .items = SummariesOf(found->items),
      .page = found->page,
      .page_size = found->page_size,
      .total_items = static_cast<int>(found->total_items),
      .total_pages = static_cast<int>(found->total_pages),
      .has_next = found->has_next,
  };
}

}  // namespace kestrune::platform::modcatalog
