// The installed-mod service: keeps each instance's mod records in step with
// its mod folders and carries out the user's changes to them (listing,
// enabling and disabling, update policies, installs of local files, and
// removals that may take along the dependencies nothing else needs, after a
// safety snapshot).
//
// Calls run on the callers' threads, any number at once. Changes enter the
// mutation gate first, then reserve the instance ("instance-mutation"),
// which a running game does not block. One mutex per instance, taken last,
// covers a listing's reconciliation and every change from the file to its
// row, so that a listing never adopts a file whose own record is still
// being written; it is held while the store and the folders are used, and
// never while events go out or another service is called.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/events/publisher.hpp"
#include "internal/mods/counter.hpp"
#include "internal/mods/mod_files.hpp"
#include "internal/mods/ports.hpp"
#include "internal/mods/repository.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/mutations/reservations.hpp"
#include "internal/operations/manager.hpp"
#include "internal/snapshots/safety/safety_snapshotter.hpp"

namespace kestrune::mods {

inline constexpr std::string_view kModInstallOperation = "mod_install";
inline constexpr std::string_view kBeforeModRemoval = "before_mod_removal";

struct ModFileFailure {
  std::string path;
  std::string error;
};

struct InstallModFilesResult {
  std::vector<std::string> installed;  // base names
  std::vector<std::string> skipped;    // base names "Mods" already held
  std::vector<ModFileFailure> failed;
};

struct ModDeletePreview {
  std::string mod_id;  // the record's id
  std::string mod_name;
  std::vector<InstalledMod> dependencies;  // what a removal takes along
};

class Service final : public StoredModCounter, public InstalledModLister {
 public:
  struct Ports {
    Repository* repository = nullptr;
    FileManager* files = nullptr;
    // Null: no local file is bound to a catalog release.
    Catalog* catalog = nullptr;
    DownloadedStore* downloads = nullptr;
    operations::Manager* operations = nullptr;
    mutations::MutationGate* gate = nullptr;
    mutations::InstanceReservations* lock = nullptr;
    // Null: removals take no snapshot.
    snapshots::SafetySnapshotter* snapshotter = nullptr;
    events::Publisher* events = nullptr;
    Clock now;
    IdGenerator new_id;
  };

  explicit Service(Ports ports);

  // The stored records, by name; no gate, no look at the folders.
  base::Result<std::vector<InstalledMod>> ListStoredMods(
      const base::Context& ctx, std::string_view instance_id);
  // The stored records' counts of every instance with one, in one read.
  base::Result<std::map<std::string, InstalledModCounts>> CountStoredMods(
      const base::Context& ctx) override;
  // The records brought in step with the folders first: a file keeps its
  // record by exact path, then by path in any letter case, then by file
  // name; records without a file go; files without a record get a "local"
  // one. All writes share one transaction. A missing instance folder keeps
  // the stored records. Publishes nothing.
  base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) override;
  std::unique_lock<std::mutex> HoldFolders(
      std::string_view instance_id) override;
  // VALIDATION_ERROR "Invalid mod update policy" unless exactly
  // "automatic", "compatible_only" or "pinned".
  base::Result<InstalledMod> SetUpdatePolicy(const base::Context& ctx,
                                             std::string_view mod_id,
                                             std::string_view policy);
  // Copies one file into the instance's "Mods" as a "mod_install"
  // operation (stored, never published) and records it; an empty name or
  // version is taken from the file name or "unknown". A failure is the
  // copy's or the store's, unwrapped, and the operation ends "failed".
  base::Result<operations::Operation> InstallModFile(
      const base::Context& ctx, std::string_view instance_id,
      const std::string& source, std::string_view name,
      std::string_view version);
  // Each path as InstallModFile; a name "Mods" holds already is skipped.
  // INVALID_MOD_FILE "no mods were installed" when nothing was installed
  // and something failed.
  base::Result<InstallModFilesResult> InstallModFiles(
      const base::Context& ctx, std::string_view instance_id,
      const std::vector<std::string>& paths);
  base::Result<InstalledMod> SetModEnabled(const base::Context& ctx,
                                           std::string_view mod_id,
                                           bool enabled);
  base::Status DeleteMod(const base::Context& ctx, std::string_view mod_id,
                         bool with_dependencies);
  base::Status RemoveMods(const base::Context& ctx,
                          std::string_view instance_id,
                          const std::vector<std::string>& mod_ids,
                          bool with_dependencies);
  base::Result<ModDeletePreview> PreviewDeleteMod(const base::Context& ctx,
                                                  std::string_view mod_id);

 private:
  std::shared_ptr<std::mutex> InstanceMutex(std::string_view instance_id);
  base::Time Now() const;
  void Publish(std::string_view event, events::Payload payload);

  base::Result<std::vector<InstalledMod>> Reconcile(
      const base::Context& ctx, const InstanceRef& instance);
  base::Result<operations::Operation> InstallFile(const base::Context& ctx,
                                                  const InstanceRef& instance,
                                                  const std::string& source,
                                                  std::string_view name,
                                                  std::string_view version);
  // Copies the file and saves its record under the instance's mutex.
  base::Result<InstalledMod> CopyAndRecord(const base::Context& ctx,
                                           const InstanceRef& instance,
                                           const std::string& source,
                                           std::string_view name,
                                           std::string_view version);
  void FinishFailed(operations::Operation& op, const base::Error& err);
  void BindToDownloadedRelease(const base::Context& ctx, InstalledMod mod);
  base::Result<std::vector<InstalledMod>> DeletionSet(const base::Context& ctx,
                                                      const InstalledMod& root);
  // Reserves the instance, asks for the safety snapshot and removes the
  // records in order.
  base::Status RemoveAll(const base::Context& ctx, const InstanceRef& instance,
                         const std::vector<InstalledMod>& doomed);
  base::Status RemoveInstalledMod(const base::Context& ctx,
                                  const InstanceRef& instance,
                                  const InstalledMod& mod);

  Ports p_;
  std::mutex mutexes_mu_;  // guards instance_mutexes_ only
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>
      instance_mutexes_;
};

}  // namespace kestrune::mods
