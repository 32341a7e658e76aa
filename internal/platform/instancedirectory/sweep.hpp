// The start-up sweep of the data folder's "instances" folder: what a run
// killed while it created or deleted an instance left behind.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrune::platform::instancedirectory {

// `owned` holds the folders of every instance record. A staged deletion
// ".<name>.kestrune-delete-…" goes when no record owns "<name>" and is
// moved back when its record still does and the folder is missing. A
// marked folder no record owns goes when it holds only what an allocation
// makes (the marker and empty folders), else it is kept and logged. One
// log line for each; failures are logged and the sweep goes on.
void SweepInstanceFolders(const std::string& instances_dir,
                          const std::string& data_root,
                          const std::set<std::string>& owned,
                          std::string_view marker_name);

}  // namespace kestrune::platform::instancedirectory
