// Functions on the mod entries of snapshots and recorded configurations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "internal/snapshots/ports.hpp"
#include "internal/snapshots/records.hpp"

namespace kestrune::snapshots {

// "moddb:<mod id>" for catalog entries, else "local:<identifier>" or, with
// a blank identifier, "local:<file name>"; the parts trimmed.
std::string ModKey(const Mod& mod);

// The identifier, else the mod id, else the file name (untrimmed).
std::string ModDisplayName(const Mod& mod);

// The same mods in the same versions, whatever the order and the enabled
// flags.
bool SameModSet(const std::vector<Mod>& a, const std::vector<Mod>& b);

// A mod file name a restore may create: one plain name, not "." or "..",
// without "/", NUL or a leading ".kestrune-" (the launcher's own files).
bool IsSafeModFileName(std::string_view name);

// Whether a restore can bring every entry back: a catalog entry needs its
// mod and release ids; any other entry needs its file in the snapshot's
// data ("Mods" when enabled, else "ModsDisabled") under `folder`. The first
// problem is a SNAPSHOT_INVALID error, as is a file name that is not safe.
base::Status ValidateMods(const std::vector<Mod>& mods, const Storage& storage,
                          std::string_view folder);

}  // namespace kestrune::snapshots
