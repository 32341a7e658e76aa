// The import journal as files beside the instance folders: one compact
// JSON file per import into a chosen folder, named ".kestrune-import-<id>
// .json" in the data folder's "instances" folder.
#pragma once

#include <string>
#include <string_view>

#include "internal/instances/package.hpp"

namespace kestrune::platform::instancedirectory {

inline constexpr std::string_view kImportJournalPrefix = ".kestrune-import-";
inline constexpr std::string_view kImportJournalSuffix = ".json";

class ImportJournalFiles final : public instances::ImportJournal {
 public:
  explicit ImportJournalFiles(std::string instances_dir)
      : dir_(std::move(instances_dir)) {}
  base::Result<std::string> Record(
      const std::string& directory,
      const std::set<std::string>& before) override;
  base::Status Forget(std::string_view id) override;
  base::Result<std::vector<Entry>> List() override;

 private:
  std::string PathOf(std::string_view id) const;
  std::string dir_;
};

}  // namespace kestrune::platform::instancedirectory
