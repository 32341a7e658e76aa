// The file-system side of importing the stock game's data folder: where it
// is, what it holds, whether it may go under a folder, and the copy. Every
// read goes through confined folder handles without following links; the
// source is never written.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "internal/instances/migration.hpp"
#include "internal/platform/instancedirectory/copies.hpp"

namespace kestrune::platform::instancedirectory {

// The game version a data folder's newest logs name, and how sure that is.
struct DetectedVersion {
  std::string version;     // empty when none
  std::string confidence;  // "high", "medium" or empty
};

// Samples the three newest regular files of `logs` (whole up to 256 KiB,
// else the first and last 128 KiB) for up to 20 version lines each.
DetectedVersion DetectGameVersion(const std::string& logs);

// Stateless apart from its sanitiser; thread-safe.
class MigrationStorage final : public instances::MigrationStorage {
 public:
  // `sanitize` may be empty: then client settings are never copied.
  // `after_step` (tests only) runs after every copied step of a file.
  explicit MigrationStorage(SettingsSanitizer sanitize,
                            std::function<void()> after_step = {})
      : sanitize_(std::move(sanitize)), after_step_(std::move(after_step)) {}

  base::Status Copy(const base::Context& ctx, const std::string& source,
                    const std::string& destination,
                    const instances::MigrationProgressFunc& progress,
                    instances::MigrationCopyResult& result) override;
  // $XDG_CONFIG_HOME (trimmed, when absolute) or else $HOME/.config, joined
  // with "VintagestoryData"; nothing when neither is set.
  std::vector<std::string> Discover() override;
  base::Result<instances::MigrationCandidate> Inspect(
      const std::string& path) override;
  base::Status ValidateTarget(const std::string& source,
                              const std::string& target) override;

 private:
  SettingsSanitizer sanitize_;
  std::function<void()> after_step_;
};

}  // namespace kestrune::platform::instancedirectory
