/*
 * Keeps one last known good configuration per instance and measures the present one against it.
 * RecordLastKnownGood stores the game version and the mods, with the id of a snapshot that
 * restores them if one matches. HandleFailedLaunch and Status read that record, gather the current
 * configuration, compare the two by mod key and look for a snapshot to go back to. The methods
 * that write enter the mutation gate first and give up when it refuses them. Status returns its
 * errors to the caller, while the recording, failed-launch and clearing paths log theirs.
 */
#include "internal/recovery/service.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/snapshots/mod_entries.hpp"

namespace kestrune::recovery {

namespace json = base::json;
using snapshots::Mod;

namespace {

// Orders by name without regard to ASCII case, so "alpha" comes before "Beta", which plain byte
// order would reverse. The sort is stable: changes with equal names keep the key order in which
// the comparison found them.
void SortModChanges(std::vector<ModChange>& changes) {
  std::stable_sort(changes.begin(), changes.end(),
                   [](const ModChange& a, const ModChange& b) {
                     return base::ToLowerAscii(a.name) <
                            base::ToLowerAscii(b.name);
                   });
}

// An added mod has no "from" and a removed one no "to". An updated mod with an empty old version
// lacks "from" as well, so the list a change stands in tells its kind, not its fields.
json::Json ChangeToJson(const ModChange& change) {
  json::Json out = json::Json::object();
  out["name"] = change.name;
  if (!change.from.empty()) out["from"] = change.from;
  if (!change.to.empty()) out["to"] = change.to;
  return out;
}

json::Json ListToJson(const std::vector<ModChange>& changes) {
  json::Json out = json::Json::array();
  for (const ModChange& change : changes) out.push_back(ChangeToJson(change));
  return out;
}

// Prefers the name of the installed mod; a missing or blank one falls back to the name derived
// from the manifest entry.
std::string ConfigurationModName(
    const std::string& key, const std::map<std::string, std::string>& names,
    const Mod& entry) {
  auto it = names.find(key);
  if (it != names.end() && !base::TrimSpace(it->second).empty()) {
    return it->second;
  }
  return snapshots::ModDisplayName(entry);
}

}  // namespace

// A changed game version counts as one change beside the mods when the earlier version is known:
// two updated mods, one added mod and a new game version make 4.
int ConfigurationChanges::Count() const {
  int count = static_cast<int>(updated.size() + added.size() + removed.size());
  if (!game_version_from.empty() && game_version_from != game_version_to) {
    ++count;
  }
  return count;
}

json::Json ChangesToJson(const ConfigurationChanges& changes) {
  json::Json out = json::Json::object();
  if (!changes.game_version_from.empty()) {
    out["gameVersionFrom"] = changes.game_version_from;
  }
  if (!changes.game_version_to.empty()) {
    out["gameVersionTo"] = changes.game_version_to;
  }
  // The three lists are written even when empty, as empty arrays, unlike the version fields above.
  out["updated"] = ListToJson(changes.updated);
  out["added"] = ListToJson(changes.added);
  out["removed"] = ListToJson(changes.removed);
  return out;
}

json::Json SuggestionToJson(const RecoverySuggestion& suggestion) {
  json::Json out = json::Json::object();
  out["instanceId"] = suggestion.instance_id;
  out["recordedAt"] = base::FormatRFC3339Nano(suggestion.recorded_at);
  if (!suggestion.snapshot_id.empty()) {
    out["snapshotId"] = suggestion.snapshot_id;
  }
  // Written in either case, so a reader need not infer it from a left-out "snapshotId".
  out["snapshotExists"] = suggestion.snapshot_exists;
  out["changes"] = ChangesToJson(suggestion.changes);
  out["stateSignature"] = suggestion.state_signature;
  return out;
}

// Builds the key under which CurrentConfiguration files a mod's name. It has to agree with
// snapshots::ModKey, whose keys are used for the lookup; where the two differ, the change shows
// the manifest entry's display name instead. A source "moddb:12:34" gives "moddb:12", so the key
// stays the same when the last part changes.
std::string InstalledModKey(const snapshots::InstalledMod& mod) {
  std::vector<std::string_view> parts;
  std::string_view rest = mod.source;
  // Splits at each colon and keeps empty parts: "moddb::34" gives three parts, the middle one
  // empty. The parts are views into `mod.source` and own no text.
  for (size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
    parts.push_back(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  parts.push_back(rest);
  // Anything but exactly three parts with the last two filled is keyed as local, so "moddb:12" and
  // "moddb::34" both end up below.
  if (parts.size() == 3 && parts[0] == "moddb" && !parts[1].empty() &&
      !parts[2].empty()) {
    return "moddb:" + std::string(parts[1]);
  }
  std::string_view name = base::TrimSpace(mod.name);
  // A blank name would give such mods one common key, so the file name stands in for it.
  if (name.empty()) name = base::TrimSpace(mod.file_name);
  return "local:" + std::string(name);
}

// Builds the text that is hashed into the state signature. For version "1.20.4" and entries with
// keys b and a at versions 2.0 and 1.0 it is "1.20.4", a zero byte, "a::1.0", a zero byte,
// "b::2.0".
std::string ConfigurationSignatureInput(const std::vector<Mod>& entries,
                                        std::string_view version_name) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const Mod& entry : entries) {
    texts.push_back(snapshots::ModKey(entry) + "::" + entry.version);
  }
  // Sorting makes the signature independent of the order in which the mods were listed.
  std::sort(texts.begin(), texts.end());
  std::string out(version_name);
  for (const std::string& text : texts) {
    // The zero byte separates the entries. It is pushed as a char because appending the literal
    // "\0" would add nothing.
    out.push_back('\0');
    out += text;
  }
  return out;
}

ConfigurationChanges CompareConfigurations(
    const std::vector<Mod>& current,
    const std::map<std::string, std::string>& names,
    std::string_view current_version, const LastKnownGood& record) {
  ConfigurationChanges changes;
  if (record.game_version != current_version) {
    changes.game_version_from = record.game_version;
    changes.game_version_to = std::string(current_version);
  }
  std::map<std::string, Mod> recorded;
  for (const Mod& entry : record.mods)
    recorded[snapshots::ModKey(entry)] = entry;
  std::map<std::string, Mod> now;
  for (const Mod& entry : current) now[snapshots::ModKey(entry)] = entry;
  for (const auto& [key, entry] : now) {
    auto was = recorded.find(key);
    std::string name = ConfigurationModName(key, names, entry);
    if (was == recorded.end()) {
      changes.added.push_back({name, "", entry.version});
    } else if (was->second.version != entry.version) {
      changes.updated.push_back({name, was->second.version, entry.version});
    }
  }
  for (const auto& [key, entry] : recorded) {
    if (!now.contains(key)) {
      // `names` describes the installed mods, so a removed one is named from its recorded entry.
      changes.removed.push_back(
          {snapshots::ModDisplayName(entry), entry.version, ""});
    }
  }
  SortModChanges(changes.updated);
  SortModChanges(changes.added);
  SortModChanges(changes.removed);
  return changes;
}

void Service::RecordLastKnownGood(const base::Context& ctx,
                                  const instances::Instance& instance) {
  // The result stays in scope until the method returns, so the admission spans the reads as well
  // as the save.
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  if (!admission) {
    base::log::Warn(
        "could not record last known good state during data folder relocation",
        {{"instance", instance.name}});
    return;
  }
  base::Result<std::vector<snapshots::InstalledMod>> installed =
      p_.mod_configuration->ListInstalledMods(ctx, instance.id);
  if (!installed) {
    base::log::Warn(
        "could not read the installed mods for the last known good state",
        {{"instance", instance.name}, {"error", installed.error()}});
    return;
  }
  std::vector<Mod> entries = p_.mod_configuration->ModManifest(ctx, *installed);
  std::string version =
      p_.mod_configuration->GameVersionName(ctx, instance.game_version_id);
  // Must be read before the save below, which replaces it. It serves only the log messages, so a
  // failed read does not stop the recording.
  base::Result<LastKnownGood> previous =
      p_.repository->GetLastKnownGood(ctx, instance.id);

  LastKnownGood record;
  record.instance_id = instance.id;
  record.recorded_at = p_.now();
  record.game_version = version;
  record.mods = entries;
  // A failed search and one without a match both leave the id empty; the record is saved
  // regardless, as the versions and mods are useful without a snapshot.
  if (base::Result<std::string> snapshot =
          FindMatchingSnapshot(ctx, instance.id, version, entries)) {
    record.snapshot_id = *snapshot;
  }
  if (base::Status saved = p_.repository->SaveLastKnownGood(ctx, record);
      !saved) {
    base::log::Warn("could not persist the last known good state",
                    {{"instance", instance.name}, {"error", saved.error()}});
    return;
  }
  // Published after the save has succeeded, so listeners that read the record on this event find
  // the new one.
  p_.publisher->Publish(kEventLastKnownGoodUpdated,
                        json::Json{{"instanceId", instance.id}});
  base::log::Info(
      previous ? "last known good replaced" : "last known good recorded",
      {{"instance", instance.name},
       {"gameVersion", version},
       {"mods", entries.size()},
       {"snapshot", !record.snapshot_id.empty()}});
  // ProtectedSnapshotID reports just the id in the stored record, so replacing that id ends the
  // protection of the earlier snapshot.
  if (previous && !previous->snapshot_id.empty() &&
      previous->snapshot_id != record.snapshot_id) {
    base::log::Info(
        "previous last known good snapshot released from recovery protection",
        {{"instance", instance.name}, {"snapshot", previous->snapshot_id}});
  }
}

// Returns the first snapshot, in listing order, that holds exactly this version and mod set and
// can be restored. An empty string means that none matches; an error means that the snapshots
// could not be listed.
base::Result<std::string> Service::FindMatchingSnapshot(
    const base::Context& ctx, std::string_view instance_id,
    std::string_view version, const std::vector<Mod>& entries) {
  KST_ASSIGN(std::vector<snapshots::InstanceSnapshot> listed,
             p_.snapshots->List(ctx, instance_id));
  for (const snapshots::InstanceSnapshot& snapshot : listed) {
    base::Result<snapshots::Manifest> manifest =
        p_.snapshots->ReadManifest(ctx, instance_id, snapshot.id);
    // A snapshot whose manifest cannot be read is passed over, so one bad entry does not end the
    // search. Restorability comes last and is asked only for a snapshot that matches.
    if (manifest && manifest->instance_id == instance_id &&
        manifest->game_version == version &&
        snapshots::SameModSet(manifest->mods, entries) &&
        p_.snapshots->IsRestorable(ctx, instance_id, snapshot.id)) {
      return snapshot.id;
    }
  }
  return std::string();
}

base::Result<Service::Current> Service::CurrentConfiguration(
    const base::Context& ctx, const instances::Instance& instance) {
  KST_ASSIGN(std::vector<snapshots::InstalledMod> installed,
             p_.mod_configuration->ListInstalledMods(ctx, instance.id));
  Current current;
  current.entries = p_.mod_configuration->ModManifest(ctx, installed);
  for (const snapshots::InstalledMod& mod : installed) {
    // Names are kept apart from the entries and serve for display; the comparison itself goes by
    // key and version.
    current.names[InstalledModKey(mod)] = mod.name;
  }
  current.version_name =
      p_.mod_configuration->GameVersionName(ctx, instance.game_version_id);
  return current;
}

void Service::HandleFailedLaunch(const instances::Instance& instance) {
  // Uses a background context, so no caller can cancel the work.
  const base::Context ctx = base::Context::Background();
  base::Result<LastKnownGood> record =
      p_.repository->GetLastKnownGood(ctx, instance.id);
  if (!record) {
    base::log::Info("launch considered failed; no last known good state exists",
                    {{"instance", instance.name}});
    return;
  }
  base::Result<Current> current = CurrentConfiguration(ctx, instance);
  if (!current) {
    base::log::Warn(
        "could not compare the failed launch against the last known good "
        "state",
        {{"instance", instance.name}, {"error", current.error()}});
    return;
  }
  RecoverySuggestion suggestion;
  suggestion.changes = CompareConfigurations(current->entries, current->names,
                                             current->version_name, *record);
  // With an unchanged configuration there is nothing to go back to: no event is published, and the
  // search through the snapshots is spared.
  if (suggestion.changes.Empty()) {
    base::log::Info(
        "launch considered failed; configuration unchanged since the last "
        "known good state",
        {{"instance", instance.name}});
    return;
  }
  std::tie(suggestion.snapshot_id, suggestion.snapshot_exists) =
      ResolveRecoverySnapshot(ctx, instance.id, *record);
  suggestion.instance_id = instance.id;
  suggestion.recorded_at = record->recorded_at;
  // Signs the current configuration, not the recorded one, from the same entries and version that
  // were compared. The signature therefore names the state for which these changes hold.
  suggestion.state_signature = p_.sha256(
      ConfigurationSignatureInput(current->entries, current->version_name));
  // Published with or without a snapshot; in the latter case the listener gets the changes alone.
  p_.publisher->Publish(kEventRecoverySuggestion, SuggestionToJson(suggestion));
  if (suggestion.snapshot_exists) {
    base::log::Info("recovery candidate found",
                    {{"instance", instance.name},
                     {"changes", suggestion.changes.Count()},
                     {"snapshot", suggestion.snapshot_id}});
  } else {
    base::log::Info(
        "recovery snapshot unavailable; showing changes only",
        {{"instance", instance.name}, {"changes", suggestion.changes.Count()}});
  }
}

// Prefers the snapshot named in the record and otherwise searches for an equal one, which helps
// when the reference is empty or its snapshot can no longer be restored. The id is non-empty
// exactly when the flag is true; a failed search counts as no snapshot.
std::pair<std::string, bool> Service::ResolveRecoverySnapshot(
    const base::Context& ctx, std::string_view instance_id,
    const LastKnownGood& record) {
  if (!record.snapshot_id.empty() &&
      p_.snapshots->IsRestorable(ctx, instance_id, record.snapshot_id)) {
    return {record.snapshot_id, true};
  }
  base::Result<std::string> found =
      FindMatchingSnapshot(ctx, instance_id, record.game_version, record.mods);
  if (!found || found->empty()) return {"", false};
  return {*found, true};
}

// Takes a snapshot's id out of the record and keeps the rest, so the recorded version and mods can
// still be compared.
void Service::ClearSnapshotReference(const base::Context& ctx,
                                     std::string_view instance_id,
                                     std::string_view snapshot_id) {
  const std::string id(instance_id);
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  if (!admission) {
    base::log::Warn(
        "could not clear last known good snapshot during data folder "
        "relocation",
        {{"instanceId", id}});
    return;
  }
  base::Result<LastKnownGood> record =
      p_.repository->GetLastKnownGood(ctx, instance_id);
  // Another snapshot's id must stay untouched. The check for an empty argument matters because it
  // would equal the empty id of a record without a snapshot and cause a needless save.
  if (!record || snapshot_id.empty() || record->snapshot_id != snapshot_id) {
    return;
  }
  record->snapshot_id.clear();
  if (base::Status saved = p_.repository->SaveLastKnownGood(ctx, *record);
      !saved) {
    base::log::Warn("could not clear the last known good snapshot reference",
                    {{"instanceId", id},
                     {"snapshot", std::string(snapshot_id)},
                     {"error", saved.error()}});
    return;
  }
  base::log::Info("last known good snapshot reference cleared",
                  {{"instanceId", id}, {"snapshot", std::string(snapshot_id)}});
}

// Empty when there is no record, when it cannot be read, or when it names no snapshot; a caller
// cannot tell these apart.
std::string Service::ProtectedSnapshotID(const base::Context& ctx,
                                         std::string_view instance_id) {
  base::Result<LastKnownGood> record =
      p_.repository->GetLastKnownGood(ctx, instance_id);
  return record ? record->snapshot_id : std::string();
}

base::Result<LastKnownGoodStatus> Service::Status(
    const base::Context& ctx, std::string_view instance_id) {
  // Looks up the instance first, so an unknown one is an error rather than an empty status.
  KST_ASSIGN(instances::Instance instance,
             p_.instances->GetInstance(ctx, instance_id));
  base::Result<LastKnownGood> record =
      p_.repository->GetLastKnownGood(ctx, instance_id);
  if (!record) {
    // Having no record is a normal state and gives a default status; other read failures go back
    // to the caller.
    if (base::Is(record.error(), kErrLastKnownGoodNotFound)) {
      return LastKnownGoodStatus{};
    }
    return base::Fail(record.error());
  }
  KST_ASSIGN(Current current, CurrentConfiguration(ctx, instance));
  LastKnownGoodStatus status;
  status.changes = CompareConfigurations(current.entries, current.names,
                                         current.version_name, *record);
  // Resolved even when nothing has changed, unlike after a failed launch, so the status can name
  // the snapshot in both cases.
  std::tie(status.snapshot_id, status.snapshot_exists) =
      ResolveRecoverySnapshot(ctx, instance_id, *record);
  status.recorded_at = record->recorded_at;
  status.game_version = record->game_version;
  // Counts the mods of the record, not those installed now.
  status.mod_count = static_cast<int>(record->mods.size());
  status.matches_current = status.changes.Empty();
  return status;
}

}  // namespace kestrune::recovery
