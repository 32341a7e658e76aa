// The snapshot feature: the store under <data>/backups/instances, the
// snapshot service and the composition root's adapters that feed it. The
// mod lister, the downloaded-mod look-up and the last-known-good reference
// come from services built later; each is a cell that their wiring fills.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/core.hpp"
#include "internal/app/repairs.hpp"
#include "internal/app/services.hpp"
#include "internal/platform/snapshots/store.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/recovery_rows.hpp"
#include "internal/snapshots/ports.hpp"
#include "internal/snapshots/safety/safety_snapshotter.hpp"
#include "internal/snapshots/service.hpp"

namespace kestrune::app {

// The snapshot service's mod records. Until the installed-mod wiring fills
// the cell with its listing (which first brings the records in step with
// the mod folders), the stored records are listed as they are. Filled once
// during start-up and only read afterwards.
class SnapshotModStoreAdapter final : public snapshots::ModStore {
 public:
  using Lister = std::function<base::Result<std::vector<mods::InstalledMod>>(
      const base::Context&, std::string_view)>;

  explicit SnapshotModStoreAdapter(platform::sqlite::ModRows& rows)
      : rows_(rows) {}
  void Fill(Lister lister) { lister_ = std::move(lister); }

  base::Result<std::vector<snapshots::InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) override;
  base::Status SaveMod(const base::Context& ctx,
                       const snapshots::InstalledMod& mod) override;
  base::Status DeleteMod(const base::Context& ctx,
                         std::string_view id) override;
  base::Status ReplaceMods(
      const base::Context& ctx, std::string_view instance_id,
      const std::vector<snapshots::InstalledMod>& records) override;

 private:
  platform::sqlite::ModRows& rows_;
  Lister lister_;
};

// The shared store of downloaded mod files, filled by the mod catalog's
// wiring; until then every look-up and download fails.
class SnapshotCatalogAdapter final : public snapshots::Catalog {
 public:
  using Lookup = std::function<base::Result<snapshots::DownloadedRelease>(
      const base::Context&, std::string_view mod_id,
      std::string_view release_id)>;

  void Fill(Lookup downloaded, Lookup download) {
    downloaded_ = std::move(downloaded);
    download_ = std::move(download);
  }

  base::Result<snapshots::DownloadedRelease> GetDownloadedMod(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id) override;
  base::Result<snapshots::DownloadedRelease> DownloadRelease(
      const base::Context& ctx, std::string_view mod_id,
      std::string_view release_id) override;

 private:
  Lookup downloaded_;
  Lookup download_;
};

// The last-known-good record's hold on snapshots. The recovery service,
// once wired, fills the cell; until then the stored record is read and
// changed directly, under the mutation gate as the service would.
class SnapshotLastKnownGoodAdapter final
    : public snapshots::LastKnownGoodReference {
 public:
  struct Recovery {
    std::function<std::string(const base::Context&, std::string_view)>
        protected_snapshot;
    std::function<void(const base::Context&, std::string_view,
                       std::string_view)>
        clear_reference;
  };

  SnapshotLastKnownGoodAdapter(platform::sqlite::RecoveryRows& rows,
                               mutations::Gate& gate)
      : rows_(rows), gate_(gate) {}
  void Fill(Recovery recovery) { recovery_ = std::move(recovery); }

  std::string ProtectedSnapshotID(const base::Context& ctx,
                                  std::string_view instance_id) override;
  void ClearSnapshotReference(const base::Context& ctx,
                              std::string_view instance_id,
                              std::string_view snapshot_id) override;

 private:
  platform::sqlite::RecoveryRows& rows_;
  mutations::Gate& gate_;
  Recovery recovery_;
};

struct SnapshotServices {
  snapshots::Service* snapshots = nullptr;
  platform::snapshots::Store* store = nullptr;
  // CreateSafety of the service, keeping only its failure: the snapshotter
  // of the instance update and the mod services.
  snapshots::SafetySnapshotter* safety = nullptr;
  SnapshotModStoreAdapter* mods = nullptr;
  SnapshotCatalogAdapter* catalog = nullptr;
  SnapshotLastKnownGoodAdapter* last_known_good = nullptr;
};

// What killed restores left: for every instance, a replaced folder moved
// back where the instance folder is gone, the restore's folders beside it
// removed, and a journal found in the instance folder applied (its records
// replace the instance's in one transaction, its operation is saved
// completed) and removed, over `listed`, the instances the store holds.
// Runs before interrupted operations are reconciled; a failing instance is
// logged and the start goes on.
void FinishInterruptedRestores(
    const std::shared_ptr<platform::sqlite::Database>& database,
    const StartupRepairs::Library& listed);

// Removes the staging folders a killed run left, then builds the store and
// the service; after the launching and version wiring, before the
// instances, whose update service takes the safety snapshotter.
void WireSnapshots(Core& core, Services& services);

}  // namespace kestrune::app
