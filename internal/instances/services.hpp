// The instance services: listing, creating, changing, pinning, deleting and
// cloning instance records together with their folders. Each is a record
// of ports built once by the composition root; the ports must outlive it.
// They hold no state and no lock of their own and may be called from
// several threads at once; every change runs inside the mutation gate.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "internal/instances/directories.hpp"
#include "internal/instances/instance.hpp"
#include "internal/instances/ports.hpp"
#include "internal/instances/repository.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/operations/manager.hpp"
#include "internal/snapshots/safety/safety_snapshotter.hpp"
#include "internal/versions/reader.hpp"

namespace kestrune::instances {

inline constexpr std::string_view kEventCreated = "instance:created";
inline constexpr std::string_view kEventUpdated = "instance:updated";
inline constexpr std::string_view kEventDeleted = "instance:deleted";
inline constexpr std::string_view kMutationLabel = "instance-mutation";
inline constexpr size_t kMaxNameLength = 80;  // code points
// Every instance list carries the descriptions whole.
inline constexpr size_t kMaxDescriptionLength = 2000;  // code points
// The operation a clone records while it copies.
inline constexpr std::string_view kCloneOperationType = "instance_clone";
inline constexpr std::string_view kCloneTitleKey = "operation_cloning_instance";

// The record keyed by its field names ("ID" … "UpdatedAt"), times in UTC
// RFC 3339, absent optional values null.
base::json::Json ToJson(const Instance& instance);

// Trimmed; VALIDATION_ERROR when empty, longer than kMaxNameLength or
// holding control or text-direction characters (base::HasHiddenControls).
base::Result<std::string> CleanName(std::string_view name);
// VALIDATION_ERROR when longer than kMaxDescriptionLength.
base::Status CheckDescription(std::string_view description);
// "" becomes "vanilla"; "vanilla" and "optimum" stay; anything else is
// VALIDATION_ERROR "Game client must be Vanilla or Optimum".
base::Result<GameClient> NormalizeGameClient(std::string_view client);
// The base name for the interface language (trimmed, letter case ignored).
std::string LocalizedInstanceName(std::string_view language);

class QueryService {
 public:
  explicit QueryService(QueryRepository* repository)
      : repository_(repository) {}
  base::Result<std::vector<Instance>> List(const base::Context& ctx) {
    return repository_->ListInstances(ctx);
  }
  base::Result<Instance> Get(const base::Context& ctx, std::string_view id) {
    return repository_->GetInstance(ctx, id);
  }

 private:
  QueryRepository* repository_;
};

struct CreateInput {
  std::string name;
  std::string description;
  std::string game_version_id;
  GameClient game_client;
  std::string directory;  // empty: instances/<id> in the data folder
  std::optional<std::string> default_account_id;
  std::vector<std::string> launch_arguments;
  std::map<std::string, std::string> environment_variables;
  // The record is saved as kStatusImporting before the prepare step, so a
  // crash while the folder fills leaves a record that start-up repairs. A
  // prepare step that succeeds makes it ready; without one it stays
  // importing until the caller saves it ready.
  bool importing = false;
};

// Fills the allocated folder before the record is saved; runs under the
// storage lock, so it must never start another creation.
using PrepareFunc =
    std::function<base::Status(const base::Context&, const std::string&)>;

class CreateService {
 public:
  struct Ports {
    CreateRepository* repository = nullptr;
    versions::VersionReader* versions = nullptr;
    AccountReader* accounts = nullptr;  // may be null
    LanguageFunc language;
    mutations::MutationGate* gate = nullptr;
    DirectoryStorage* directories = nullptr;
    events::Publisher* events = nullptr;  // may be null
    std::string data_root;
    Clock now;
    IdGenerator new_id;
  };
  explicit CreateService(Ports ports) : p_(std::move(ports)) {}

  base::Result<Instance> Create(const base::Context& ctx, CreateInput input) {
    return CreatePrepared(ctx, std::move(input), nullptr);
  }
  // Validates, allocates the folder, runs `prepare` (when given), saves the
  // record, commits the folder and publishes kEventCreated. Any failure
  // after the allocation rolls it back: no record stays, a created folder
  // goes with everything in it, an adopted one keeps its earlier contents.
  base::Result<Instance> CreatePrepared(const base::Context& ctx,
                                        CreateInput input,
                                        const PrepareFunc& prepare);

 private:
  base::Result<std::string> DefaultName(const base::Context& ctx);
  Ports p_;
};

class UpdateService {
 public:
  struct Ports {
    UpdateRepository* repository = nullptr;
    versions::VersionReader* versions = nullptr;
    mutations::MutationGate* gate = nullptr;
    mutations::InstanceReservations* lock = nullptr;  // may be null: no version changes
    snapshots::SafetySnapshotter* snapshotter = nullptr;  // may be null
    ClientSettingsClearer clear_client_settings;  // may be empty
    CoverStorage* covers = nullptr;       // may be null: no cover changes
    events::Publisher* events = nullptr;  // may be null
    Clock now;
  };
  explicit UpdateService(Ports ports) : p_(std::move(ports)) {}

  // Replaces the changeable fields; the stored Directory, Status, IsPinned,
  // LastPlayedAt and CreatedAt win over the record passed in. A change of
  // the game version holds the instance's lock (and takes a safety
  // snapshot when one is wired); a change of the default account strips the
  // session keys from the stored folder's client settings first.
  base::Result<Instance> Update(const base::Context& ctx, Instance instance);
  // nullopt: Update alone; "": the cover is removed; a path: the picture is
  // copied into the stored record's folder. The old cover (the stored one)
  // is removed after a successful save, and only from inside the folder.
  base::Result<Instance> UpdateWithCover(
      const base::Context& ctx, Instance instance,
      const std::optional<std::string>& cover_source);
  base::Result<Instance> SetPinned(const base::Context& ctx,
                                   std::string_view id, bool pinned);

 private:
  Ports p_;
};

class DeleteService {
 public:
  struct Ports {
    DeleteRepository* repository = nullptr;
    mutations::MutationGate* gate = nullptr;
    mutations::InstanceReservations* lock = nullptr;
    DirectoryRemovalStager stage_directory;
    ClientSettingsClearer clear_client_settings;
    RecoveryCleaner clean_recovery;
    events::Publisher* events = nullptr;
  };
  explicit DeleteService(Ports ports) : p_(std::move(ports)) {}

  // Deletes the record; with `delete_files` its folder goes too (moved
  // aside first and put back when the record cannot be deleted), else the
  // folder stays with the session keys stripped from its client settings.
  // Publishes kEventDeleted {"id"}.
  base::Status Delete(const base::Context& ctx, std::string_view id,
                      bool delete_files);

 private:
  Ports p_;
};

using InstanceCreator =
    std::function<base::Result<Instance>(const base::Context&, CreateInput)>;

class CloneService {
 public:
  struct Ports {
    CloneRepository* repository = nullptr;
    CloneModRepository* mods = nullptr;
    InstanceCreator creator;
    mutations::MutationGate* gate = nullptr;
    mutations::InstanceReservations* lock = nullptr;
    CloneStorage* storage = nullptr;
    DirectoryRemover remove_directory;
    operations::Manager* operations = nullptr;  // may be null: no record
    Clock now;
    IdGenerator new_id;
  };
  explicit CloneService(Ports ports) : p_(std::move(ports)) {}

  // A new instance with the source's settings (no environment variables),
  // a copy of its folder and of its mod records, and its cover when that
  // was copied along. The clone stays kStatusImporting while it copies,
  // under an operation record of kCloneOperationType. A failure after the
  // creation removes the new folder and record again.
  base::Result<Instance> Clone(const base::Context& ctx,
                               std::string_view source_id,
                               std::string_view name);

 private:
  base::Status ReplicateMods(const base::Context& ctx, const Instance& source,
                             const Instance& clone);
  base::Result<Instance> Fill(const base::Context& ctx, const Instance& source,
                              Instance clone);
  void CleanUp(const Instance& clone);
  Ports p_;
};

}  // namespace kestrune::instances
