/*
 * Deletes a version in a fixed order: checks that no install and no instance needs it, then
 * removes its files if asked, its record, and last announces the removal. Remove holds the gate's
 * admission around RemoveAdmitted, which does the work. Files go before the record, so a failed
 * file deletion leaves the record in place and the removal can be tried again.
 */
#include "internal/versions/removal_service.hpp"

#include <string>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::versions {

RemovalService::RemovalService(Ports ports) : ports_(std::move(ports)) {}

base::Status RemovalService::Remove(const base::Context& ctx,
                                    std::string_view id, bool delete_files) {
  // When Begin refuses, End is not called; once admitted, every early return of RemoveAdmitted
  // still comes back here and reaches End.
  KST_TRY(ports_.gate->Begin());
  base::Status removed = RemoveAdmitted(ctx, id, delete_files);
  ports_.gate->End();
  return removed;
}

base::Status RemovalService::RemoveAdmitted(const base::Context& ctx,
                                            std::string_view id,
                                            bool delete_files) {
  const std::string trimmed(base::TrimSpace(id));
  // An install has no record yet, or replaces the one there.
  if (ports_.installing && ports_.installing(trimmed)) {
    return base::Fail(errs::New(
        errs::kValidationError,
        "This game version is being installed; remove it once the install "
        "has ended"));
  }
  KST_ASSIGN(const GameVersion version,
             ports_.repository->GetVersion(ctx, trimmed));
  // Asked before the files go, because the refusal of DeleteVersion would come too late to keep
  // them.
  KST_ASSIGN(const std::optional<std::string> user,
             ports_.references->VersionReference(ctx, trimmed));
  if (user) {
    return base::Fail(
        errs::New(errs::kValidationError,
                  "The version is used by instance \"" + *user + "\""));
  }
  base::log::Info("removing game version", {{"version", version.name}});
  if (delete_files) {
    base::Status files =
        ports_.filesystem->RemoveVersion(version.installation_dir, trimmed);
    if (!files) {
      // An error that already has a code passes unchanged; another one is wrapped and kept as the
      // cause.
      if (errs::Find(files.error()) != nullptr) return files;
      return base::Fail(errs::New(
          errs::kFilePermissionDenied,
          "Could not remove the game version files. Close the game and try "
          "again",
          files.error()));
    }
  }
  KST_TRY(ports_.repository->DeleteVersion(ctx, trimmed));
  if (delete_files) {
    // The version is already gone here, so a failure is only logged.
    if (base::Status root = ports_.filesystem->RemoveVersionsRootIfEmpty(
            version.installation_dir);
        !root) {
      base::log::Debug("could not remove the empty versions root",
                       {{"error", root.error()}});
    }
  }
  if (ports_.events != nullptr) {
    ports_.events->Publish(kEventRemoved, base::json::Json{{"id", trimmed}});
  }
  return base::Ok();
}

}  // namespace kestrune::versions
