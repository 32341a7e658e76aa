// The page's window on the launcher's log: the newest lines for the log
// console, the page's own lines written into the log, the log folder in the
// file manager, and the support log exported where the user chooses.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/instances/instance.hpp"
#include "internal/mods/installed_mod.hpp"
#include "internal/transport/bridge/dialogs.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/launcher_log.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/desktop/opener.hpp"
#include "internal/transport/bridge/support_log.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::bridge {

// At most this many bytes of a page's message reach the log.
inline constexpr size_t kMaxPageLogMessageBytes = 4096;
// At most this many of a page's attributes reach the log, after `source`.
inline constexpr size_t kMaxPageLogAttributes = 16;

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutAtCodePoint(std::string_view text, size_t limit);

// The log's ring, folder and file state are process-wide; the controller
// keeps no state and every method may run on any thread.
class LogController {
 public:
  struct Ports {
    // All instances; an instance's installed-mod records as stored; the
    // installed game versions.
    std::function<base::Result<std::vector<instances::Instance>>(
        const base::Context&)>
        instances;
    std::function<base::Result<std::vector<mods::InstalledMod>>(
        const base::Context&, const std::string& instance_id)>
        stored_mods;
    std::function<base::Result<std::vector<versions::GameVersion>>(
        const base::Context&)>
        versions;
    const LauncherLog* log = nullptr;
    PrivateFiles* files = nullptr;
    Dialogs* dialogs = nullptr;
    desktop::Opener* opener = nullptr;
    const Lifecycle* lifecycle = nullptr;
    // The user's home folder, written as "~" in the support log.
    std::string home_folder;
    std::function<base::Time()> now = base::Now;
  };

  explicit LogController(Ports ports) : p_(std::move(ports)) {}

  // The path of the written support log; empty when the user cancelled.
  base::Result<std::string> ExportLogs() const;
  // The ring's console lines, oldest first; the newest `limit` when it is
  // above 0 and below their number.
  std::vector<std::string> ListLogs(int64_t limit) const;
  base::Status OpenLogsDirectory() const;
  // One line in the launcher's log on the page's behalf.
  base::Status WriteLog(std::string level, std::string message,
                        std::map<std::string, std::string> attributes) const;

  // What the support log is made of, gathered now; never fails (a failing
  // source adds a warning).
  SupportLogData GatherSupportLog(const base::Context& ctx) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const LogController> controller);

 private:
  base::Context Context() const;

  Ports p_;
};

}  // namespace kestrune::bridge
