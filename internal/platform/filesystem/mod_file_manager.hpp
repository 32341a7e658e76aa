// The mod folders inside an instance folder: "Mods" for enabled mods and
// "ModsDisabled" for disabled ones, migrated from the older names "mods"
// and "mods-disabled". Holds no state; calls for different instances may
// run at once.
#pragma once

#include <string>

#include "base/error.hpp"
#include "internal/launching/ports.hpp"

namespace kestrune::platform::filesystem {

class ModFileManager final : public launching::ModLayout {
 public:
  // Moves an older "mods" into "Mods" (renamed when "Mods" is missing,
  // else emptied into it entry by entry where "Mods" lacks the name, then
  // removed, which fails while a clashing entry stays), "mods-disabled"
  // into "ModsDisabled" the same way, then creates both folders (0755).
  // The names differ by letter case only on this platform, so they are
  // two folders unless both are the very same folder (same identity).
  // An older path that is no folder fails with "legacy mod path is not a
  // directory: <path>".
  base::Status EnsureLayout(const std::string& instance_dir) override;
};

}  // namespace kestrune::platform::filesystem
