/*
 * Runs ModpackCatalogAdapter over two catalogs, one that fails plainly for an id it lacks and one
 * that answers any id with kModNotFound, first through Get and then through modpack::Analyze. A
 * not-found code has to become an empty record while the other failure stays an error. The
 * analysis turns both into a reason on the mod, not into a failed result.
 */
#include "internal/mods/updates.hpp"

#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"
#include "internal/mods/mods_testing.hpp"

namespace kestrune::mods {
namespace {

namespace modpack = velquist::modpack;

TEST(ModpackCatalogAdapterTest, AnUnknownModIsEmptyAndOtherFailuresAreErrors) {
  testkit::FakeCatalog catalog;
  ModDetails oak;
  // The padding differs from the key "10" used below, and the result's id is expected without it.
  oak.id = " 10 ";
  oak.latest_version = "1.1.0";
  // Two releases share the latest version 1.1.0, so matching on the version alone would give both
  // of them the dependencies; entry 0 must have them and entry 1 none.
  oak.versions = {{.id = "102", .version = "1.1.0", .release_type = "beta"},
                  {.id = "101", .version = "1.1.0"},
                  {.id = "100", .version = "1.0.0"}};
  // The expected modpack::Dependency keeps the first three values; the fourth has no place in it.
  oak.dependencies = {{"birch", "Birch", ">=2.0", "ignored"}};
  catalog.details["10"] = oak;
  ModpackCatalogAdapter adapter(&catalog);
  base::Context ctx;

  auto info = adapter.Get(ctx, "10");
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->id, "10");
  ASSERT_EQ(info->versions.size(), 3u);
  EXPECT_EQ(info->versions[0].dependencies,
            (std::vector<modpack::Dependency>{{"birch", "Birch", ">=2.0"}}))
      << "only the first release at the latest version";
  EXPECT_TRUE(info->versions[1].dependencies.empty());

  // The fake's unknown mods fail plainly: the analysis's catalog error.
  EXPECT_FALSE(adapter.Get(ctx, "unknown"));

  class NotFound final : public Catalog {
   public:
    base::Result<ModDetails> Get(const base::Context&,
                                 std::string_view) override {
      // Unlike the fake's plain failure, this error carries the code that the adapter turns into
      // an empty record.
      return base::Fail(errs::New(errs::kModNotFound, "Mod not found"));
    }
    base::Result<std::vector<ModSummary>> List(const base::Context&) override {
      return std::vector<ModSummary>{};
    }
    base::Result<std::vector<ModTag>> ListTags(const base::Context&) override {
      return std::vector<ModTag>{};
    }
    base::Result<ModSearchResult> Search(const base::Context&,
                                         const ModSearchQuery&) override {
      return ModSearchResult{};
    }
  } not_found;
  ModpackCatalogAdapter absent_adapter(&not_found);
  auto absent = absent_adapter.Get(ctx, "x");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->id.empty());

  // Through the analysis: not in the catalog, and a catalog error.
  modpack::Build build{
      .game_version = "1.21.0",
      .mods = {{.mod_id = "x", .name = "X", .version = "1", .managed = true}}};
  auto missing = modpack::Analyze(ctx, build, absent_adapter);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->mods[0].reason, "not_in_catalog");
  // Same build, but this catalog holds just "10", so looking up "x" fails without the not-found
  // code.
  auto failed = modpack::Analyze(ctx, build, adapter);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->mods[0].reason, "catalog_error");
}

}  // namespace
}  // namespace kestrune::mods
