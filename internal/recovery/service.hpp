// The recovery service: remembers per instance the configuration (game
// version name and installed mods, and a snapshot holding exactly that)
// with which the game last started and kept running, and after a launch
// that failed early tells the interface what changed since and which
// snapshot brings the good configuration back.
//
// Recording and clearing pass through the mutation gate; suggestions and
// status reads do not (the running game already holds it while its exit is
// handled). The service keeps no state of its own; every method may be
// called from any thread, and concurrent records of one instance leave the
// last write.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "internal/events/publisher.hpp"
#include "internal/instances/instance.hpp"
#include "internal/launching/ports.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/recovery/last_known_good.hpp"
#include "internal/recovery/ports.hpp"
#include "internal/recovery/repository.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::recovery {

inline constexpr std::string_view kEventLastKnownGoodUpdated =
    "last-known-good:updated";
inline constexpr std::string_view kEventRecoverySuggestion =
    "game:recovery-suggestion";

struct ModChange {
  std::string name;
  std::string from;  // the recorded version; empty for an added mod
  std::string to;    // the current version; empty for a removed mod
  friend bool operator==(const ModChange&, const ModChange&) = default;
};

struct ConfigurationChanges {
  std::string game_version_from;  // set only when the version changed
  std::string game_version_to;
  std::vector<ModChange> updated;
  std::vector<ModChange> added;
  std::vector<ModChange> removed;

  int Count() const;
  bool Empty() const { return Count() == 0; }
};

struct RecoverySuggestion {
  std::string instance_id;
  base::Time recorded_at{};
  std::string snapshot_id;
  bool snapshot_exists = false;
  ConfigurationChanges changes;
  std::string state_signature;
};

struct LastKnownGoodStatus {
  base::Time recorded_at{};
  std::string game_version;
  int mod_count = 0;
  std::string snapshot_id;
  bool snapshot_exists = false;
  bool matches_current = false;
  ConfigurationChanges changes;
};

// {"gameVersionFrom"?, "gameVersionTo"?, "updated", "added", "removed"};
// the lists never null, empty versions left out.
base::json::Json ChangesToJson(const ConfigurationChanges& changes);
base::json::Json SuggestionToJson(const RecoverySuggestion& suggestion);

// The same key as snapshots::ModKey for an installed-mod record.
std::string InstalledModKey(const snapshots::InstalledMod& mod);

// The bytes the signature of a configuration is the digest of: the version
// name, then for each "<ModKey>::<Version>" in ascending byte order a zero
// byte and that text.
std::string ConfigurationSignatureInput(
    const std::vector<snapshots::Mod>& entries, std::string_view version_name);

// The launch coordinator reports established and failed launches to it.
class Service final : public launching::LaunchRecovery {
 public:
  struct Ports {
    Repository* repository = nullptr;
    snapshots::SnapshotReader* snapshots = nullptr;
    snapshots::ModConfiguration* mod_configuration = nullptr;
    InstanceReader* instances = nullptr;
    mutations::MutationGate* gate = nullptr;
    events::Publisher* publisher = nullptr;
    Clock now;
    Sha256Func sha256;
  };

  explicit Service(Ports ports) : p_(std::move(ports)) {}

  // Records the instance's current configuration; failures are logged.
  void RecordLastKnownGood(const base::Context& ctx,
                           const instances::Instance& instance) override;
  // Compares the current configuration with the record and publishes a
  // suggestion when they differ; logs otherwise. Background context.
  void HandleFailedLaunch(const instances::Instance& instance) override;
  // The recorded snapshot when it is still restorable, else the newest
  // snapshot that holds the recorded configuration; found is false
  // without either.
  std::pair<std::string, bool> ResolveRecoverySnapshot(
      const base::Context& ctx, std::string_view instance_id,
      const LastKnownGood& record);
  // Drops a deleted snapshot from the record; failures are logged.
  void ClearSnapshotReference(const base::Context& ctx,
                              std::string_view instance_id,
                              std::string_view snapshot_id);
  // The record's snapshot, or empty without a readable record.
  std::string ProtectedSnapshotID(const base::Context& ctx,
                                  std::string_view instance_id);
  // INSTANCE_NOT_FOUND for an unknown instance; the zero status without a
  // record.
  base::Result<LastKnownGoodStatus> Status(const base::Context& ctx,
                                           std::string_view instance_id);

 private:
  struct Current {
    std::string version_name;
    std::vector<snapshots::Mod> entries;
    std::map<std::string, std::string> names;  // installed key → name
  };
  base::Result<Current> CurrentConfiguration(
      const base::Context& ctx, const instances::Instance& instance);
  base::Result<std::string> FindMatchingSnapshot(
      const base::Context& ctx, std::string_view instance_id,
      std::string_view version, const std::vector<snapshots::Mod>& entries);

  Ports p_;
};

// The changes from the record to the current configuration, each list by
// name without regard to letter case.
ConfigurationChanges CompareConfigurations(
    const std::vector<snapshots::Mod>& current,
    const std::map<std::string, std::string>& names,
    std::string_view current_version, const LastKnownGood& record);

}  // namespace kestrune::recovery
