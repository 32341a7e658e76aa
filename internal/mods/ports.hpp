// The ports of the mod services besides storage and the mod folders: the
// catalog, the downloaded-mod store, the instance lock and the small
// functions the composition root hands in.
#pragma once

#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/catalog_index.hpp"
#include "internal/mods/installed_mod.hpp"

namespace kestrune::mods {

// The public mod database.
class Catalog {
 public:
  virtual ~Catalog();
  virtual base::Result<ModDetails> Get(const base::Context& ctx,
                                       std::string_view mod_id) = 0;
  // The whole catalog, with the mod ids each mod's archives declare.
  virtual base::Result<std::vector<ModSummary>> List(
      const base::Context& ctx) = 0;
  // The whole catalog indexed by the mod ids its mods declare, for callers
  // that match many files against it. An adapter may hand out one index
  // for as long as its listing is current; this one lists and indexes anew
  // on every call.
  virtual base::Result<std::shared_ptr<const CatalogIndex>> Index(
      const base::Context& ctx);
  virtual base::Result<std::vector<ModTag>> ListTags(
      const base::Context& ctx) = 0;
  virtual base::Result<ModSearchResult> Search(const base::Context& ctx,
                                               const ModSearchQuery& query) = 0;
};

// The shared store of downloaded releases, one entry per catalog mod and
// release.
class DownloadedStore {
 public:
  virtual ~DownloadedStore();
  virtual base::Status Delete(const base::Context& ctx, std::string_view mod_id,
                              std::string_view release_id) = 0;
  virtual base::Result<std::string> FilePath(std::string_view mod_id,
                                             std::string_view release_id,
                                             std::string_view file_name) = 0;
  virtual base::Result<DownloadedMod> Get(const base::Context& ctx,
                                          std::string_view mod_id,
                                          std::string_view release_id) = 0;
  virtual base::Result<std::vector<DownloadedMod>> List(
      const base::Context& ctx) = 0;
  virtual base::Status Save(const base::Context& ctx,
                            const DownloadedMod& mod) = 0;
};

// An instance's mod records brought in step with its mod folders (the
// installed-mod service's listing), for services that must not act on
// stale records.
class InstalledModLister {
 public:
  virtual ~InstalledModLister();
  virtual base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  // Held by another service while it takes a file into the instance's mod
  // folders and writes its record, so that no listing adopts the file as a
  // local mod in between. Never held while events go out.
  virtual std::unique_lock<std::mutex> HoldFolders(
      std::string_view instance_id) = 0;
};

// The label the mod services reserve instances with.
inline constexpr std::string_view kInstanceMutationLabel = "instance-mutation";

using Clock = std::function<base::Time()>;
using IdGenerator = std::function<std::string()>;

}  // namespace kestrune::mods
