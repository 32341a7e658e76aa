// The mods' catalog port over the game's mod database client: records
// translated into the mods' own, database failures turned into what the
// user sees (a missing mod, or an unavailable catalog and whether a retry
// may help), and a stale catalog served with a warning when a refresh
// fails. Caching, shared fetches, filtering and paging happen in the
// database client; this adapter keeps only the index of the listing the
// database client last handed out, and may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/ports.hpp"
#include "velquist/moddb/moddb.hpp"
#include "velquist/vshttp/options.hpp"

namespace kestrune::platform::modcatalog {

class Client final : public mods::Catalog {
 public:
  // `options` as the database client takes them (an empty base address is
  // the build's); `now` is the clock of its caches.
  explicit Client(velquist::vshttp::Options options = {},
                  velquist::moddb::Clock now = base::Now);

  // MOD_NOT_FOUND "Mod not found" for a mod the database does not know.
  base::Result<mods::ModDetails> Get(const base::Context& ctx,
                                     std::string_view mod_id) override;
  base::Result<std::vector<mods::ModSummary>> List(
      const base::Context& ctx) override;
  // Indexed once per listing of the database client: while it hands out
  // the same cached listing, every call shares one index.
  base::Result<std::shared_ptr<const mods::CatalogIndex>> Index(
      const base::Context& ctx) override;
  base::Result<std::vector<mods::ModTag>> ListTags(
      const base::Context& ctx) override;
  // The query's compatible-only flag and instance change nothing here.
  base::Result<mods::ModSearchResult> Search(
      const base::Context& ctx, const mods::ModSearchQuery& query) override;

 private:
  velquist::moddb::Client client_;

  std::mutex index_mu_;  // guards the two below only
  std::shared_ptr<const std::vector<velquist::moddb::Mod>> indexed_listing_;
  std::shared_ptr<const mods::CatalogIndex> index_;
};

// The user's view of a database failure: MOD_NOT_FOUND (nothing logged),
// MOD_CATALOG_UNAVAILABLE "The mod catalog returned an invalid response"
// (not retryable) or "The mod catalog is temporarily unavailable"
// (retryable), the last two logged as warnings.
base::Error MapError(const base::Error& err);

}  // namespace kestrune::platform::modcatalog
