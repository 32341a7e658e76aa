// Catalog mods of an instance compared with the catalog under their update
// policies, and changed to other releases behind one safety snapshot.
#include "internal/mods/updates.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/archive.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/partial.hpp"
#include "internal/mods/semver.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mods {

namespace modpack = velquist::modpack;

namespace {

// Ids of mods and releases as the updates compare them.
std::string NormalizeUpdateId(std::string_view id) {
  // " ABC " and "abc" become the same id. Both sides of a comparison have to pass through here, or
  // a difference in case or outer spaces makes an installed mod look absent.
  return base::ToLower(base::TrimSpace(id));
}

bool IsUpgrade(std::string_view installed, const ModVersion& release) {
  return modpack::IsUpgradeTarget(
      installed, modpack::ModVersion{.version = release.version,
                                     .release_type = release.release_type});
}

std::string GameVersionText(const versions::GameVersion& version) {
  return version.name.empty() ? version.id : version.name;
}

// The catalog records of one mod, grouped under its update id.
struct CatalogMod {
  // Points into the vector given to CatalogModsOf, which must outlive this struct and stay
  // unmodified.
  std::vector<const InstalledMod*> records;
  UpdatePolicy policy;  // the first record's, "pinned" when any is
};

std::map<std::string, CatalogMod> CatalogModsOf(
    const std::vector<InstalledMod>& records) {
  std::map<std::string, CatalogMod> out;
  for (const InstalledMod& record : records) {
    std::optional<ModDbRelease> source = ParseModDbSource(record.source);
    // Records whose source does not parse as a catalog release are left out, so each grouped
    // record has a source that parses.
    if (!source) continue;
    CatalogMod& mod = out[NormalizeUpdateId(source->mod_id)];
    const UpdatePolicy policy = NormalizeUpdatePolicy(record.update_policy);
    // Tested before the record is appended, so an empty list marks the first record. A later
    // record changes the policy just when it is pinned: one pinned copy pins the whole mod,
    // whatever the order.
    if (mod.records.empty() || policy == kUpdatePinned) mod.policy = policy;
    mod.records.push_back(&record);
  }
  return out;
}

// `release_key` must be normalized already. The parsed source is dereferenced unchecked, which
// relies on CatalogModsOf having grouped just records that parse.
bool InstalledRelease(const CatalogMod& mod, std::string_view release_key) {
  for (const InstalledMod* record : mod.records) {
    if (NormalizeUpdateId(ParseModDbSource(record->source)->release_id) ==
        release_key) {
      return true;
    }
  }
  return false;
}

// The highest version among the records; an empty best so far is always
// replaced, a tie keeps the earlier record.
std::string HighestInstalledVersion(
    const std::vector<const InstalledMod*>& records) {
  std::string best;
  for (const InstalledMod* record : records) {
    if (best.empty() || modpack::CompareVersions(record->version, best) > 0) {
      best = record->version;
    }
  }
  return best;
}

// Returns a pointer into `details`, valid as long as that object lives, or null when no release
// has the id. `release_key` must be normalized by the caller.
const ModVersion* FindUpdateVersion(const ModDetails& details,
                                    std::string_view release_key) {
  for (const ModVersion& release : details.versions) {
    if (NormalizeUpdateId(release.id) == release_key) return &release;
  }
  return nullptr;
}

// Counts from zero instead of adjusting the old summary, so it has to run after the last change to
// an entry. `incompatible` is a subset of `updates_available`: two updates, one of them not
// compatible, give 2 and 1.
void Recount(modpack::Report& report) {
  modpack::Summary s;
  for (const modpack::ModUpdate& m : report.mods) {
    ++s.total_mods;
    if (m.status == modpack::kStatusUpToDate) ++s.up_to_date;
    if (m.status == modpack::kStatusUpdateAvailable) {
      ++s.updates_available;
      if (!m.compatible) ++s.incompatible;
    }
    if (m.status == modpack::kStatusNotUpdatable) {
      if (m.reason == modpack::kReasonLocalMod) ++s.not_updatable_local;
      if (m.reason == modpack::kReasonNotInCatalog) ++s.not_updatable_absent;
      if (m.reason == modpack::kReasonCatalogError) {
        ++s.not_updatable_catalog_error;
      }
    }
  }
  report.summary = s;
}

// Drops the target along with the status, so an entry no longer offered as an update does not
// still name a release to install. The reason is left to the caller.
void ClearTarget(modpack::ModUpdate& entry, std::string_view status) {
  entry.status = std::string(status);
  entry.target_version_id.clear();
  entry.target_version.clear();
}

}  // namespace

base::Result<modpack::ModInfo> ModpackCatalogAdapter::Get(
    const base::Context& ctx, const std::string& mod_id) {
  base::Result<ModDetails> details = catalog_->Get(ctx, mod_id);
  if (!details) {
    // A mod the catalog does not know is an answer, not a failure: an empty ModInfo goes back and
    // the analysis can carry on. Other errors are passed on.
    if (errs::CodeOf(details.error()) == errs::kModNotFound) {
      return modpack::ModInfo{};
    }
    return base::Fail(details.error());
  }
  modpack::ModInfo info;
  info.id = CanonicalCatalogModId(*details);
  info.latest_version = details->latest_version;
  bool dependencies_given = false;
  for (const ModVersion& release : details->versions) {
    modpack::ModVersion& v = info.versions.emplace_back();
    v.id = release.id;
    v.version = release.version;
    v.release_type = release.release_type;
    v.game_versions = release.game_versions;
    v.changelog = release.changelog;
    // The catalog gives dependencies for the mod as a whole, so they are attached to one release,
    // the first whose version equals the latest. With latest "1.2.0" and releases "1.3.0",
    // "1.2.0", "1.2.0", the second gets them. Without a match no release does.
    if (dependencies_given || release.version.empty() ||
        release.version != details->latest_version) {
      continue;
    }
    dependencies_given = true;
    for (const ModDependency& dep : details->dependencies) {
      v.dependencies.push_back({dep.mod_id, dep.name, dep.version});
    }
  }
  return info;
}

// Rewrites the analysed report in place. Entries without a catalog record, and those whose policy
// asks for no change, keep what the analysis found; the summary is rebuilt at the end because
// statuses may have changed.
void CatalogService::ApplyUpdatePolicies(
    const base::Context& ctx, modpack::Report& report,
    const std::vector<InstalledMod>& records, const std::string& game_version) {
  std::map<std::string, UpdatePolicy> policies;
  for (const InstalledMod& record : records) {
    if (std::optional<ModDbRelease> source = ParseModDbSource(record.source)) {
      policies[NormalizeUpdateId(source->mod_id)] =
          NormalizeUpdatePolicy(record.update_policy);
    }
  }
  for (modpack::ModUpdate& entry : report.mods) {
    auto it = policies.find(NormalizeUpdateId(entry.mod_id));
    if (it == policies.end()) continue;
    // A pinned mod is reported as up to date whatever the analysis said, and without asking the
    // catalog.
    if (it->second == kUpdatePinned) {
      ClearTarget(entry, modpack::kStatusUpToDate);
      continue;
    }
    // Just one case needs a new search: a compatible-only mod whose offered update does not fit
    // the game version. An update that fits already stays as it is.
    if (it->second != kUpdateCompatibleOnly ||
        entry.status != modpack::kStatusUpdateAvailable || entry.compatible) {
      continue;
    }
    base::Result<ModDetails> details = p_.catalog->Get(ctx, entry.mod_id);
    // One failed lookup marks this entry alone and the rest of the report is still completed.
    if (!details) {
      ClearTarget(entry, modpack::kStatusNotUpdatable);
      entry.reason = std::string(modpack::kReasonCatalogError);
      continue;
    }
    std::vector<ModVersion> newer;
    for (const ModVersion& release : details->versions) {
      // Strictly newer, so the search cannot offer the installed version or a downgrade. With
      // 1.1.0 installed, 1.0.0 and 1.1.0 are dropped and 1.2.0 is kept.
      if (modpack::CompareVersions(release.version, entry.installed_version) >
          0) {
        newer.push_back(release);
      }
    }
    std::optional<ModVersion> fitting =
        BestSatisfyingVersion(newer, "*", {game_version},
                              /*ignore_game_versions=*/false);
    // Newer releases may exist, but none fits, so under this policy there is nothing to offer.
    if (!fitting) {
      ClearTarget(entry, modpack::kStatusUpToDate);
      continue;
    }
    // All fields describing the target are replaced together, or the entry would show one
    // release's changelog or flags beside another's version.
    entry.target_version_id = fitting->id;
    entry.target_version = fitting->version;
    entry.changelog = fitting->changelog;
    entry.compatible = true;
    const std::string_view type = base::TrimSpace(fitting->release_type);
    // A blank type counts as stable, as does "Stable" in any case; "beta" sets the flag.
    entry.prerelease = !type.empty() && !base::EqualFold(type, "stable");
  }
  Recount(report);
}

base::Result<modpack::Report> CatalogService::CheckInstanceModUpdates(
    const base::Context& ctx, std::string_view instance_id) {
  KST_ASSIGN(InstanceRef instance,
             p_.repository->GetInstance(ctx, instance_id));
  std::string game_version;
  // A failed lookup is tolerated here and leaves the game version empty, since a check changes
  // nothing. ApplyInstanceModTargets stops on the same failure.
  if (base::Result<versions::GameVersion> version =
          p_.versions->Get(ctx, instance.game_version_id)) {
    game_version = GameVersionText(*version);
  }
  KST_ASSIGN(std::vector<InstalledMod> records,
             p_.lister->ListMods(ctx, instance.id));
  modpack::Build build{.game_version = game_version};
  for (const InstalledMod& record : records) {
    modpack::ModInstall& install = build.mods.emplace_back();
    install.name = record.name;
    install.version = record.version;
    install.file_name = record.file_name;
    install.enabled = record.enabled;
    if (std::optional<ModDbRelease> source = ParseModDbSource(record.source)) {
      install.mod_id = source->mod_id;
      // Set just for records with a catalog source; others go into the analysis without a mod id.
      install.managed = true;
    }
    // An unreadable archive does not stop the check; the mod is analysed without dependencies. The
    // required versions are not passed on, just the dependency names.
    if (base::Result<ModArchiveInfo> info =
            ReadModArchiveInfo(record.file_path)) {
      for (const auto& [dependency, requirement] : info->dependencies) {
        install.dependencies.push_back(dependency);
      }
    }
  }
  ModpackCatalogAdapter catalog(p_.catalog);
  KST_ASSIGN(modpack::Report report, modpack::Analyze(ctx, build, catalog));
  // Has to come before the log line, which reads the update count that this call recalculates.
  ApplyUpdatePolicies(ctx, report, records, game_version);
  base::log::Info("mod updates checked",
                  {{"instance", instance.name},
                   {"updates", report.summary.updates_available}});
  return report;
}

base::Result<std::vector<ModVersion>>
CatalogService::GetInstanceModUpgradeVersions(const base::Context& ctx,
                                              std::string_view instance_id,
                                              std::string_view mod_id) {
  KST_ASSIGN(std::vector<InstalledMod> records,
             p_.lister->ListMods(ctx, instance_id));
  const std::string key = NormalizeUpdateId(mod_id);
  std::map<std::string, CatalogMod> mods = CatalogModsOf(records);
  auto it = mods.find(key);
  // A mod that is not installed from the catalog gives an empty list, not an error, and costs no
  // catalog request.
  if (it == mods.end()) return std::vector<ModVersion>{};
  KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, key));
  const std::string installed = HighestInstalledVersion(it->second.records);
  std::vector<ModVersion> out;
  for (const ModVersion& release : details.versions) {
    // Neither policy nor game version filters this list, so it can contain releases that
    // PendingModChanges would later skip.
    if (IsUpgrade(installed, release)) out.push_back(release);
  }
  return out;
}

// Reduces the requested targets to the changes that are still due, without changing the instance.
// Blank, repeated, unknown, pinned and already installed targets are dropped silently, while a
// release missing from the catalog fails the whole call. The caller runs it once for all targets
// and again for each change.
base::Result<CatalogService::PendingChanges> CatalogService::PendingModChanges(
    const base::Context& ctx, const std::vector<InstalledMod>& records,
    const std::vector<ModUpdateTarget>& targets,
    const std::string& game_version, bool upgrade_only) {
  const std::map<std::string, CatalogMod> mods = CatalogModsOf(records);
  PendingChanges out;
  std::set<std::pair<std::string, std::string>> seen;
  // A set, so two targets for the same pinned mod raise the count by one.
  std::set<std::string> skipped_pinned;
  for (const ModUpdateTarget& target : targets) {
    const std::string key = NormalizeUpdateId(target.mod_id);
    const std::string release_key = NormalizeUpdateId(target.version_id);
    auto it = mods.find(key);
    // A pinned mod asked for a release it lacks counts once, also when the
    // release is blank.
    if (it != mods.end() && it->second.policy == kUpdatePinned &&
        !InstalledRelease(it->second, release_key)) {
      skipped_pinned.insert(key);
    }
    if (key.empty() || release_key.empty()) continue;
    // Compared after normalizing: " Foo " with "10" and "foo" with "10" are one request. Two
    // different releases of one mod both pass.
    if (!seen.emplace(key, release_key).second) continue;
    if (it == mods.end() || it->second.policy == kUpdatePinned) continue;
    const CatalogMod& mod = it->second;
    // Checked before the catalog is asked, so a release that is in place needs no request and
    // cannot fail on a lookup.
    if (InstalledRelease(mod, release_key)) continue;
    KST_ASSIGN(ModDetails details, p_.catalog->Get(ctx, key));
    const ModVersion* release = FindUpdateVersion(details, release_key);
    if (release == nullptr) {
      return base::Fail(
          errs::New(errs::kModVersionNotFound, "Mod version not found"));
    }
    // Measured against the highest installed copy: with 1.0.0 and 1.2.0 both present, a target of
    // 1.1.0 is skipped.
    if (upgrade_only &&
        !IsUpgrade(HighestInstalledVersion(mod.records), *release)) {
      continue;
    }
    // This policy holds even when the caller allows incompatible releases, and such a skip is not
    // counted in `skipped_by_policy`, which covers pinned mods.
    if (mod.policy == kUpdateCompatibleOnly &&
        !ModSupportsVersion(release->game_versions, game_version)) {
      continue;
    }
    // Carries the catalog's own spelling of the release id, not the normalized key used for
    // matching.
    out.changes.push_back({key, release->id});
  }
  out.skipped_by_policy = static_cast<int>(skipped_pinned.size());
  return out;
}

Partial<ModUpdateResult> CatalogService::UpdateInstanceMods(
    const base::Context& ctx, std::string_view instance_id,
    const std::vector<ModUpdateTarget>& targets, bool allow_incompatible) {
  return ApplyInstanceModTargets(ctx, instance_id, targets, allow_incompatible,
                                 /*upgrade_only=*/true);
}

Partial<ModUpdateResult> CatalogService::ChangeInstanceModVersion(
    const base::Context& ctx, std::string_view instance_id,
    const ModUpdateTarget& target, bool allow_incompatible) {
  // Without the upgrade limit an older release can be chosen too; pinned and compatible-only
  // policies still apply.
  return ApplyInstanceModTargets(ctx, instance_id, {target}, allow_incompatible,
                                 /*upgrade_only=*/false);
}

Partial<ModUpdateResult> CatalogService::ApplyInstanceModTargets(
    const base::Context& ctx, std::string_view instance_id,
    const std::vector<ModUpdateTarget>& targets, bool allow_incompatible,
    bool upgrade_only) {
  Partial<ModUpdateResult> out;
  // Returns what was reached so far together with the error, so after a failure in the third
  // change `updated` still counts the first two if they were installed.
  auto stop = [&](base::Error err) {
    out.error = std::move(err);
    return std::move(out);
  };
  // Entered before anything else, even for an empty target list, and kept in a local so that it
  // lasts until the method returns.
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  if (!admission) return stop(admission.error());
  if (targets.empty()) return out;
  base::Result<InstanceRef> instance =
      p_.repository->GetInstance(ctx, instance_id);
  if (!instance) return stop(instance.error());
  base::Result<versions::GameVersion> version =
      p_.versions->Get(ctx, instance->game_version_id);
  // Unlike in the check, an unknown game version ends the run, because compatibility has to be
  // judged before mods are replaced.
  if (!version) return stop(version.error());
  const std::string game_version = GameVersionText(*version);
  base::Result<mutations::InstanceReservations::ReleaseFunc> unlock =
      p_.lock->Lock(instance->id, kInstanceMutationLabel);
  if (!unlock) return stop(unlock.error());
  // Gives the reservation back on every return below. It is declared after `admission`, so it is
  // released first.
  base::ScopeExit reservation(std::move(*unlock));

  // Listed once the instance is reserved, so the plan rests on what is installed now and not on a
  // state from before the wait.
  base::Result<std::vector<InstalledMod>> records =
      p_.lister->ListMods(ctx, instance->id);
  if (!records) return stop(records.error());
  // This first pass fixes the order of work, the pinned count and the number given to the
  // snapshot. A release missing from the catalog is noticed here, before anything is changed.
  base::Result<PendingChanges> pending =
      PendingModChanges(ctx, *records, targets, game_version, upgrade_only);
  if (!pending) return stop(pending.error());
  ModUpdateResult& result = out.value;
  result.skipped_by_policy = pending->skipped_by_policy;
  bool snapshot_taken = false;
  for (const ModUpdateTarget& change : pending->changes) {
    // Listed again, so that what an earlier change of this run brought or
    // replaced counts.
    base::Result<std::vector<InstalledMod>> now =
        p_.lister->ListMods(ctx, instance->id);
    if (!now) return stop(now.error());
    base::Result<PendingChanges> still =
        PendingModChanges(ctx, *now, {change}, game_version, upgrade_only);
    if (!still) return stop(still.error());
    // If installing one mod already brought the release wanted next, the second pass finds it
    // installed and returns no change, so it is not downloaded again.
    if (still->changes.empty()) continue;
    // Taken just before the first change that is really due, so a run with nothing to do leaves no
    // snapshot. If it fails, the run stops with the mods untouched.
    if (!snapshot_taken && p_.snapshotter != nullptr) {
      if (base::Status snapped = p_.snapshotter->Create(
              ctx, instance->id, kBeforeModUpdate,
              {{"affectedMods", std::to_string(pending->changes.size())}});
          !snapped) {
        return stop(snapped.error());
      }
    }
    // Once a change has been applied, a further snapshot would no longer show the state before the
    // run.
    snapshot_taken = true;
    const ModUpdateTarget& recomputed = still->changes.front();
    ModTaskOutcome installed = DownloadCatalogModHolding(
        ctx, {instance->id},
        DownloadModRequest{.mod_id = recomputed.mod_id,
                           .version_id = recomputed.version_id,
                           .instance_ids = {instance->id},
                           .allow_incompatible = allow_incompatible});
    // The first failed change ends the run; later ones are not tried, and earlier ones stay in
    // place.
    if (installed.error) return stop(installed.error);
    const std::vector<ModInstallationResult>& installations =
        installed.value.installations;
    // The request names one instance, so the first entry is the one that matters. A download that
    // did not end in an installation is not counted.
    if (!installations.empty() && installations.front().installed) {
      ++result.updated;
    }
  }
  base::log::Info("instance mods updated",
                  {{"instance", instance->name}, {"updated", result.updated}});
  return out;
}

}  // namespace kestrune::mods
