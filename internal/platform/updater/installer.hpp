// Hands a verified release archive to the update helper: a shell script
// written beside the archive that waits until this process has exited,
// unpacks the archive beside the launcher's folder, moves its files in one
// by one (the executable last) and starts the new launcher. The helper runs
// detached, in a session of its own, and outlives the launcher.
//
// The helper learns that the launcher has gone through a lock: Apply takes
// an exclusive lock on a file in the archive's folder and keeps it for the
// rest of this process's life, and the kernel frees it at exit, however
// the process ends. A process id could be reused; the lock cannot.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/updates/updates.hpp"

namespace kestrune::platform::updater {

inline constexpr char kUpdateScriptName[] = "apply-kestrune-update.sh";
inline constexpr char kLauncherLockName[] = "launcher.lock";
inline constexpr char kShell[] = "/bin/sh";

// The helper's text (update_script.sh).
extern const char kUpdateScript[];

class Installer final : public updates::Installer {
 public:
  // `executable` stands for the running launcher (tests); empty: this
  // process's own, its links resolved.
  explicit Installer(std::string executable = {})
      : executable_(std::move(executable)) {}
  // The locks stay held: they are released by the process's exit only.
  ~Installer() override = default;

  // Checks the archive (".tar.gz", a regular file that is no link) and the
  // process id, writes the helper (mode 0600), takes the lock and starts
  // "/bin/sh <helper> <archive> <pid> <executable> <lock>" detached, with
  // /dev/null as its standard streams. Returns once the helper has started.
  base::Status Apply(const base::Context& ctx, const std::string& archive_path,
                     int64_t pid) override;

 private:
  std::string executable_;
  std::mutex mu_;
  std::vector<int> held_locks_;  // guarded by mu_; never closed
};

// Starts `argv` (argv[0] the program's path) detached: twice forked, in a
// new session, with the default signal handling, /dev/null as its standard
// streams and no other descriptor. Fails when it could not be executed.
base::Status StartDetached(const std::vector<std::string>& argv);

}  // namespace kestrune::platform::updater
