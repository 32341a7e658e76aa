/*
 * Keeps the mod folders behind p_.files and the rows behind p_.repository in agreement while mods
 * are listed, installed, switched and removed. Changes that touch files enter the gate, reserve
 * the instance, then alter the file and its row under the instance's mutex, file first, so that a
 * failure between the two leaves a difference Reconcile can settle on the next listing. An install
 * runs from InstallFile through CopyAndRecord to BindToDownloadedRelease; a removal goes from
 * DeletionSet through RemoveAll to RemoveInstalledMod. Events go out after the mutex is released.
 */
#include "internal/mods/service.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/archive.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/matcher.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mods {

namespace {

std::string BaseName(std::string_view path) {
  return std::filesystem::path(path).filename().string();
}

// Drops the last extension and nothing more: "/src/oaktrees-1.2.zip" gives "oaktrees-1.2", so a
// version in the name survives.
std::string Stem(std::string_view path) {
  return std::filesystem::path(path).stem().string();
}

base::Error Validation(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

// Wraps the reservation's release in a guard, so the caller must keep the result in a named
// variable for as long as the instance is to stay reserved. Without a reservations port the guard
// is empty and callers need no branch of their own; a refused lock comes back as the error.
base::Result<base::ScopeExit> Reserve(mutations::InstanceReservations* lock,
                                      std::string_view instance) {
  if (lock == nullptr) return base::ScopeExit(nullptr);
  KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc release,
             lock->Lock(instance, kInstanceMutationLabel));
  return base::ScopeExit(std::move(release));
}

// Which scanned file each stored record keeps (-1: none), decided in three
// rounds over all records, exact path, path in any letter case, file name,
// so that a looser rule never takes a file a stricter one binds ("A.zip"
// and "a.zip" keep their own records). In each round a record takes the
// first unclaimed file, in scan order, with its key.
std::vector<int> MatchRecordsToFiles(const std::vector<InstalledMod>& records,
                                     const std::vector<DiscoveredMod>& files) {
  std::vector<int> match(records.size(), -1);
  std::vector<bool> claimed(files.size(), false);
  // Counts records still without a file; at zero the remaining rounds return before building an
  // index.
  size_t unmatched = records.size();
  // One matching pass. It indexes the files still unclaimed under file_key, then lets each
  // unmatched record look itself up with record_key. Both keys must be normalised the same way, or
  // equal paths will not meet.
  auto round = [&](auto&& record_key, auto&& file_key) {
    if (unmatched == 0) return;
    std::unordered_map<std::string, std::vector<size_t>> index;
    for (size_t f = 0; f < files.size(); ++f) {
      // Pushing in ascending order keeps scan order inside each key's list, which is what makes
      // "first unclaimed" well defined below.
      if (!claimed[f]) index[file_key(files[f])].push_back(f);
    }
    for (size_t r = 0; r < records.size(); ++r) {
      if (match[r] >= 0) continue;
      auto it = index.find(record_key(records[r]));
      if (it == index.end()) continue;
      for (size_t f : it->second) {
        // Records with equal keys share one list, so an earlier record of this round may have
        // taken the file already; the next candidate is tried instead.
        if (claimed[f]) continue;
        match[r] = static_cast<int>(f);
        claimed[f] = true;
        --unmatched;
        break;
      }
    }
  };
  round([](const InstalledMod& m) { return base::CleanPath(m.file_path); },
        [](const DiscoveredMod& f) { return base::CleanPath(f.file_path); });
  round(
      [](const InstalledMod& m) {
        return base::FoldCase(base::CleanPath(m.file_path));
      },
      [](const DiscoveredMod& f) {
        return base::FoldCase(base::CleanPath(f.file_path));
      });
  // This round lets a mod keep its record when it moves between folders: a record at
  // "Mods/oak.zip" finds no equal path when the scan has "ModsDisabled/oak.zip", folded or not,
  // but both file names are "oak.zip".
  round([](const InstalledMod& m) { return base::FoldCase(m.file_name); },
        [](const DiscoveredMod& f) { return base::FoldCase(f.file_name); });
  return match;
}

}  // namespace

Service::Service(Ports ports) : p_(std::move(ports)) {}

// Finds or creates the instance's mutex under mutexes_mu_, which is released on return. The caller
// then locks the result without holding the map, so waiting on a busy instance does not stall
// calls for other ones.
std::shared_ptr<std::mutex> Service::InstanceMutex(
    std::string_view instance_id) {
  std::scoped_lock lock(mutexes_mu_);
  auto it = instance_mutexes_.find(instance_id);
  if (it == instance_mutexes_.end()) {
    it = instance_mutexes_
             .emplace(std::string(instance_id), std::make_shared<std::mutex>())
             .first;
  }
  return it->second;
}

// The per-instance mutexes live as long as the service, so a lock on one
// stays valid after the map's lock is given back.
std::unique_lock<std::mutex> Service::HoldFolders(
    std::string_view instance_id) {
  return std::unique_lock<std::mutex>(*InstanceMutex(instance_id));
}

// Falls back to the base clock when no clock was passed in the ports.
base::Time Service::Now() const { return p_.now ? p_.now() : base::Now(); }

// With no publisher the event is dropped, so callers need not test for one.
void Service::Publish(std::string_view event, events::Payload payload) {
  if (p_.events != nullptr) p_.events->Publish(event, std::move(payload));
}

base::Result<std::vector<InstalledMod>> Service::ListStoredMods(
    const base::Context& ctx, std::string_view instance_id) {
  return p_.repository->ListMods(ctx, instance_id);
}

base::Result<std::map<std::string, InstalledModCounts>>
Service::CountStoredMods(const base::Context& ctx) {
  return p_.repository->CountModsByInstance(ctx);
}

base::Result<std::vector<InstalledMod>> Service::ListMods(
    const base::Context& ctx, std::string_view instance_id) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, instance_id));
  // An absent folder must not reach Reconcile: with no files to match, every stored record would
  // be marked for removal. The rows are returned as they stand.
  if (!p_.files->IsFolder(instance.directory)) {
    base::log::Warn(
        "instance directory is missing; keeping the stored mod "
        "records",
        {{"instanceId", instance.id}, {"directory", instance.directory}});
    return p_.repository->ListMods(ctx, instance.id);
  }
  // A listing takes the mutex but no reservation, so it waits for a file change in progress and
  // still works while the instance is reserved for a longer operation.
  std::shared_ptr<std::mutex> mu = InstanceMutex(instance.id);
  std::scoped_lock serial(*mu);
  return Reconcile(ctx, instance);
}

// Expects the caller to hold the instance's mutex, since the rows and the scan are read one after
// the other and must describe the same moment. It collects all differences first and writes them
// in one call.
base::Result<std::vector<InstalledMod>> Service::Reconcile(
    const base::Context& ctx, const InstanceRef& instance) {
  KST_TRY(p_.files->EnsureLayout(instance.directory));
  KST_ASSIGN(std::vector<InstalledMod> stored,
             p_.repository->ListMods(ctx, instance.id));
  KST_ASSIGN(std::vector<DiscoveredMod> files,
             p_.files->Scan(instance.directory));
  // Read once, so that all rows touched by this listing carry the same update time.
  const base::Time now = Now();
  const std::vector<int> match = MatchRecordsToFiles(stored, files);
  std::vector<ModChange> changes;
  // Each record yields one change and each unclaimed file one more, so the sum is an upper bound.
  changes.reserve(stored.size() + files.size());
  std::vector<bool> claimed(files.size(), false);
  for (size_t r = 0; r < stored.size(); ++r) {
    InstalledMod mod = stored[r];
    // No round found a file for this record, so its row is removed. A file renamed outside the
    // service ends here, and its new name is adopted below as a separate mod.
    if (match[r] < 0) {
      changes.push_back({std::move(mod), /*remove=*/true});
      continue;
    }
    const DiscoveredMod& file = files[static_cast<size_t>(match[r])];
    claimed[static_cast<size_t>(match[r])] = true;
    // Just the fields the folder decides are overwritten. The id, name, version, source, update
    // policy and install time stay those of the stored record, so a moved mod keeps its link to a
    // release.
    mod.file_name = file.file_name;
    mod.file_path = file.file_path;
    mod.enabled = file.enabled;
    mod.size_bytes = file.size_bytes;
    mod.updated_at = now;
    changes.push_back({std::move(mod)});
  }
  for (size_t f = 0; f < files.size(); ++f) {
    // What is left has no record: files dropped in by hand, or copies whose record could not be
    // saved after an install.
    if (claimed[f]) continue;
    const DiscoveredMod& file = files[f];
    InstalledMod mod;
    mod.id = p_.new_id();
    mod.instance_id = instance.id;
    mod.name = file.name;
    mod.version = file.version;
    mod.file_name = file.file_name;
    mod.file_path = file.file_path;
    mod.enabled = file.enabled;
    mod.managed = false;
    mod.source = std::string(kLocalSource);
    mod.size_bytes = file.size_bytes;
    // A default time means the scan has no modification time for the file; the listing's own time
    // then stands in, making installed_at equal updated_at.
    mod.installed_at =
        file.modified_at == base::Time{} ? now : file.modified_at;
    mod.updated_at = now;
    changes.push_back({std::move(mod)});
  }
  KST_TRY(p_.repository->ApplyModChanges(ctx, changes));
  // Reads the rows back instead of assembling the answer from the changes, so the caller gets what
  // the repository holds, in its order.
  return p_.repository->ListMods(ctx, instance.id);
}

base::Result<InstalledMod> Service::SetUpdatePolicy(const base::Context& ctx,
                                                    std::string_view mod_id,
                                                    std::string_view policy) {
  // Checked before the record is read, so a bad policy is reported as such even when the mod id is
  // unknown.
  if (!IsUpdatePolicy(policy)) {
    return base::Fail(Validation("Invalid mod update policy"));
  }
  KST_ASSIGN(InstalledMod mod, p_.repository->GetMod(ctx, mod_id));
  mod.update_policy = std::string(policy);
  mod.updated_at = Now();
  KST_TRY(p_.repository->SaveMod(ctx, mod));
  return mod;
}

base::Result<operations::Operation> Service::InstallModFile(
    const base::Context& ctx, std::string_view instance_id,
    const std::string& source, std::string_view name,
    std::string_view version) {
  // Both guards live until the return, covering the copy, the binding and the events. They are
  // destroyed in reverse order: the reservation is given back before the gate.
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, instance_id));
  KST_ASSIGN(base::ScopeExit reservation, Reserve(p_.lock, instance.id));
  return InstallFile(ctx, instance, source, name, version);
}

base::Result<InstallModFilesResult> Service::InstallModFiles(
    const base::Context& ctx, std::string_view instance_id,
    const std::vector<std::string>& paths) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  if (paths.empty()) {
    return base::Fail(Validation("Select at least one mod file"));
  }
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, instance_id));
  // One reservation covers the whole batch, so no other reserving change can slip in between two
  // files.
  KST_ASSIGN(base::ScopeExit reservation, Reserve(p_.lock, instance.id));
  InstallModFilesResult result;
  for (const std::string& path : paths) {
    // Noted as a failure here, before InstallFile, so an empty path leaves no operation behind.
    if (path.empty()) {
      result.failed.push_back({"", "empty path"});
      continue;
    }
    base::Result<operations::Operation> installed =
        InstallFile(ctx, instance, path, "", "");
    if (installed) {
      result.installed.push_back(BaseName(path));
    } else if (base::Is(installed.error(), kErrModFileExists)) {
      result.skipped.push_back(BaseName(path));
    } else {
      // Keeps the full path where the other lists hold base names, so two failing files with the
      // same name can be told apart.
      result.failed.push_back({path, installed.error().Text()});
    }
  }
  // Partial success is success: one installed and two failed files return the result with its
  // failures. If all were skipped, failed is empty and the result is returned too.
  if (result.installed.empty() && !result.failed.empty()) {
    return base::Fail(
        errs::New(errs::kInvalidModFile, "no mods were installed"));
  }
  return result;
}

// Runs one install as a stored operation. The caller must already hold the gate and the
// reservation; the instance's mutex is taken further down, in CopyAndRecord, and is free again
// before binding and publishing.
base::Result<operations::Operation> Service::InstallFile(
    const base::Context& ctx, const InstanceRef& instance,
    const std::string& source, std::string_view name,
    std::string_view version) {
  base::log::Info("installing mod file",
                  {{"instance", instance.name}, {"mod", name}});
  // Refused before the operation is created, so a blank choice leaves no failed entry in the
  // operations store.
  if (source.empty()) return base::Fail(Validation("Select a mod file"));
  operations::Operation op;
  op.id = p_.new_id();
  op.type = std::string(kModInstallOperation);
  op.resource_id = instance.id;
  op.title = "Installing mod";
  op.title_key = "operation_installing_mod";
  op.status = std::string(operations::kStatusRunning);
  op.progress = 0.1;
  op.created_at = Now();
  op.started_at = op.created_at;
  // The operation is a progress record, not a condition for the install: if it cannot be saved, a
  // warning is logged and the copy goes ahead.
  if (base::Status saved = p_.operations->Save(ctx, op, ""); !saved) {
    base::log::Warn("could not persist the created operation",
                    {{"operationId", op.id}, {"error", saved.error()}});
  }
  base::Result<InstalledMod> mod =
      CopyAndRecord(ctx, instance, source, name, version);
  // On success the operation ends at the very time the record gives as its install time; a failure
  // has no record, so the clock is read. It is set before FinishFailed, which stores the
  // operation.
  op.finished_at = mod ? mod->installed_at : Now();
  if (!mod) {
    FinishFailed(op, mod.error());
    return base::Fail(mod.error());
  }
  // Receives a copy, so the record here stays the local one. A "mod:linked" event with the bound
  // record therefore precedes "mod:installed", whose payload still has the local source.
  BindToDownloadedRelease(ctx, *mod);
  op.status = std::string(operations::kStatusCompleted);
  op.progress = 1.0;
  op.current_bytes = mod->size_bytes;
  op.total_bytes = mod->size_bytes;
  p_.operations->SaveBestEffort(op, "");
  Publish("mod:installed", ToJson(*mod));
  return op;
}

base::Result<InstalledMod> Service::CopyAndRecord(const base::Context& ctx,
                                                  const InstanceRef& instance,
                                                  const std::string& source,
                                                  std::string_view name,
                                                  std::string_view version) {
  // Held from the copy to the saved row. A listing that ran in between would find a file without a
  // record and adopt it under a second id.
  std::shared_ptr<std::mutex> mu = InstanceMutex(instance.id);
  std::scoped_lock serial(*mu);
  KST_ASSIGN(InstalledFile file,
             p_.files->Install(ctx, source, instance.directory));
  const base::Time finished = Now();
  InstalledMod mod;
  mod.id = p_.new_id();
  mod.instance_id = instance.id;
  // The default name comes from the source path, while the file name below comes from the path the
  // copy ended up at.
  mod.name = name.empty() ? Stem(source) : std::string(name);
  mod.version =
      version.empty() ? std::string(kUnknownVersion) : std::string(version);
  mod.file_name = BaseName(file.path);
  mod.file_path = file.path;
  mod.enabled = true;
  mod.managed = false;
  mod.source = std::string(kLocalSource);
  mod.size_bytes = file.size_bytes;
  mod.installed_at = finished;
  mod.updated_at = finished;
  // A failed save leaves the copied file in "Mods"; the next listing
  // adopts it as a local mod.
  KST_TRY(p_.repository->SaveMod(ctx, mod));
  return mod;
}

// Stores one fixed error code for any cause; the cause itself survives in the message. Progress is
// left where it stood.
void Service::FinishFailed(operations::Operation& op, const base::Error& err) {
  op.status = std::string(operations::kStatusFailed);
  op.error_code = std::string(errs::kModInstallFailed);
  op.error_message = err.Text();
  p_.operations->SaveBestEffort(op, "");
}

// Turns a fresh local record into a managed one when its archive matches a catalog release that
// the downloads store also holds. Each missing condition ends quietly, because the install is
// already complete without the link.
void Service::BindToDownloadedRelease(const base::Context& ctx,
                                      InstalledMod mod) {
  if (mod.file_path.empty() || p_.downloads == nullptr) return;
  std::optional<ModVersionMatch> match =
      MatchLocalModForFile(ctx, p_.catalog, mod.file_path);
  if (!match) return;
  // A catalog match alone is not enough; without an entry for this mod and release the record
  // stays local.
  if (!p_.downloads->Get(ctx, match->details.id, match->version.id)) return;
  mod.source = ModDbSource(match->details.id, match->version.id);
  mod.managed = true;
  // The release's own version text replaces the recorded one: an install stored as "unknown"
  // becomes "1.1.0" when it is matched to that release.
  mod.version = match->version.version;
  mod.updated_at = Now();
  // A failed save leaves the install local; it still counts as installed.
  if (p_.repository->SaveMod(ctx, mod)) Publish("mod:linked", ToJson(mod));
}

base::Result<InstalledMod> Service::SetModEnabled(const base::Context& ctx,
                                                  std::string_view mod_id,
                                                  bool enabled) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  // Read before reserving, because the instance to reserve is known only from the record.
  KST_ASSIGN(InstalledMod mod, p_.repository->GetMod(ctx, mod_id));
  KST_ASSIGN(base::ScopeExit reservation, Reserve(p_.lock, mod.instance_id));
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, mod.instance_id));
  {
    std::shared_ptr<std::mutex> mu = InstanceMutex(instance.id);
    std::scoped_lock serial(*mu);
    // The file moves first. If that fails, for example because the target name is taken, the call
    // returns with the row unchanged; on success the returned path must be stored, or the row
    // would point at the old folder.
    KST_ASSIGN(
        std::string path,
        p_.files->SetEnabled(mod.file_path, instance.directory, enabled));
    mod.file_path = std::move(path);
    mod.enabled = enabled;
    mod.updated_at = Now();
    KST_TRY(p_.repository->SaveMod(ctx, mod));
  }
  // Placed after the block so that the mutex is free when subscribers run.
  Publish(enabled ? "mod:enabled" : "mod:disabled", ToJson(mod));
  return mod;
}

namespace {

// What a record takes part in a removal set with: its mod id and the ids
// it requires, read from its archive.
struct Declared {
  std::string key;  // mod id, trimmed and in lower case; empty: no part
  std::vector<std::string> requires_ids;
};

// Reads the archive on disk. A file that cannot be read as one, or whose mod id is blank, yields
// an empty result: it holds no dependency in place and is not meant to be drawn in as one.
Declared DeclaredBy(const InstalledMod& mod) {
  base::Result<ModArchiveInfo> info = ReadModArchiveInfo(mod.file_path);
  if (!info) return {};
  Declared out;
  out.key = base::ToLower(base::TrimSpace(info->mod_id));
  if (out.key.empty()) return {};
  for (const auto& [dependency, requirement] : info->dependencies) {
    // Built-in dependencies, such as the game itself, are not installed mods and so cannot be
    // removed along with one.
    if (!IsBuiltInModDependency(dependency)) {
      out.requires_ids.push_back(dependency);
    }
  }
  return out;
}

}  // namespace

// Collects root and, step by step, the installed mods that nothing outside the growing set
// requires. Example: A requires B and C requires B. Starting from A, C is outside the set and
// still needs B, so the result is {A}; once C is gone the result is {A, B}. The root stays at
// index 0, which PreviewDeleteMod relies on.
base::Result<std::vector<InstalledMod>> Service::DeletionSet(
    const base::Context& ctx, const InstalledMod& root) {
  KST_ASSIGN(std::vector<InstalledMod> all,
             p_.repository->ListMods(ctx, root.instance_id));
  std::vector<Declared> declared;
  declared.reserve(all.size());
  // Runs parallel to all: declared[i] belongs to all[i], and the loops below depend on that.
  for (const InstalledMod& mod : all) declared.push_back(DeclaredBy(mod));

  std::vector<InstalledMod> set = {root};
  std::set<std::string> in_set = {root.id};
  auto declared_of = [&](const InstalledMod& mod) -> const Declared* {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].id == mod.id) return &declared[i];
    }
    return nullptr;
  };
  // Mods already in the set do not count as users, since they are going too. Ids are compared
  // without regard to case.
  auto still_required_by_other = [&](std::string_view requirement) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (in_set.contains(all[i].id)) continue;
      for (const std::string& other : declared[i].requires_ids) {
        if (base::EqualFold(other, requirement)) return true;
      }
    }
    return false;
  };
  // Walks by index because set grows inside the loop, which would invalidate iterators. Added mods
  // are visited in turn, so dependencies of dependencies are considered as well.
  for (size_t at = 0; at < set.size(); ++at) {
    const Declared* current = declared_of(set[at]);
    if (current == nullptr) continue;
    const std::vector<std::string> requirements = current->requires_ids;
    for (const std::string& requirement : requirements) {
      const std::string key = base::ToLower(base::TrimSpace(requirement));
      bool declared_somewhere = false;
      for (const Declared& d : declared) {
        declared_somewhere = declared_somewhere || d.key == key;
      }
      if (!declared_somewhere || still_required_by_other(requirement)) continue;
      for (size_t i = 0; i < all.size(); ++i) {
        // Several installed files may declare the same mod id, and all of them join. The in_set
        // test also ends cycles: if A and B require each other, A is not added again from B.
        if (declared[i].key == key && !in_set.contains(all[i].id)) {
          in_set.insert(all[i].id);
          set.push_back(all[i]);
        }
      }
    }
  }
  return set;
}

base::Result<ModDeletePreview> Service::PreviewDeleteMod(
    const base::Context& ctx, std::string_view mod_id) {
  KST_ASSIGN(InstalledMod mod, p_.repository->GetMod(ctx, mod_id));
  KST_ASSIGN(std::vector<InstalledMod> set, DeletionSet(ctx, mod));
  ModDeletePreview preview;
  preview.mod_id = mod.id;
  preview.mod_name = mod.name;
  // The first element is the mod itself, so the list starts after it; the set has at least that
  // one element, which keeps begin() + 1 valid.
  preview.dependencies.assign(set.begin() + 1, set.end());
  return preview;
}

base::Status Service::DeleteMod(const base::Context& ctx,
                                std::string_view mod_id,
                                bool with_dependencies) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(InstalledMod mod, p_.repository->GetMod(ctx, mod_id));
  std::vector<InstalledMod> doomed = {mod};
  if (with_dependencies) {
    KST_ASSIGN(doomed, DeletionSet(ctx, mod));
  }
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, mod.instance_id));
  return RemoveAll(ctx, instance, doomed);
}

base::Status Service::RemoveMods(const base::Context& ctx,
                                 std::string_view instance_id,
                                 const std::vector<std::string>& mod_ids,
                                 bool with_dependencies) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  if (mod_ids.empty()) {
    return base::Fail(Validation("Select at least one mod to remove"));
  }
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, instance_id));
  std::vector<InstalledMod> doomed;
  std::set<std::string> seen_ids;
  std::set<std::string> doomed_ids;
  for (const std::string& raw : mod_ids) {
    const std::string id(base::TrimSpace(raw));
    // Trimming comes first, so " C " and "C" count as one selection; blanks and repeats are passed
    // over.
    if (id.empty() || !seen_ids.insert(id).second) continue;
    KST_ASSIGN(InstalledMod mod, p_.repository->GetMod(ctx, id));
    // One mod of another instance refuses the whole call. Nothing has been removed yet, because
    // this loop merely collects.
    if (mod.instance_id != instance.id) {
      return base::Fail(
          Validation("The selected mod does not belong to this instance"));
    }
    std::vector<InstalledMod> part = {mod};
    if (with_dependencies) {
      // Each selection's set is computed on its own against all installed mods. With A and C both
      // requiring B, selecting both gives {A} and {C}, and B stays.
      KST_ASSIGN(part, DeletionSet(ctx, mod));
    }
    for (InstalledMod& m : part) {
      // Sets can overlap when one selection is a dependency of another; the id check keeps a mod
      // from being removed twice.
      if (doomed_ids.insert(m.id).second) doomed.push_back(std::move(m));
    }
  }
  // Reached when all given ids were blank: a success without reservation or snapshot.
  if (doomed.empty()) return base::Ok();
  return RemoveAll(ctx, instance, doomed);
}

base::Status Service::RemoveAll(const base::Context& ctx,
                                const InstanceRef& instance,
                                const std::vector<InstalledMod>& doomed) {
  KST_ASSIGN(base::ScopeExit reservation, Reserve(p_.lock, instance.id));
  if (p_.snapshotter != nullptr) {
    // Must succeed before the first file is touched; a failed snapshot ends the removal with
    // everything in place.
    KST_TRY(p_.snapshotter->Create(
        ctx, instance.id, kBeforeModRemoval,
        {{"affectedMods", std::to_string(doomed.size())}}));
  }
  for (const InstalledMod& mod : doomed) {
    // Stops at the first failure. Mods removed before it stay removed, and the ones after it are
    // untouched.
    KST_TRY(RemoveInstalledMod(ctx, instance, mod));
  }
  return base::Ok();
}

base::Status Service::RemoveInstalledMod(const base::Context& ctx,
                                         const InstanceRef& instance,
                                         const InstalledMod& mod) {
  {
    std::shared_ptr<std::mutex> mu = InstanceMutex(instance.id);
    std::scoped_lock serial(*mu);
    // File before row: if the file cannot be removed its record stays, and if the row cannot be
    // deleted the next listing finds it without a file and drops it.
    KST_TRY(p_.files->Remove(mod.file_path, instance.directory));
    KST_TRY(p_.repository->DeleteMod(ctx, mod.id));
  }
  Publish("mod:removed",
          events::Payload{{"id", mod.id}, {"instanceId", mod.instance_id}});
  base::log::Info("mod removed", {{"mod", mod.name}});
  return base::Ok();
}

}  // namespace kestrune::mods
