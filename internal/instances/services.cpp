/*
 * Creates, updates, pins, deletes and clones instances over the storage ports, and turns records
 * into the JSON their events carry. A call that changes an instance enters the gate before it
 * reads the store, and keeps that admission until it returns. Steps with outside effects are
 * paired with an undo: a folder allocation with its rollback, a staged removal with its restore, a
 * new cover with its removal. A clone is created in the importing state, filled, and only then
 * marked ready. Instance events go out after the store has accepted the change.
 */
#include "internal/instances/services.hpp"

#include <chrono>
#include <set>
#include <utility>

#include "base/log.hpp"
#include "base/path.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "internal/envvars/envvars.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::instances {

namespace {

using base::json::Json;

constexpr std::string_view kVersionChangeReason = "before_game_version_change";
constexpr std::string_view kClientSettingsFile = "clientsettings.json";

base::Error Validation(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

base::Error DirectoryConflict() {
  return errs::New(errs::kInstanceDirectoryConflict,
                   "The directory is already used by another instance");
}

Json OptionalText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string SettingsPath(const std::string& directory) {
  return directory + "/" + std::string(kClientSettingsFile);
}

// Deletes the record of a creation that failed; the caller's cancellation
// must not keep it.
void ForgetRecord(InstanceDeleter& repository, const Instance& instance) {
  // Starts from a background context with its own ten-second limit: the caller's context may be
  // the very thing that ended the creation, and a stuck store must not block the failure path for
  // good. An error is only logged, because the caller is already returning the one that made the
  // creation fail.
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(),
                                                  std::chrono::seconds(10));
  if (base::Status deleted = repository.DeleteInstance(ctx, instance.id);
      !deleted) {
    base::log::Warn("could not delete the record of a failed instance",
                    {{"instance", instance.name}, {"error", deleted.error()}});
  }
  cancel();
}

}  // namespace

// Every key is present whatever the record holds: unset optional fields become null, and empty
// arguments or variables become an empty array or object.
Json ToJson(const Instance& instance) {
  Json env = Json::object();
  for (const auto& [name, value] : instance.environment_variables) {
    env[name] = value;
  }
  return Json{
      {"ID", instance.id},
      {"Name", instance.name},
      {"Description", instance.description},
      {"GameVersionID", instance.game_version_id},
      {"GameClient", instance.game_client},
      {"DefaultAccountID", OptionalText(instance.default_account_id)},
      {"Directory", instance.directory},
      {"CoverPath", OptionalText(instance.cover_path)},
      {"Status", instance.status},
      {"LaunchArguments", instance.launch_arguments.empty()
                              ? Json::array()
                              : Json(instance.launch_arguments)},
      {"EnvironmentVariables", env},
      {"IsPinned", instance.is_pinned},
      {"LastPlayedAt", instance.last_played_at ? Json(base::FormatRFC3339Nano(
                                                     *instance.last_played_at))
                                               : Json(nullptr)},
      {"CreatedAt", base::FormatRFC3339Nano(instance.created_at)},
      {"UpdatedAt", base::FormatRFC3339Nano(instance.updated_at)},
  };
}

// Returns the trimmed name, so callers must store the result and not their input. A name of
// exactly kMaxNameLength passes.
base::Result<std::string> CleanName(std::string_view name) {
  std::string trimmed(base::TrimSpace(name));
  if (trimmed.empty()) return base::Fail(Validation("Name cannot be empty"));
  // Measures characters, not bytes, so a Cyrillic name is not cut to half the length of a Latin
  // one. The repaired copy serves the count only.
  if (base::utf8::Count(base::ToValidUtf8(trimmed)) > kMaxNameLength) {
    return base::Fail(Validation("Name cannot exceed 80 characters"));
  }
  if (base::HasHiddenControls(trimmed)) {
    return base::Fail(
        Validation("Name cannot contain control characters, line breaks or "
                   "text-direction overrides"));
  }
  return trimmed;
}

// Counts the text as given; a caller that wants surrounding spaces ignored trims first, as
// CreatePrepared does.
base::Status CheckDescription(std::string_view description) {
  if (base::utf8::Count(description) > kMaxDescriptionLength) {
    return base::Fail(Validation("Description cannot exceed 2000 characters"));
  }
  return base::Ok();
}

base::Result<GameClient> NormalizeGameClient(std::string_view client) {
  std::optional<GameClient> resolved = ResolveGameClient(client);
  if (!resolved) {
    return base::Fail(Validation("Game client must be Vanilla or Optimum"));
  }
  return *resolved;
}

// The whole code must match after trimming and lower-casing: " DE " finds "de" and gives
// "Instanz", while "pt-BR" becomes "pt-br", is not in the table and falls back to "Instance".
std::string LocalizedInstanceName(std::string_view language) {
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"ru", "Сборка"},    {"be", "Зборка"},    {"kk", "Жинақ"},
      {"de", "Instanz"},   {"es", "Instancia"}, {"pl", "Instancja"},
      {"pt", "Instância"}, {"sv", "Instans"},
  };
  auto found = kNames.find(base::ToLower(base::TrimSpace(language)));
  return found == kNames.end() ? "Instance" : found->second;
}

// Picks the first free name by comparing trimmed, lower-case forms. With "instance" and
// "Instance-2" already present, the base "Instance" is taken, counter 2 is taken, and the result
// is "Instance-3". Without a language source the English word is used.
base::Result<std::string> CreateService::DefaultName(const base::Context& ctx) {
  std::string language;
  if (p_.language) {
    KST_ASSIGN(language, p_.language(ctx));
  }
  std::string base_name = LocalizedInstanceName(language);
  KST_ASSIGN(std::vector<Instance> existing, p_.repository->ListInstances(ctx));
  std::set<std::string> taken;
  for (const Instance& instance : existing) {
    taken.insert(base::ToLower(base::TrimSpace(instance.name)));
  }
  std::string candidate = base_name;
  // Counting starts at 2 because the bare name stands for the first one. The loop ends because the
  // set of taken names is finite.
  for (int counter = 2; taken.contains(base::ToLower(candidate)); ++counter) {
    candidate = base_name + "-" + std::to_string(counter);
  }
  return candidate;
}

// Validates all input before a folder is allocated, so a refused request leaves nothing behind.
// After that the folder comes first, the optional `prepare` step fills it, and the last save plus
// the commit make it permanent.
base::Result<Instance> CreateService::CreatePrepared(
    const base::Context& ctx, CreateInput input, const PrepareFunc& prepare) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  std::string name(base::TrimSpace(input.name));
  // A blank name asks for a generated one here, whereas CleanName would refuse it.
  if (name.empty()) {
    KST_ASSIGN(name, DefaultName(ctx));
  } else {
    KST_ASSIGN(name, CleanName(name));
  }
  base::log::Info("creating instance",
                  {{"name", name}, {"version", input.game_version_id}});
  // Only the lookup's success matters: an unknown version stops the creation.
  KST_TRY(p_.versions->Get(ctx, input.game_version_id));
  KST_TRY(CheckDescription(base::TrimSpace(input.description)));
  KST_ASSIGN(GameClient client, NormalizeGameClient(input.game_client));
  KST_ASSIGN(envvars::Variables environment,
             envvars::Clean(input.environment_variables));
  if (input.default_account_id) {
    // With no account reader the account can't be confirmed, so the answer is the same as for an
    // unknown one.
    if (p_.accounts == nullptr) {
      return base::Fail(errs::New(errs::kAccountNotFound, "Account not found"));
    }
    KST_TRY(p_.accounts->GetAccount(ctx, *input.default_account_id));
  }
  // The id comes first because the default folder is named after it: data root "/d" and id "x1"
  // give "/d/instances/x1". That places it directly in the instances folder, where the start-up
  // repair may remove it whole.
  std::string id = p_.new_id();
  std::string directory(base::TrimSpace(input.directory));
  if (directory.empty()) directory = p_.data_root + "/instances/" + id;
  // A relative folder would lie below whatever the working folder is.
  if (!directory.starts_with('/')) {
    return base::Fail(
        Validation("Instance directory must be an absolute path"));
  }
  KST_ASSIGN(directory, base::AbsolutePath(directory));
  // An early check that refuses a taken folder before anything is created on disk.
  KST_ASSIGN(bool used, p_.repository->IsDirectoryUsed(ctx, directory, ""));
  if (used) return base::Fail(DirectoryConflict());

  KST_ASSIGN(std::unique_ptr<DirectoryAllocation> allocation,
             p_.directories->Allocate(directory, id));
  // Every failure from here on rolls the allocation back.
  auto fail = [&](base::Error err) -> base::Result<Instance> {
    // After a clean rollback the caller gets the original error unchanged.
    base::Status rolled_back = allocation->Rollback();
    if (rolled_back) return base::Fail(std::move(err));
    base::log::Warn("could not roll back instance directory allocation",
                    {{"error", rolled_back.error()}});
    // The rollback error takes the place of the cancellation here, so that a folder left behind is
    // not passed off as an ordinary cancel.
    if (base::IsCancellation(err)) {
      return base::Fail(
          base::Wrap(rolled_back.error(),
                     "could not fully clean up cancelled instance creation"));
    }
    return base::Fail(base::Join(
        {std::move(err),
         base::Wrap(rolled_back.error(), "roll back instance directory")}));
  };

  // The allocation decides the final path, so the folder is looked up again under that path and
  // from here on only that path is used.
  directory = allocation->Directory();
  // Holds the answer of IsDirectoryUsed: true means another instance has the folder, and the
  // creation fails with a conflict.
  base::Result<bool> still_free =
      p_.repository->IsDirectoryUsed(ctx, directory, "");
  if (!still_free) return fail(still_free.error());
  if (*still_free) return fail(DirectoryConflict());

  Instance instance;
  instance.id = id;
  instance.name = name;
  instance.description = std::string(base::TrimSpace(input.description));
  instance.game_version_id = input.game_version_id;
  instance.game_client = client;
  instance.default_account_id = input.default_account_id;
  instance.directory = directory;
  instance.status = std::string(kStatusReady);
  instance.launch_arguments = std::move(input.launch_arguments);
  instance.environment_variables = std::move(environment);
  // One clock reading for both, so a new instance has equal creation and update times.
  instance.created_at = instance.updated_at = p_.now();
  if (input.importing) {
    instance.status = std::string(kStatusImporting);
    // Saved before any filling starts, so that a crash during it leaves a record for the repair to
    // find. A failure goes through the plain `fail`, as no record has been stored yet.
    if (base::Status saved = p_.repository->SaveInstance(ctx, instance);
        !saved) {
      return fail(saved.error());
    }
  }
  // From the record's first save on, a failure removes it after the
  // folder: a kill in between leaves a record that start-up repairs.
  auto fail_saved = [&](base::Error err) -> base::Result<Instance> {
    base::Result<Instance> failed = fail(std::move(err));
    // Without `importing` the only save is the last one, so when that fails there is no earlier
    // record to delete.
    if (input.importing) ForgetRecord(*p_.repository, instance);
    return failed;
  };
  if (prepare) {
    if (base::Status prepared = prepare(ctx, directory); !prepared) {
      return fail_saved(prepared.error());
    }
    // Catches a cancellation that arrived while `prepare` was finishing successfully.
    if (base::Error err = ctx.Err()) return fail_saved(err);
  }
  // Three cases: a plain creation is saved here for the first time, an import with `prepare` is
  // saved a second time to turn it ready, and an import without `prepare` skips this and returns
  // still importing, for its caller to fill and finish.
  if (!input.importing || prepare) {
    instance.status = std::string(kStatusReady);
    if (base::Status saved = p_.repository->SaveInstance(ctx, instance);
        !saved) {
      return fail_saved(saved.error());
    }
  }
  // Has to follow the last step that can fail, because `fail` relies on being able to roll the
  // allocation back.
  allocation->Commit();
  if (p_.events != nullptr) p_.events->Publish(kEventCreated, ToJson(instance));
  return instance;
}

// Takes the editable fields from the record passed in and everything else from the stored one. A
// version change additionally needs the instance lock and, when a snapshotter is present, a
// snapshot taken first.
base::Result<Instance> UpdateService::Update(const base::Context& ctx,
                                             Instance instance) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(Instance stored, p_.repository->GetInstance(ctx, instance.id));
  KST_TRY(RefuseWhileImporting(stored));
  KST_ASSIGN(std::string name, CleanName(instance.name));
  // A longer description stored before the bound stays editable.
  if (instance.description != stored.description) {
    KST_TRY(CheckDescription(instance.description));
  }
  KST_ASSIGN(versions::GameVersion version,
             p_.versions->Get(ctx, instance.game_version_id));
  KST_ASSIGN(GameClient client, NormalizeGameClient(instance.game_client));
  KST_ASSIGN(envvars::Variables environment,
             envvars::Clean(instance.environment_variables));

  // Filled only for a version change; renaming or other edits do not need the lock service at all.
  mutations::InstanceReservations::ReleaseFunc release;
  if (instance.game_version_id != stored.game_version_id) {
    if (p_.lock == nullptr) {
      return base::Fail(Validation("Instance version changes are unavailable"));
    }
    KST_ASSIGN(release, p_.lock->Lock(stored.id, kMutationLabel));
    if (!release) {
      return base::Fail(
          Validation("Instance version change lock is unavailable"));
    }
  }
  // Keeps the lock until the function returns, so it covers the snapshot as well as the save.
  base::ScopeExit held(std::move(release));
  // The snapshot precedes the save, and its failure ends the update with the old version still
  // recorded.
  if (instance.game_version_id != stored.game_version_id &&
      p_.snapshotter != nullptr) {
    // Falls back to the id when the version can't be found or has a blank name, so an old version
    // that is gone does not block moving away from it.
    auto side = [&](const std::string& id) {
      base::Result<versions::GameVersion> found = p_.versions->Get(ctx, id);
      if (found && !base::TrimSpace(found->name).empty()) return found->name;
      return id;
    };
    KST_TRY(p_.snapshotter->Create(
        ctx, stored.id, kVersionChangeReason,
        {{"fromGameVersion", side(stored.game_version_id)},
         {"toGameVersion", base::TrimSpace(version.name).empty()
                               ? instance.game_version_id
                               : version.name}}));
  }

  // Copying the stored record keeps its directory, status, creation time and pin state, whatever
  // the caller put in those fields.
  Instance record = stored;
  record.name = name;
  record.description = instance.description;
  record.game_version_id = instance.game_version_id;
  record.game_client = client;
  record.default_account_id = instance.default_account_id;
  record.cover_path = instance.cover_path;
  record.launch_arguments = instance.launch_arguments;
  record.environment_variables = std::move(environment);
  record.updated_at = p_.now();
  // Runs before the save, so if clearing fails the record still names the old account.
  if (record.default_account_id != stored.default_account_id &&
      p_.clear_client_settings) {
    KST_TRY(p_.clear_client_settings(SettingsPath(stored.directory)));
  }
  KST_TRY(p_.repository->SaveInstance(ctx, record));
  if (p_.events != nullptr) p_.events->Publish(kEventUpdated, ToJson(record));
  return record;
}

// Three cases: no `cover_source` is a plain update, an empty one removes the cover, and any other
// value is imported as the new cover. The file work surrounds Update so that the record does not
// name a cover that has been deleted.
base::Result<Instance> UpdateService::UpdateWithCover(
    const base::Context& ctx, Instance instance,
    const std::optional<std::string>& cover_source) {
  if (!cover_source) return Update(ctx, std::move(instance));
  if (p_.covers == nullptr) {
    return base::Fail(Validation("Instance covers are unavailable"));
  }
  // Update enters the same gate again while this admission is held, so the gate has to allow
  // nested entries.
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  // The stored record decides where a new cover goes and which old one
  // may be removed, whatever the record passed in names.
  KST_ASSIGN(Instance stored, p_.repository->GetInstance(ctx, instance.id));
  KST_TRY(RefuseWhileImporting(stored));
  std::optional<std::string> fresh;
  if (!cover_source->empty()) {
    KST_ASSIGN(fresh, p_.covers->Import(stored.directory, *cover_source));
  }
  // Left unset for an empty source, which clears the cover path in the record.
  instance.cover_path = fresh;
  base::Result<Instance> updated = Update(ctx, std::move(instance));
  if (!updated) {
    // The record was not changed, so the file just imported belongs to nothing; the old cover
    // stays in place.
    if (fresh) p_.covers->RemoveManaged(stored.directory, *fresh);
    return updated;
  }
  // Removed only once the saved record has stopped naming it. The comparison protects the new file
  // in case the import produced the same path as before.
  if (stored.cover_path && stored.cover_path != fresh) {
    p_.covers->RemoveManaged(stored.directory, *stored.cover_path);
  }
  return updated;
}

// Goes through SetInstancePinned because SaveInstance keeps the stored pin state of an existing
// instance and would ignore the change.
base::Result<Instance> UpdateService::SetPinned(const base::Context& ctx,
                                                std::string_view id,
                                                bool pinned) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  KST_ASSIGN(Instance instance,
             p_.repository->SetInstancePinned(ctx, id, pinned));
  if (p_.events != nullptr) p_.events->Publish(kEventUpdated, ToJson(instance));
  return instance;
}

// With `delete_files` the removal has three stages: the folder is staged, the record is deleted,
// and then the staged folder is either finalized or, if the record could not be deleted, restored.
// Without it the folder stays and only the client settings are cleared.
base::Status DeleteService::Delete(const base::Context& ctx,
                                   std::string_view id, bool delete_files) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  if (p_.lock == nullptr) {
    return base::Fail(Validation("Instance deletion guard is unavailable"));
  }
  // Taken before the record is read, so what is read stays reserved until the deletion is over.
  KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc release,
             p_.lock->Guard(id, kMutationLabel,
                            "Stop the game before deleting this instance"));
  if (!release) {
    return base::Fail(
        Validation("Instance deletion reservation is unavailable"));
  }
  base::ScopeExit held(std::move(release));
  KST_ASSIGN(Instance instance, p_.repository->GetInstance(ctx, id));
  KST_TRY(RefuseWhileImporting(instance));
  // Stays empty when the files are kept; the checks on `restore` and `finalize` below rely on
  // that.
  StagedRemoval staged;
  if (delete_files) {
    if (!p_.stage_directory) {
      return base::Fail(
          Validation("Instance directory removal is unavailable"));
    }
    KST_ASSIGN(staged, p_.stage_directory(instance.directory));
  } else if (p_.clear_client_settings) {
    // Done while the record still exists, so a failure leaves the instance listed and the deletion
    // can be repeated.
    KST_TRY(p_.clear_client_settings(SettingsPath(instance.directory)));
  }
  if (base::Status deleted = p_.repository->DeleteInstance(ctx, id); !deleted) {
    if (!staged.restore) return deleted;
    // If the folder comes back, only the store's error is reported; if not, the caller gets both.
    base::Status restored = staged.restore();
    if (restored) return deleted;
    return base::Fail(base::Join(
        {deleted.error(),
         base::Wrap(restored.error(), "restore instance directory")}));
  }
  // Waits for the record to be gone, because until then the staged folder may still have to be
  // restored.
  if (staged.finalize) {
    if (base::Status removed = staged.finalize(); !removed) {
      return base::Fail(
          base::Wrap(removed.error(),
                     "instance record deleted but staged directory cleanup "
                     "failed"));
    }
  }
  if (p_.clean_recovery) {
    // Only a warning: the instance is already deleted, and leftover recovery data does not undo
    // that.
    if (base::Status cleaned = p_.clean_recovery(ctx, id); !cleaned) {
      base::log::Warn(
          "could not clean up the last known good state of the deleted "
          "instance",
          {{"instanceId", std::string(id)}, {"error", cleaned.error()}});
    }
  }
  if (p_.events != nullptr) {
    p_.events->Publish(kEventDeleted, Json{{"id", std::string(id)}});
  }
  base::log::Info("instance deleted", {{"id", std::string(id)}});
  return base::Ok();
}

// Reserves the source, creates an importing record with a folder of its own, and has Fill copy the
// content. An operation entry follows the work, and its outcome matches the result returned.
base::Result<Instance> CloneService::Clone(const base::Context& ctx,
                                           std::string_view source_id,
                                           std::string_view name) {
  KST_ASSIGN(mutations::Admission admission,
             mutations::Admission::Enter(p_.gate));
  if (p_.storage == nullptr) {
    return base::Fail(Validation("Instance clone storage is unavailable"));
  }
  // Demanded up front because CleanUp calls it without a check, at a point where a half-filled
  // folder already exists.
  if (!p_.remove_directory) {
    return base::Fail(Validation("Instance clone cleanup is unavailable"));
  }
  if (p_.lock == nullptr) {
    return base::Fail(Validation("Instance clone guard is unavailable"));
  }
  // The reservation is on the source, so its files stay still for the whole copy.
  KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc release,
             p_.lock->Guard(source_id, kMutationLabel,
                            "Stop the game before cloning this instance"));
  if (!release) {
    return base::Fail(Validation("Instance clone reservation is unavailable"));
  }
  base::ScopeExit held(std::move(release));
  KST_ASSIGN(Instance source, p_.repository->GetInstance(ctx, source_id));
  KST_TRY(RefuseWhileImporting(source));
  base::log::Info("cloning instance", {{"source", source.name}});

  operations::Operation op;
  op.id = p_.new_id();
  op.type = std::string(kCloneOperationType);
  op.title = "Cloning " + source.name;
  op.title_key = std::string(kCloneTitleKey);
  op.title_params = {{std::string(operations::kTitleParamName), source.name}};
  op.status = std::string(operations::kStatusRunning);
  op.created_at = p_.now();
  op.started_at = op.created_at;
  if (p_.operations != nullptr) {
    // The one operation write that can stop the clone; later ones do not affect its result.
    KST_TRY(p_.operations->Save(ctx, op, operations::kEventCreated));
  }
  // The macros return from the enclosing function. Inside this lambda that ends only the attempt,
  // so a failure still reaches the code below that marks the operation as failed.
  base::Result<Instance> clone = [&]() -> base::Result<Instance> {
    // Asks for an importing record without a prepare step, so it comes back unfinished and Fill
    // has to make it ready.
    KST_ASSIGN(
        Instance created,
        p_.creator(ctx, CreateInput{
                            .name = std::string(name),
                            .description = source.description,
                            .game_version_id = source.game_version_id,
                            .game_client = source.game_client,
                            .directory = "",
                            .default_account_id = source.default_account_id,
                            .launch_arguments = source.launch_arguments,
                            .environment_variables = {},
                            .importing = true,
                        }));
    // Written before the long copy begins, so the operation already points at the new instance
    // while it runs.
    op.resource_id = created.id;
    if (p_.operations != nullptr) p_.operations->Persist(op);
    return Fill(ctx, source, std::move(created));
  }();
  // Replaced before the error code and text are read, so the operation and the caller report the
  // same error.
  if (!clone) clone = base::Fail(errs::DiskFullOr(clone.error()));
  if (p_.operations != nullptr) {
    op.finished_at = p_.now();
    if (clone) {
      op.status = std::string(operations::kStatusCompleted);
      op.progress = 1.0;
      p_.operations->SaveBestEffort(op, operations::kEventCompleted);
    } else {
      op.status = std::string(operations::kStatusFailed);
      op.error_code = std::string(errs::CodeOf(clone.error()));
      op.error_message = clone.error().Text();
      p_.operations->SaveBestEffort(op, operations::kEventFailed);
    }
  }
  return clone;
}

// Copies the folder and mod records into the new instance, then makes it
// ready; any failure removes it again.
base::Result<Instance> CloneService::Fill(const base::Context& ctx,
                                          const Instance& source,
                                          Instance clone) {
  // Shared by the failure paths below: the cleanup runs first, and its own problems are only
  // logged, so the caller sees what actually stopped the clone.
  auto fail = [&](base::Error err) -> base::Result<Instance> {
    CleanUp(clone);
    return base::Fail(std::move(err));
  };
  if (base::Status copied =
          p_.storage->Copy(ctx, source.directory, clone.directory);
      !copied) {
    return fail(copied.error());
  }
  if (base::Status mods = ReplicateMods(ctx, source, clone); !mods) {
    return fail(mods.error());
  }
  // The path is translated into the clone's folder; taken over unchanged, it would point at the
  // source's file. A blank path is treated like none.
  if (source.cover_path && !base::TrimSpace(*source.cover_path).empty()) {
    clone.cover_path = p_.storage->CopiedPath(source.directory, clone.directory,
                                              *source.cover_path);
  }
  // Set only after files and mods are in place. A crash any earlier leaves the stored record
  // importing, which the start-up repair removes.
  clone.status = std::string(kStatusReady);
  clone.updated_at = p_.now();
  if (base::Status saved = p_.repository->SaveInstance(ctx, clone); !saved) {
    return fail(saved.error());
  }
  return clone;
}

// Gives each mod record a new id, the clone's id and a path in the clone's folder: with source
// "/d/a" and clone "/d/b", "/d/a/mods/x.zip" becomes "/d/b/mods/x.zip". If it fails midway, the
// records already saved go when CleanUp deletes the instance.
base::Status CloneService::ReplicateMods(const base::Context& ctx,
                                         const Instance& source,
                                         const Instance& clone) {
  KST_ASSIGN(std::vector<mods::InstalledMod> mods,
             p_.mods->ListMods(ctx, source.id));
  for (mods::InstalledMod mod : mods) {
    std::optional<std::string> relative =
        base::RelativeInside(source.directory, mod.file_path);
    // Such a file was not part of the folder copy, so no path in the clone could stand for it.
    if (!relative) {
      return base::Fail(
          Validation("Instance mod path is outside the instance directory"));
    }
    mod.id = p_.new_id();
    mod.instance_id = clone.id;
    mod.file_path = clone.directory + "/" + *relative;
    KST_TRY(p_.mods->SaveMod(ctx, mod));
  }
  return base::Ok();
}

void CloneService::CleanUp(const Instance& clone) {
  // If the folder can't be removed, the record is kept on purpose: it is still importing, and
  // through it the start-up repair finds the folder again.
  if (base::Status removed = p_.remove_directory(clone.directory); !removed) {
    base::log::Warn("could not remove the failed clone directory",
                    {{"instance", clone.name}, {"error", removed.error()}});
    return;
  }
  ForgetRecord(*p_.repository, clone);
}

}  // namespace kestrune::instances
