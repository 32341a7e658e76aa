// Files that enter an instance folder from elsewhere: cover pictures and
// the copy of a whole folder for a clone. Both read their sources through
// descriptors opened without following links and create every file
// exclusively.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/ports.hpp"

namespace kestrune::platform::instancedirectory {

inline constexpr int64_t kCoverLimit = 8 * 1024 * 1024;

// Covers are ".kestrune-cover-<digits>" files (0600) in the instance
// folder. Stateless; thread-safe.
class CoverFiles final : public instances::CoverStorage {
 public:
  base::Result<std::string> Import(const std::string& directory,
                                   const std::string& source) override;
  void RemoveManaged(const std::string& directory,
                     const std::string& cover) override;
};

// Content in, sanitised content out (the client-settings scrubber).
using SettingsSanitizer =
    std::function<base::Result<std::string>(std::string_view)>;

// Copies an instance folder into a new clone folder without the game's
// SaveGame and Logs at the top, the instance marker and credential
// injection markers anywhere; the top client settings are sanitised.
// Links and special files fail the copy; a folder or file replaced while
// it is copied fails it too.
class CloneFiles final : public instances::CloneStorage {
 public:
  explicit CloneFiles(SettingsSanitizer sanitize)
      : sanitize_(std::move(sanitize)) {}
  base::Status Copy(const base::Context& ctx, const std::string& source,
                    const std::string& clone) override;
  std::optional<std::string> CopiedPath(const std::string& source,
                                        const std::string& clone,
                                        const std::string& path) override;

 private:
  SettingsSanitizer sanitize_;
};

}  // namespace kestrune::platform::instancedirectory
