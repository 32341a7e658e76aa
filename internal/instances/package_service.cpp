/*
 * Exports an instance as a package, inspects a package, and imports one as a new instance. An
 * export collects the manifest and the files to embed, then writes them in one call. An import
 * opens the package, settles the game version, then enters the mutation gate, creates the instance
 * as importing, fills its folder and marks it ready last. StartImport wraps that path in a
 * background operation, and ImportPackage runs it directly. Before writing into a chosen folder
 * the import notes what it held, so a failure can undo only its own additions.
 */
#include "internal/instances/package_service.hpp"

#include <filesystem>
#include <memory>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/identity.hpp"
#include "internal/operations/operation.hpp"

namespace kestrune::instances {

namespace {

namespace fs = std::filesystem;

constexpr char kCatalogUnavailable[] = "The mod catalog is unavailable";

base::Error Refused(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

std::string Trimmed(std::string_view text) {
  return std::string(base::TrimSpace(text));
}

// The policy a package carries: "ignore" reads as pinned.
std::string PackagePolicy(std::string_view policy) {
  // Used both when exporting and when importing, so a package written elsewhere is normalised too.
  // An unknown or missing policy ends as kUpdateAutomatic.
  if (policy == "ignore" || policy == mods::kUpdatePinned) {
    return std::string(mods::kUpdatePinned);
  }
  if (policy == mods::kUpdateCompatibleOnly) return std::string(policy);
  return std::string(mods::kUpdateAutomatic);
}

// The file's name, or "<stem>-<n><ext>" for the first n from 2 not used.
std::string UniqueEmbeddedName(const std::string& path,
                               const std::set<std::string>& used) {
  // The extension starts at the last dot. With "pack.v1.zip" and "pack.v1-2.zip" already used, the
  // stem is "pack.v1" and the result is "pack.v1-3.zip". A name without a dot gets the number at
  // its end.
  const std::string name = fs::path(path).filename().string();
  if (!used.contains(name)) return name;
  const size_t dot = name.rfind('.');
  const std::string stem =
      dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + ext;
    if (!used.contains(candidate)) return candidate;
  }
}

// Runs `work` inside the gate; End on every way out.
template <typename Work>
auto Admitted(mutations::MutationGate& gate, Work work) -> decltype(work()) {
  KST_TRY(gate.Begin());
  auto result = work();
  gate.End();
  return result;
}

// Callers ask once Done() is true; kCanceled stands in when Err() gives nothing, so the failure
// they build holds an error.
base::Error CancellationOf(const base::Context& ctx) {
  base::Error err = ctx.Err();
  return err ? err : base::kCanceled;
}

}  // namespace

// ---- export ---------------------------------------------------------------

base::Result<PackageManifest> PackageService::ExportInstance(
    const base::Context& ctx, std::string_view instance_id,
    const std::string& target, const ExportInstanceOptions& options) {
  // A relative target would land below whatever the working folder is.
  if (!target.starts_with('/')) {
    return base::Fail(Refused("Export target must be an absolute path"));
  }
  // The gate is held from reading the records until the package is written, so the manifest and
  // the embedded files are gathered within one admission.
  return Admitted(*p_.gate, [&]() -> base::Result<PackageManifest> {
    KST_ASSIGN(Instance instance, p_.repository->GetInstance(ctx, instance_id));
    KST_TRY(RefuseWhileImporting(instance));
    base::log::Info("exporting instance package",
                    {{"instance", instance.name}});
    KST_ASSIGN(versions::GameVersion version,
               p_.versions->Get(ctx, instance.game_version_id));
    KST_ASSIGN(std::vector<mods::InstalledMod> installed,
               p_.mods->ListMods(ctx, instance.id));

    PackageManifest manifest;
    manifest.schema_version = kPackageSchemaVersion;
    manifest.name = instance.name;
    if (!base::TrimSpace(options.name).empty()) {
      KST_ASSIGN(manifest.name, CleanName(options.name));
    }
    manifest.description = Trimmed(options.description);
    if (manifest.description.empty())
      manifest.description = instance.description;
    // The id stands in for an empty name, because an inspection checks mod compatibility and words
    // its warnings by the name.
    manifest.game_version = {version.id,
                             version.name.empty() ? version.id : version.name};
    manifest.game_client = instance.game_client;
    manifest.launch_arguments = instance.launch_arguments;
    manifest.created_at = p_.now();

    PackageWriteSource source;
    std::set<std::string> used;
    for (const mods::InstalledMod& mod : installed) {
      PackageMod entry;
      entry.name = mod.name;
      entry.version = mod.version;
      entry.enabled = mod.enabled;
      entry.update_policy = PackagePolicy(mod.update_policy);
      if (auto release = mods::ParseModDbSource(mod.source)) {
        entry.source = std::string(kPackageSourceModDb);
        entry.mod_id = release->mod_id;
        entry.version_id = release->release_id;
        entry.file_name = mod.file_name;
        // The download library only adds detail: without it, or when it has no entry, the checksum
        // and URL stay empty and the export goes on.
        if (p_.downloads != nullptr) {
          if (base::Result<mods::DownloadedMod> stored = p_.downloads->Get(
                  ctx, release->mod_id, release->release_id)) {
            entry.checksum = stored->checksum;
            entry.download_url = stored->download_url;
            if (entry.file_name.empty()) entry.file_name = stored->file_name;
          }
        }
      } else {
        entry.source = std::string(kPackageSourceEmbedded);
        // Embedded files share one folder in the package, so two mods whose files are both called
        // "core.zip" become "core.zip" and "core-2.zip". The entry and the embedded_mods key must
        // carry the same name.
        entry.file_name = UniqueEmbeddedName(mod.file_path, used);
        used.insert(entry.file_name);
        KST_ASSIGN(entry.checksum, p_.files->Sha256(mod.file_path));
        source.embedded_mods[entry.file_name] = mod.file_path;
      }
      manifest.mods.push_back(std::move(entry));
    }
    KST_ASSIGN(manifest.config_files,
               p_.files->CollectConfigs(instance.directory));
    if (instance.cover_path && !instance.cover_path->empty() &&
        p_.files->IsRegularFile(*instance.cover_path)) {
      manifest.has_icon = true;
      source.icon_path = *instance.cover_path;
    }
    // Copied only now, when the mods, the configuration list and has_icon are complete; a later
    // change to manifest would not reach the package.
    source.manifest = manifest;
    source.instance_dir = instance.directory;
    if (base::Status written = p_.io->Write(ctx, target, source); !written) {
      return base::Fail(errs::DiskFullOr(written.error()));
    }
    return manifest;
  });
}

// ---- inspection -----------------------------------------------------------

std::optional<versions::GameVersion> PackageService::FindInstalledVersion(
    const base::Context& ctx, const PackageGameVersion& wanted) {
  // The ids are all tried before the names, so a version with the wanted id wins over an earlier
  // one that merely shares the name. A failed listing counts as not installed.
  auto installed = p_.versions->List(ctx);
  if (!installed) return std::nullopt;
  for (const versions::GameVersion& v : *installed) {
    if (v.id == wanted.id) return v;
  }
  for (const versions::GameVersion& v : *installed) {
    if (!v.name.empty() && v.name == wanted.name) return v;
  }
  return std::nullopt;
}

std::string PackageService::PackageVersionStatus(
    const base::Context& ctx, const PackageGameVersion& wanted) {
  // An installed version settles the answer without asking for the available ones. When that list
  // cannot be fetched the status is kVersionMissing, the same as for a version that is not on it.
  if (FindInstalledVersion(ctx, wanted)) return std::string(kVersionInstalled);
  auto available = p_.versions->ListAvailable(ctx);
  if (!available) return std::string(kVersionMissing);
  for (const versions::AvailableGameVersion& v : *available) {
    if (v.id == wanted.id || v.name == wanted.name ||
        (!wanted.name.empty() && v.id == wanted.name)) {
      return std::string(kVersionAvailable);
    }
  }
  return std::string(kVersionMissing);
}

// Compares the package with the installed versions and the catalog without creating an instance. A
// version or mod that cannot be had becomes a status or a warning, so only a blank path or a
// package that fails to open makes the call fail.
base::Result<PackageInspection> PackageService::InspectPackage(
    const base::Context& ctx, std::string_view path) {
  const std::string trimmed = Trimmed(path);
  if (trimmed.empty()) return base::Fail(Refused("Select a package file"));
  KST_ASSIGN(std::unique_ptr<PackageArchive> archive, p_.io->Open(trimmed));
  const PackageManifest manifest = archive->Manifest();
  PackageInspection out;
  out.path = trimmed;
  out.schema_version = manifest.schema_version;
  out.name = manifest.name;
  out.description = manifest.description;
  out.author = manifest.author;
  out.game_version = manifest.game_version;
  out.launch_arguments = manifest.launch_arguments;
  out.config_files = manifest.config_files;
  out.has_icon = manifest.has_icon;
  out.total_size = archive->TotalSize();
  out.version_status = PackageVersionStatus(ctx, manifest.game_version);
  for (const PackageMod& mod : manifest.mods) {
    PackageModCheck check;
    check.mod_id = mod.mod_id;
    check.version_id = mod.version_id;
    check.name = mod.name;
    check.version = mod.version;
    check.source = mod.source;
    check.enabled = mod.enabled;
    if (mod.source == kPackageSourceEmbedded) {
      check.status = std::string(kModEmbedded);
      // A missing checksum is counted, not refused; the count leads to one warning after the loop,
      // however many files lack one.
      if (mod.checksum.empty()) ++out.unverified_files;
    } else {
      auto [status, message] = CheckCatalogMod(ctx, manifest.game_version, mod);
      check.status = std::string(status);
      check.message = std::move(message);
      if (status == kModIncompatible) {
        out.warnings.push_back("Mod " + mod.name +
                               " is not compatible with Vintage Story " +
                               manifest.game_version.name);
      }
    }
    out.mods.push_back(std::move(check));
  }
  if (out.unverified_files > 0) {
    out.warnings.push_back(
        "The package contains mod files that cannot be verified");
  }
  if (out.version_status == kVersionMissing) {
    out.warnings.push_back("The required game version is not available");
  }
  return out;
}

// The checks go from broad to narrow, and the first that fails gives the status: no catalog, mod
// unknown, release gone, then wrong game version. A failed catalog lookup of whatever kind reads
// as mod not found.
std::pair<std::string_view, std::string> PackageService::CheckCatalogMod(
    const base::Context& ctx, const PackageGameVersion& wanted,
    const PackageMod& mod) {
  if (p_.catalog == nullptr) return {kModMissing, kCatalogUnavailable};
  base::Result<mods::ModDetails> details = p_.catalog->Get(ctx, mod.mod_id);
  if (!details) {
    return {kModMissing, "This mod was not found in the mod catalog"};
  }
  std::optional<mods::ModVersion> release =
      mods::FindModVersion(details->versions, mod.version_id);
  if (!release) {
    return {kModMissing, "The requested mod version is no longer available"};
  }
  if (!mods::ModSupportsVersion(release->game_versions, wanted.name)) {
    return {kModIncompatible,
            "This mod version does not support the required game version"};
  }
  return {kModAvailable, ""};
}

// ---- import ---------------------------------------------------------------

base::Result<std::string> PackageService::ResolveImportVersion(
    const base::Context& ctx, const PackageGameVersion& wanted,
    const ImportInstanceOptions& options) {
  // A version chosen by the caller takes the place of the package's own and must already be known
  // to Get; no search or install follows for it.
  if (const std::string chosen = Trimmed(options.game_version_id);
      !chosen.empty()) {
    KST_TRY(p_.versions->Get(ctx, chosen));
    return chosen;
  }
  if (auto installed = FindInstalledVersion(ctx, wanted)) return installed->id;
  if (!options.install_version) {
    return base::Fail(
        errs::New(errs::kGameVersionNotInstalled,
                  "Vintage Story " + wanted.name + " is not installed"));
  }
  KST_ASSIGN(std::vector<versions::AvailableGameVersion> available,
             p_.versions->ListAvailable(ctx));
  // pick points into available, so the list must stay alive and unchanged until the install below
  // has used it.
  const versions::AvailableGameVersion* pick = nullptr;
  for (const auto& v : available) {
    if (v.id == wanted.id || (!wanted.name.empty() && v.id == wanted.name)) {
      pick = &v;
      break;
    }
  }
  // Names are tried only when no id matched, and the first hit stays because pick is then no
  // longer null.
  for (const auto& v : available) {
    if (pick == nullptr && v.name == wanted.name) pick = &v;
  }
  if (pick == nullptr) {
    return base::Fail(errs::New(errs::kGameVersionNotFound,
                                "The required game version is not available"));
  }
  KST_TRY(p_.versions->InstallCatalogAndWait(ctx, pick->id));
  return pick->id;
}

namespace {

// Turns a download error into text for the import report. Four known codes get fixed wording,
// other application errors keep their own message, and the rest get a general sentence in place of
// the raw text.
std::string FriendlyPackageModError(const base::Error& err) {
  const errs::AppError* app = errs::Find(err);
  if (app == nullptr) return "Could not download the mod";
  if (app->code == errs::kModIncompatible) {
    return "This mod is not compatible with the selected game version";
  }
  if (app->code == errs::kModVersionNotFound ||
      app->code == errs::kModNotFound) {
    return "The mod or its version is no longer available in the catalog";
  }
  if (app->code == errs::kModCatalogUnavailable) return kCatalogUnavailable;
  return app->message;
}

}  // namespace

base::Result<std::optional<mods::InstalledMod>>
PackageService::InstalledCatalogMod(const base::Context& ctx,
                                    const Instance& instance,
                                    const PackageMod& mod) {
  // Looks the record up by its source text, which ModDbSource builds from the mod id and release
  // id. An empty optional means no such record; an error means the list could not be read.
  KST_ASSIGN(std::vector<mods::InstalledMod> installed,
             p_.mods->ListMods(ctx, instance.id));
  const std::string source =
      p_.identity->ModDbSource(mod.mod_id, mod.version_id);
  for (mods::InstalledMod& record : installed) {
    if (record.source == source) return std::move(record);
  }
  return std::nullopt;
}

// Does not fail the import: each problem ends in a result with a status and a message. Until the
// mod is in the instance the status is kModSkipped; after that it stays kModInstalled, even when
// the mod cannot be disabled or its policy restored.
ImportedModResult PackageService::InstallCatalogPackageMod(
    const base::Context& ctx, bool allow_incompatible,
    std::vector<mods::DownloadedMod>& new_downloads, const PackageMod& mod,
    const Instance& instance) {
  ImportedModResult result{mod.name, mod.version, "", ""};
  result.status = std::string(kModSkipped);
  if (p_.installer == nullptr) {
    result.message = kCatalogUnavailable;
    return result;
  }
  mods::ModTaskOutcome out = p_.installer->DownloadCatalogMod(
      ctx, mods::DownloadModRequest{.mod_id = mod.mod_id,
                                    .version_id = mod.version_id,
                                    .instance_ids = {instance.id},
                                    .allow_incompatible = allow_incompatible});
  // Collected before the error check, because a download may have entered the library even though
  // a later step failed; a failed import takes these back.
  new_downloads.insert(new_downloads.end(), out.value.downloaded_now.begin(),
                       out.value.downloaded_now.end());
  if (out.error) {
    result.message = FriendlyPackageModError(out.error);
    return result;
  }
  const auto& installations = out.value.installations;
  if (installations.size() == 1 && !installations.front().installed) {
    result.message = installations.front().message;
    return result;
  }
  result.status = std::string(kModInstalled);
  if (!mod.enabled) {
    base::Result<std::optional<mods::InstalledMod>> found =
        InstalledCatalogMod(ctx, instance, mod);
    if (found && *found) {
      base::Result<mods::InstalledMod> disabled =
          p_.installer->SetModEnabled(ctx, (*found)->id, false);
      if (!disabled) found = base::Fail(disabled.error());
    }
    if (!found) {
      result.message = "Installed but could not disable the mod";
      return result;
    }
  }
  // The lambda gives KST_ASSIGN a Status to return into, so a failed lookup lands in policy
  // instead of leaving the method. The record is read again because SetModEnabled may have changed
  // it, and saving an older copy would undo that.
  base::Status policy = [&]() -> base::Status {
    KST_ASSIGN(std::optional<mods::InstalledMod> found,
               InstalledCatalogMod(ctx, instance, mod));
    if (!found) {
      return base::Fail(errs::New(errs::kValidationError,
                                  "Installed mod metadata was not found"));
    }
    found->update_policy = PackagePolicy(mod.update_policy);
    return p_.mods->SaveMod(ctx, *found);
  }();
  if (!policy)
    result.message = "Installed but could not restore its update policy";
  return result;
}

ImportedModResult PackageService::InstallPackageMod(
    const base::Context& ctx, PackageArchive& archive, bool allow_incompatible,
    std::vector<mods::DownloadedMod>& new_downloads, const PackageMod& mod,
    const Instance& instance) {
  if (mod.source != kPackageSourceEmbedded) {
    return InstallCatalogPackageMod(ctx, allow_incompatible, new_downloads, mod,
                                    instance);
  }
  ImportedModResult result{mod.name, mod.version, "", ""};
  // The folder carries the enabled state: an enabled mod goes to Mods, a disabled one to
  // ModsDisabled. RecordFolder builds the same two names to find collisions, so both places must
  // change together.
  const fs::path folder =
      fs::path(instance.directory) / (mod.enabled ? "Mods" : "ModsDisabled");
  // A failed extraction marks this mod as failed and lets the import go on with the next one; a
  // cancellation is picked up by the caller's check after this method.
  if (base::Status written =
          archive.ExtractEmbeddedMod(ctx, mod.file_name, folder.string());
      !written) {
    result.status = std::string(kModFailed);
    result.message = written.error().Text();
    return result;
  }
  const base::Time now = p_.now();
  mods::InstalledMod record;
  record.id = p_.new_id();
  record.instance_id = instance.id;
  record.name = mod.name;
  record.version = mod.version;
  record.file_name = mod.file_name;
  record.file_path = (folder / mod.file_name).string();
  record.enabled = mod.enabled;
  record.managed = false;
  record.source = "local";
  record.update_policy = PackagePolicy(mod.update_policy);
  record.installed_at = now;
  record.updated_at = now;
  if (!p_.mods->SaveMod(ctx, record)) {
    result.status = std::string(kModFailed);
    result.message = "Installed the file but could not save its metadata";
    return result;
  }
  result.status = std::string(kModInstalled);
  return result;
}

void PackageService::RemoveNewDownloads(
    const Instance& instance,
    const std::vector<mods::DownloadedMod>& downloads) {
  if (p_.installer == nullptr || downloads.empty()) return;
  // Runs on a background context because the import's own may be cancelled already. A failure is
  // only logged, so the caller still returns the error that ended the import.
  if (base::Status removed = p_.installer->RemoveDownloadedModsIfUnused(
          base::Context::Background(), downloads);
      !removed) {
    base::log::Warn("could not remove downloads from the failed import",
                    {{"instance", instance.name}, {"error", removed.error()}});
  }
}

bool PackageService::CleanupFailedImport(const Instance& instance,
                                         bool folder_existed,
                                         const std::set<std::string>& before) {
  const base::Context never = base::Context::Background();
  // A folder that existed earlier loses only the entries that before does not name; one the import
  // created goes whole.
  base::Status removed = folder_existed
                             ? p_.files->RemoveAdded(instance.directory, before)
                             : p_.remove(instance.directory);
  if (!removed) {
    base::log::Warn("could not remove the failed import directory",
                    {{"instance", instance.name}, {"error", removed.error()}});
    return false;
  }
  // The record goes last: if the files could not be removed, the record stays and still names the
  // folder they are in.
  if (base::Status deleted = p_.repository->DeleteInstance(never, instance.id);
      !deleted) {
    base::log::Warn("could not delete the failed import record",
                    {{"instance", instance.name}, {"error", deleted.error()}});
    return false;
  }
  return true;
}

// Refuses a chosen folder that holds a path the package writes, so the
// import never overwrites a file of the user's, then records what the
// folder holds.
base::Result<std::string> PackageService::RecordFolder(
    const PackageManifest& manifest, const std::string& directory,
    const std::set<std::string>& before) {
  // Lists the package's own files relative to the folder: an enabled embedded mod "core.zip" is
  // checked as "Mods/core.zip". Catalog mods are passed over, since the installer, not the
  // package, supplies their files.
  std::vector<std::string> written = manifest.config_files;
  for (const PackageMod& mod : manifest.mods) {
    if (mod.source != kPackageSourceEmbedded) continue;
    written.push_back(std::string(mod.enabled ? "Mods/" : "ModsDisabled/") +
                      mod.file_name);
  }
  if (manifest.has_icon) written.push_back(std::string(kCoverFileName));
  for (const std::string& path : written) {
    if (before.contains(path)) {
      return base::Fail(Refused("The folder already holds " + path +
                                ", which the package would overwrite"));
    }
  }
  // An empty id says that nothing was recorded, and ForgetFolder accepts it as such.
  if (p_.journal == nullptr) return std::string();
  return p_.journal->Record(directory, before);
}

void PackageService::ForgetFolder(const std::string& journal_id) {
  if (journal_id.empty() || p_.journal == nullptr) return;
  if (base::Status forgotten = p_.journal->Forget(journal_id); !forgotten) {
    base::log::Warn("could not remove the import journal",
                    {{"error", forgotten.error()}});
  }
}

// Expects to run inside the gate, with the package open and the game version settled. The steps up
// to the creator return directly on failure; once the instance exists, a failure goes through one
// clean-up block.
base::Result<ImportReport> PackageService::ImportAdmitted(
    const base::Context& ctx, PackageArchive& archive,
    const std::string& version_id, const ProgressFunc& progress,
    const ImportInstanceOptions& options) {
  const PackageManifest manifest = archive.Manifest();
  CreateInput input;
  input.name = Trimmed(options.name);
  if (input.name.empty()) input.name = manifest.name;
  input.description = Trimmed(options.description);
  if (input.description.empty()) input.description = manifest.description;
  input.game_version_id = version_id;
  input.game_client = manifest.game_client;
  input.directory = Trimmed(options.directory);
  input.launch_arguments = manifest.launch_arguments;

  // What a chosen folder held before, so a failure removes only what the
  // import added to it.
  std::set<std::string> before;
  bool folder_existed = false;
  if (!input.directory.empty()) {
    KST_ASSIGN(std::optional<std::set<std::string>> existing,
               p_.files->Snapshot(input.directory));
    // A missing folder gives no snapshot, so a failure may remove it whole; an existing but empty
    // one gives an empty set and must be kept. The flag tells the two apart.
    folder_existed = existing.has_value();
    if (existing) before = std::move(*existing);
  }
  std::string journal_id;
  if (!input.directory.empty()) {
    // Recorded before the creator touches the folder, so a crash at a later point finds the
    // earlier contents noted down.
    KST_ASSIGN(journal_id, RecordFolder(manifest, input.directory, before));
  }
  input.importing = true;
  base::Result<Instance> created = p_.creator(ctx, std::move(input));
  if (!created) {
    ForgetFolder(journal_id);
    return base::Fail(created.error());
  }
  Instance instance = std::move(*created);
  ImportReport report{instance.id, instance.name, version_id, {}, {}};
  progress(0.4);

  // Library entries the import's catalog downloads added, taken back when
  // the import fails.
  std::vector<mods::DownloadedMod> new_downloads;
  // A lambda called at once, so that a failing step or a cancellation ends up in filled and
  // reaches the clean-up below instead of leaving the method.
  auto filled = [&]() -> base::Status {
    KST_TRY(archive.ExtractConfigs(ctx, instance.directory));
    progress(0.65);
    if (manifest.has_icon) {
      const std::string cover =
          (fs::path(instance.directory) / kCoverFileName).string();
      KST_TRY(archive.ExtractIcon(ctx, cover));
      instance.cover_path = cover;
      instance.updated_at = p_.now();
      KST_TRY(p_.repository->SaveInstance(ctx, instance));
    }
    const size_t total = manifest.mods.size();
    for (size_t i = 0; i < total; ++i) {
      if (ctx.Done()) return base::Fail(CancellationOf(ctx));
      report.mods.push_back(
          InstallPackageMod(ctx, archive, options.allow_incompatible,
                            new_downloads, manifest.mods[i], instance));
      // InstallPackageMod reports a cancellation as an ordinary mod problem, so the context is
      // asked again here; otherwise a cancellation during the last mod could let the import finish
      // as ready.
      if (ctx.Done()) return base::Fail(CancellationOf(ctx));
      // The mods share the range from 0.65 to 0.95 evenly: with three of them the steps are 0.75,
      // 0.85 and 0.95. Without mods the loop, and with it the division, is skipped.
      progress(0.65 +
               0.3 * static_cast<double>(i + 1) / static_cast<double>(total));
    }
    // Ready comes last, after the files and mods have been handled. Skipped or failed mods do not
    // prevent it; they show in the report.
    instance.status = std::string(kStatusReady);
    instance.updated_at = p_.now();
    return p_.repository->SaveInstance(ctx, instance);
  }();
  if (!filled) {
    // A clean-up that failed leaves the journal for the next start.
    if (CleanupFailedImport(instance, folder_existed, before)) {
      ForgetFolder(journal_id);
    }
    RemoveNewDownloads(instance, new_downloads);
    return base::Fail(filled.error());
  }
  // Dropped only once the ready status is saved; from then on the added files belong to a finished
  // import.
  ForgetFolder(journal_id);
  for (const ImportedModResult& mod : report.mods) {
    if (mod.status == kModSkipped && !mod.message.empty()) {
      report.warnings.push_back(mod.name + ": " + mod.message);
    }
  }
  return report;
}

base::Result<ImportReport> PackageService::Import(
    const base::Context& ctx, std::string_view path,
    const ProgressFunc& progress, const ImportInstanceOptions& options) {
  const std::string trimmed = Trimmed(path);
  if (trimmed.empty()) return base::Fail(Refused("Select a package file"));
  base::log::Info("importing instance package", {{"package", trimmed}});
  KST_ASSIGN(std::unique_ptr<PackageArchive> archive, p_.io->Open(trimmed));
  progress(0.1);
  // Settled before the gate is entered, so a game install that takes long does not hold the gate.
  KST_ASSIGN(
      std::string version_id,
      ResolveImportVersion(ctx, archive->Manifest().game_version, options));
  progress(0.25);
  return Admitted(*p_.gate, [&] {
    return ImportAdmitted(ctx, *archive, version_id, progress, options);
  });
}

base::Result<ImportReport> PackageService::ImportPackage(
    const base::Context& ctx, std::string_view path,
    const ImportInstanceOptions& options) {
  return Import(
      ctx, path, [](double) {}, options);
}

// A cancelled import leaves no operation behind: the record is saved as cancelled, deleted, and
// announced as removed. Both writes use a background context, because the import's own is already
// cancelled. If one of them fails, its error is returned in place of the cancellation and no
// removal is published.
base::Error PackageService::CancelImport(operations::Operation& op,
                                         base::Error cancelled) {
  op.status = std::string(operations::kStatusCancelled);
  op.finished_at = p_.now();
  const base::Context never = base::Context::Background();
  if (base::Status saved = p_.operations->Save(never, op, ""); !saved) {
    return saved.error();
  }
  if (base::Status deleted = p_.operations->Delete(never, op.id); !deleted) {
    return deleted.error();
  }
  p_.operations->Publish(operations::kEventRemoved,
                         operations::RemovedPayload(op.id));
  return cancelled;
}

base::Result<operations::Operation> PackageService::StartImport(
    const base::Context& ctx, std::string_view path,
    ImportInstanceOptions options) {
  if (p_.operations == nullptr) {
    return base::Fail(Refused("Instance imports are not configured"));
  }
  const std::string trimmed = Trimmed(path);
  if (trimmed.empty()) return base::Fail(Refused("Select a package file"));
  // Shared, because the worker's closure is not mutable but must keep changing the record through
  // its status and progress updates.
  auto op = std::make_shared<operations::Operation>();
  op->id = p_.new_id();
  op->type = std::string(kImportOperationType);
  op->title = "Importing instance";
  op->title_key = std::string(kImportingTitleKey);
  op->status = std::string(operations::kStatusQueued);
  op->created_at = p_.now();
  // Taken before the worker can start, so the manager and the caller get a record that later
  // updates do not touch.
  const operations::Operation queued = *op;

  operations::Work<ImportReport> work =
      [this, op, trimmed, options = std::move(options)](
          const base::Context& worker_ctx) -> base::Result<ImportReport> {
    op->status = std::string(operations::kStatusRunning);
    op->started_at = p_.now();
    p_.operations->SaveBestEffort(*op, operations::kEventUpdated);
    auto progress = [&](double share) {
      op->progress = share;
      p_.operations->Publish(operations::kEventProgress, *op);
      p_.operations->Persist(*op);
    };
    base::Result<ImportReport> report =
        Import(worker_ctx, trimmed, progress, options);
    if (!report) {
      // Both conditions are needed: a cancellation error while the worker's own context is still
      // live came from somewhere else and is recorded as a failure.
      if (base::IsCancellation(report.error()) && worker_ctx.Done()) {
        return base::Fail(CancelImport(*op, report.error()));
      }
      op->status = std::string(operations::kStatusFailed);
      op->finished_at = p_.now();
      op->error_code = std::string(errs::IsDiskFull(report.error())
                                       ? errs::kInsufficientDiskSpace
                                       : errs::kValidationError);
      op->error_message = report.error().Text();
      p_.operations->SaveBestEffort(*op, operations::kEventFailed);
      return base::Fail(errs::DiskFullOr(report.error()));
    }
    op->status = std::string(operations::kStatusCompleted);
    op->progress = 1.0;
    op->finished_at = p_.now();
    p_.operations->SaveBestEffort(*op, operations::kEventCompleted);
    return report;
  };
  KST_TRY(p_.operations->Start<ImportReport>(ctx, queued, kImportOperationKey,
                                             std::move(work)));
  return queued;
}

}  // namespace kestrune::instances
