// What linking local mod files to the catalog reports: per file, which
// catalog mod and release it is, or why it is not one.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace kestrune::mods {

struct LocalModLink {
  std::string path;
  std::string name;  // display name
  std::string version;
  std::string file_name;   // base name of `path`
  std::string mod_id;      // catalog mod id
  std::string version_id;  // catalog release id
  std::string slug;
  std::string latest_version;
  bool update_available = false;
  // Why the file was not matched (a matcher reason) or not linked; empty
  // on success.
  std::string reason;
};

// Each list in the order of the instance's records.
struct LinkLocalModsResult {
  std::vector<LocalModLink> linked;
  std::vector<LocalModLink> not_matched;
  std::vector<LocalModLink> failed;
};

// Each list in the order of the files.
struct UploadModsResult {
  std::vector<LocalModLink> linked;
  std::vector<LocalModLink> not_matched;
  std::vector<std::string> skipped;  // base names already in the library
  std::vector<LocalModLink> failed;
};

// Never shown: the file matched no single catalog release.
extern const base::Error kErrLocalModNotMatched;
// Never shown: the release and its file are in the library already.
extern const base::Error kErrLocalModAlreadyInLibrary;

}  // namespace kestrune::mods
