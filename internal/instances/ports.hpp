// The instance services' ports besides storage: covers,
// clone copies and the small functions the composition root hands in.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/events/publisher.hpp"
#include "internal/mods/catalog.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/installed_mod.hpp"
#include "internal/mutations/reservations.hpp"

namespace kestrune::instances {

// Cover pictures inside instance folders.
class CoverStorage {
 public:
  virtual ~CoverStorage();
  // Copies a PNG, JPEG or GIF picture of at most 8 MiB into a new file of
  // the instance folder and returns its path. VALIDATION_ERROR "Cover must
  // be a regular image no larger than 8 MiB" for anything that is not such
  // a regular file (links and FIFOs refused at once), "Cover must be a PNG,
  // JPEG, or GIF image" for other pictures.
  virtual base::Result<std::string> Import(const std::string& directory,
                                           const std::string& source) = 0;
  // Removes an old cover, but only one that lies inside the folder.
  virtual void RemoveManaged(const std::string& directory,
                             const std::string& cover) = 0;
};

// Copies an instance folder into a new clone folder.
class CloneStorage {
 public:
  virtual ~CloneStorage();
  virtual base::Status Copy(const base::Context& ctx, const std::string& source,
                            const std::string& clone) = 0;
  // The copy of `path` (a file of the source folder) in the clone folder,
  // when it was copied; nullopt otherwise.
  virtual std::optional<std::string> CopiedPath(const std::string& source,
                                                const std::string& clone,
                                                const std::string& path) = 0;
};

// The mod catalog as instance packages read it: one mod's details.
class PackageCatalog {
 public:
  virtual ~PackageCatalog();
  virtual base::Result<mods::ModDetails> Get(const base::Context& ctx,
                                             std::string_view mod_id) = 0;
};

// The library of downloaded mod releases as instance packages read it.
class PackageDownloadedMods {
 public:
  virtual ~PackageDownloadedMods();
  virtual base::Result<mods::DownloadedMod> Get(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id) = 0;
};

// Catalog downloads into instances, for the mods of an imported package.
class CatalogModInstaller {
 public:
  virtual ~CatalogModInstaller();
  // The failure comes with what the download left: its new library
  // entries among them.
  virtual mods::ModTaskOutcome DownloadCatalogMod(
      const base::Context& ctx, const mods::DownloadModRequest& request) = 0;
  // Removes those of the releases no installed mod names.
  virtual base::Status RemoveDownloadedModsIfUnused(
      const base::Context& ctx,
      const std::vector<mods::DownloadedMod>& releases) = 0;
  virtual base::Result<mods::InstalledMod> SetModEnabled(
      const base::Context& ctx, std::string_view mod_id, bool enabled) = 0;
};

using LanguageFunc =
    std::function<base::Result<std::string>(const base::Context&)>;
using ClientSettingsClearer = std::function<base::Status(const std::string&)>;
using Clock = std::function<base::Time()>;
using IdGenerator = std::function<std::string()>;

// A Publisher that calls a function.
class PublishFunc final : public events::Publisher {
 public:
  using Func = std::function<void(std::string_view, events::Payload)>;
  explicit PublishFunc(Func func) : func_(std::move(func)) {}
  void Publish(std::string_view event, events::Payload payload) override {
    if (func_) func_(event, std::move(payload));
  }

 private:
  Func func_;
};

}  // namespace kestrune::instances
