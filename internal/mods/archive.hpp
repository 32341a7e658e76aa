// The metadata a mod archive declares about itself ("modinfo.json").
#pragma once

#include <string>

#include "base/error.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace kestrune::mods {

using ModArchiveInfo = velquist::modinfo::Info;

// The archive's metadata. A file that is no zip archive (".cs" and ".dll"
// mods among them) or holds no "modinfo.json" gives an empty record and no
// failure; callers read an empty trimmed mod id as "no metadata". Other
// failures are INVALID_MOD_FILE: "modinfo.json is unexpectedly large", "The
// downloaded mod contains an invalid modinfo.json" (caused by the reader's
// failure) or, when the file cannot be opened or read, "Could not inspect
// the downloaded mod archive" (likewise).
base::Result<ModArchiveInfo> ReadModArchiveInfo(const std::string& path);

}  // namespace kestrune::mods
