// Runs the official game installer as a process group of its own: its
// output and errors are collected in order, and the whole group is killed
// when the context ends and again once the installer has exited, so nothing
// it started outlives the install.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::gameversion {

struct ProcessRun {
  std::string output;  // standard output and standard error, as written
  base::Error error;   // a start failure, "exit status N", or ctx's error
};

class InstallerProcess {
 public:
  virtual ~InstallerProcess();
  // argv[0] is the program, run directly (no shell).
  virtual ProcessRun Run(const base::Context& ctx,
                         const std::vector<std::string>& argv) = 0;
};

class GroupProcess final : public InstallerProcess {
 public:
  ProcessRun Run(const base::Context& ctx,
                 const std::vector<std::string>& argv) override;
};

}  // namespace kestrune::platform::gameversion
