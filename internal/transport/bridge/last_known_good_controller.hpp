// The last-known-good panel's controller: the configuration an instance
// last launched successfully with, and what has changed since.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/recovery/service.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::bridge {

// `from` is the recorded version, `to` the current one; each is left out
// when empty (an added mod has no `from`, a removed one no `to`).
struct ModChangeDto {
  std::string name;
  std::string from;
  std::string to;
};

// The version names are left out unless the game version changed; the
// lists are never null.
struct ConfigurationChangesDto {
  std::string game_version_from;
  std::string game_version_to;
  std::vector<ModChangeDto> updated;
  std::vector<ModChangeDto> added;
  std::vector<ModChangeDto> removed;
};

// Without a record: every text empty (`recordedAt` "" rather than left
// out), counts 0, flags false, no `snapshotId`, empty change lists.
struct LastKnownGoodDto {
  std::string recorded_at;
  std::string game_version;
  int64_t mod_count = 0;
  std::string snapshot_id;  // left out when no snapshot restores the record
  bool snapshot_exists = false;
  bool matches_current = false;
  int64_t change_count = 0;
  ConfigurationChangesDto changes;
};

// `changeCount` is the number of mod changes, plus one when the game
// version changed.
LastKnownGoodDto ToLastKnownGoodDto(
    const recovery::LastKnownGoodStatus& status);

Json ToJson(const ModChangeDto& change);
Json ToJson(const ConfigurationChangesDto& changes);
Json ToJson(const LastKnownGoodDto& status);

class LastKnownGoodController {
 public:
  struct Ports {
    recovery::Service* svc = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit LastKnownGoodController(Ports ports) : p_(ports) {}

  // An instance without a record answers the empty record, not a failure.
  base::Result<LastKnownGoodDto> GetInstanceLastKnownGood(
      const std::string& instance_id) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const LastKnownGoodController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
