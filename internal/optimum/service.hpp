// The Optimum client: an alternative game client the user installs apart.
// The service finds an installation (the configured folder, or one found
// in the usual places), checks it, compares the game version it was built
// for with the instance's, probes whether a running game holds it, and
// names the program a launch starts. It holds no state; calls may run at
// once.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kestrune::optimum {

// Failure kinds, matched with base::Is.
extern const base::Error kErrOptimumNotFound;  // "optimum installation not found"
extern const base::Error kErrOptimumExecutableMissing;  // "optimum executable missing"
extern const base::Error kErrInvalidOptimumInstallation;  // "invalid optimum installation"
extern const base::Error kErrOptimumUnsupported;  // "optimum is unsupported on this platform"

struct Installation {
  std::string path;  // the installation folder, absolute
  std::string executable;
  std::string working_directory;
  std::string game_version;  // empty when the folder does not tell
  bool exclusive = false;    // one running game at a time
};

struct InstallationStatus {
  std::string path;
  std::string executable;
  std::string game_version;
  bool ready = false;
  std::string message;  // for the user when not ready
};

// The file system side: where installations are and what they hold.
class Locator {
 public:
  virtual ~Locator();
  // The first valid installation in the usual places; kErrOptimumNotFound
  // alone when there is none.
  virtual base::Result<Installation> Detect() = 0;
  // The game version a folder's assets name, or empty.
  virtual std::string GameVersion(const std::string& folder) = 0;
  // Whether a running game holds the installation.
  virtual base::Result<bool> InUse(const Installation& installation) = 0;
  // The installation at `path` (a folder, or a file inside one).
  virtual base::Result<Installation> Inspect(const std::string& path) = 0;
};

// The sentence the user sees for a failure of the locator.
std::string UserMessage(const base::Error& err);

class Service {
 public:
  explicit Service(Locator& locator) : locator_(locator) {}

  // Never fails: a broken configuration is a status that is not ready.
  // An empty path detects.
  InstallationStatus Status(const std::string& configured_path);
  // The status of the folder the user chose; VALIDATION_ERROR with the
  // message beside a status that is not ready.
  struct Inspection {
    InstallationStatus status;
    base::Error error;
  };
  Inspection Inspect(const std::string& path);
  // The installation a launch starts: VALIDATION_ERROR when none is found,
  // when it targets another game version than the instance's stock game
  // folder, or when a running game holds it; FILE_PERMISSION_DENIED when
  // the probe fails.
  base::Result<Installation> Resolve(const std::string& configured_path,
                                     const std::string& game_folder);

 private:
  base::Result<Installation> Locate(const std::string& configured_path);

  Locator& locator_;
};

}  // namespace kestrune::optimum
