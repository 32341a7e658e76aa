/*
 * Maps a stored client name to the client to launch and gives the refusal for half-filled
 * instances.
 */
#include "internal/instances/instance.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::instances {

std::optional<GameClient> ResolveGameClient(std::string_view client) {
  if (client.empty() || client == kVanilla) return GameClient(kVanilla);
  if (client == kOptimum) return GameClient(kOptimum);
  return std::nullopt;
}

base::Status RefuseWhileImporting(const Instance& instance) {
  // Ready, running and unrecognised statuses pass; kStatusImporting alone is refused.
  if (instance.status != kStatusImporting) return base::Ok();
  return base::Fail(
      errs::New(errs::kSnapshotInProgress,
                "Wait for the running operation on this instance to finish"));
}

}  // namespace kestrune::instances
