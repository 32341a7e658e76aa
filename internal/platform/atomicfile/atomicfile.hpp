// Whole-file replacement that a reader (or a crash) never sees half done:
// the data goes to a temporary file in the target's folder, is flushed to
// disk, renamed over the target, and the folder entry is flushed too.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::atomicfile {

// Temporary files are named this prefix and a random decimal number.
inline constexpr std::string_view kTempPrefix = ".kestrune-atomic-";

// Replaces the file at `path` with `data`, giving it exactly `mode` (every
// caller passes 0600). The parent folder is created (0700) when missing and
// must be a real folder, not a link; an existing target must be a regular
// file. On any failure before the rename the target is untouched and no
// temporary file remains.
base::Status Write(const std::filesystem::path& path, std::string_view data,
                   mode_t mode = securefs::kFileMode);

}  // namespace kestrune::platform::atomicfile
