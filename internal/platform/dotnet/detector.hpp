// Finds an installed .NET runtime of a given major version. Built for the
// system name "linux" it searches the usual places of a Linux machine; for
// any other name it answers "not found" without looking at anything. Every
// outside look-up is a field, so that tests can replace them.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace kestrune::platform::dotnet {

struct Runtime {
  std::string root;        // the installation folder
  std::string version;     // e.g. "8.0.11"
  std::string source;      // which candidate found it
  std::string executable;  // "dotnet" on the search path, or empty
};

class RuntimeDetector {
 public:
  virtual ~RuntimeDetector();
  // The runtime, and whether one was found.
  virtual std::pair<Runtime, bool> Detect(int major) const = 0;
};

class Detector final : public RuntimeDetector {
 public:
  std::string goos;
  std::function<std::string(const std::string&)> getenv;
  std::function<base::Result<std::string>()> user_home;
  std::function<base::Result<std::string>(const std::string&)> look_path;
  std::function<base::Result<std::string>(const std::string&)> eval_links;
  // The standard output of `executable --info`; fails when it cannot start
  // or exits with a non-zero code.
  std::function<base::Result<std::string>(const std::string&)> run_dotnet;
  std::function<std::string(const std::string&)> map_root;

  // Tried in order: DOTNET_ROOT, DOTNET_INSTALL_DIR, the folder of "dotnet"
  // on PATH (links resolved), the root its "--info" names, /usr/share,
  // /usr/lib, /usr/local/share and /usr/local/lib "dotnet", ~/.dotnet and
  // the snap folder. A root counts when host/fxr holds a version folder and
  // shared/Microsoft.NETCore.App holds one of the major version; the
  // highest such version wins.
  std::pair<Runtime, bool> Detect(int major) const override;
};

// The detector for `goos` with the process's environment, home folder,
// PATH search, link resolution and a runner that starts "dotnet --info"
// from an argument vector.
Detector NewDetector(std::string goos);

// The root named by the "Microsoft.NETCore.App" line of "dotnet --info"
// output under ".NET runtimes installed:", or empty.
std::string RuntimeRootFromInfo(std::string_view output);

}  // namespace kestrune::platform::dotnet
