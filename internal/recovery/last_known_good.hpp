// The configuration an instance last launched successfully with.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::recovery {

struct LastKnownGood {
  std::string instance_id;
  base::Time recorded_at{};
  std::string game_version;  // the version's name
  std::string snapshot_id;   // empty when no snapshot restores it
  std::vector<snapshots::Mod> mods;
};

// What GetLastKnownGood of a Repository returns for an instance without a
// record: the instance simply has no last known good configuration.
extern const base::Error kErrLastKnownGoodNotFound;  // "not found"

}  // namespace kestrune::recovery
