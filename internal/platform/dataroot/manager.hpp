// Which folder holds the launcher's data, and the pointer and marker files
// in the home folder that make moving it safe against a crash at any moment.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/dataroot/marker.hpp"

namespace kestrune::platform::dataroot {

inline constexpr char kPointerFile[] = "data-root";
inline constexpr char kPendingFile[] = "data-root-pending";
inline constexpr char kPreviousFile[] = "data-root-previous";
inline constexpr char kErrorFile[] = "data-root-error";
inline constexpr char kDatabaseFile[] = "kestrune.db";

// The launcher's own files directly inside a data folder that a copy leaves
// out: the pointer and markers, and the database with its side files, which
// the old process keeps open and which are copied only after it has ended.
bool IsExcludedName(std::string_view name);

// The database and its side files, in the order they are copied.
inline constexpr const char* kDatabaseFiles[] = {
    "kestrune.db", "kestrune.db-wal", "kestrune.db-shm", "kestrune.db-journal"};

class Relocation;

class Manager {
 public:
  using RelaunchFunc = std::function<base::Status()>;
  using RewriteFunc = std::function<base::Status(const std::string& previous,
                                                 const std::string& current)>;

  // The default home: $XDG_CONFIG_HOME/kestrune, else ~/.config/kestrune.
  static base::Result<Manager> New();
  Manager(std::string home, RelaunchFunc relaunch);

  const std::string& Home() const { return home_; }
  base::Result<std::string> Current() const;
  base::Result<std::string> ReadError() const;
  base::Status ClearError() const;
  base::Result<std::optional<Marker>> Pending() const;

  // A move hands over to a launcher it starts while it still runs (and holds
  // the single-instance lock) for a moment. The id of that earlier launcher
  // when a finished copy names one other than this process, so that the
  // shell can wait for it before it takes the lock itself.
  std::optional<pid_t> MovingLauncher() const;

  // Finishes or rolls back a pending move and returns the folder to use.
  base::Result<std::string> PrepareStartup() const;
  // Rewrites and removes the folder a finished move left behind.
  base::Status FinalizePrevious(const RewriteFunc& rewrite) const;

  // Checks the target rules against the current folder.
  base::Status ValidateTarget(const std::string& target) const;
  // The rules plus a write probe that leaves no trace.
  base::Status CheckTarget(const std::string& target) const;
  // Creates the staging folder and records the move as pending.
  base::Result<Relocation> PrepareRelocation(const std::string& target) const;

  // Used by the relocation run.
  base::Status WritePending(const Marker& marker) const;
  base::Status ClearPending() const;
  base::Status WriteError(const std::string& text) const;
  base::Status CleanRelocationTarget(const Marker& marker) const;
  // Makes sure no marker can commit what a roll-back is about to delete.
  base::Status DisarmPending(const Marker& marker) const;
  base::Status Relaunch() const;

  // How long the new process waits for the old one to end when it does not
  // hold the single-instance lock (InstanceLockHeld).
  void SetExitWaitForTesting(std::chrono::milliseconds wait) {
    exit_wait_ = wait;
  }

 private:
  std::string PathOf(const char* name) const;
  base::Status WriteMarker(const char* name, const std::string& text) const;
  base::Status FinishPending(Marker& marker) const;
  void RemoveInterruptedMarkerWrites() const;
  base::Status RollBack(const Marker& marker, const base::Error& why) const;
  base::Result<std::string> ReadPointer() const;
  base::Error PointerError(std::string_view why) const;
  base::Result<std::string> ValidatePointerTarget(
      const std::string& current) const;
  base::Status RemoveOldRoot(const std::string& previous) const;

  std::string home_;
  RelaunchFunc relaunch_;
  std::chrono::milliseconds exit_wait_{30000};
};

}  // namespace kestrune::platform::dataroot
