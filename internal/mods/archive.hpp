// The metadata a mod archive declares about itself ("modinfo.json"), and
// the few file operations the mod services make on mod files outside an
// instance's mod folders.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.hpp"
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

// The size of the regular file at `path`; a link is not followed and, like
// a folder, a FIFO or a device, is base::kErrNotExist.
base::Result<int64_t> RegularFileSize(const std::string& path);

// Copies the regular file `source` to `target` (mode 0644, its folder made
// with mode 0755 when missing), checking the context before every read. A
// failed or cancelled copy removes the target.
base::Status CopyModFile(const base::Context& ctx, const std::string& source,
                         const std::string& target);

}  // namespace kestrune::mods
