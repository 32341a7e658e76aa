// The one registry of running catalog downloads ("mod tasks"): which task
// holds which release, and how to cancel a task by its id. A release is
// held from the moment a task begins with it or claims it until the task
// is released, installation included, so a second download of it is
// refused and the library's clean-up leaves it alone.
//
// Called from the page's calls, the tasks' own threads, download progress
// relays and the clean-up at once. `mu_` guards both maps and nothing else:
// cancel handles are invoked and events published after it is released.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/events/publisher.hpp"

namespace kestrune::mods {

inline constexpr std::string_view kTaskProgressEvent = "mods:task-progress";
inline constexpr std::string_view kDownloadsChangedEvent =
    "mods:downloads-changed";

// "<mod id>:<release id>", exactly as given: no trimming, no case folding.
std::string ReleaseKey(std::string_view mod_id, std::string_view release_id);

// A release another task holds, refused by Claim.
struct ReleaseBusyError {
  std::string task_id;  // the holder
  std::string key;
  std::string Text() const {
    return "task " + task_id + " is downloading " + key;
  }
  base::Error Unwrap() const { return {}; }
};

// One dependency a task newly downloaded into the library.
struct DownloadedDependency {
  std::string mod_id;
  std::string name;
  std::string version;
};

struct TaskProgress {
  std::string phase;  // "preparing", "downloading", "resolving", ...
  int64_t downloaded_bytes = 0;
  int64_t total_bytes = 0;  // 0 or less: the length is not known
  double progress = 0;      // 0 to 1
  std::string message;
};

class ModTaskManager {
 public:
  explicit ModTaskManager(events::Publisher* publisher)
      : publisher_(publisher) {}

  struct Begun {
    // The task's own context, a child of the caller's; every piece of the
    // task's work runs under it. Cancelled at once on refusal.
    base::Context context;
    // On refusal, the task that holds the release.
    std::string holder;
    // MOD_DOWNLOAD_ALREADY_ACTIVE "This mod is already downloading".
    base::Error error;
  };
  [[nodiscard]] Begun Begin(const base::Context& ctx, std::string_view task_id,
                            std::string_view mod_id,
                            std::string_view release_id);
  // Holds one more release for the task; a release it holds already is no
  // failure, one another task holds is a ReleaseBusyError.
  base::Status Claim(std::string_view task_id, std::string_view mod_id,
                     std::string_view release_id);
  bool IsDownloading(std::string_view mod_id, std::string_view release_id);
  // Signals the task's context and returns at once; the task ends by
  // itself and keeps its releases until it is released.
  // OPERATION_NOT_FOUND "Mod task not found" for an id not running.
  base::Status Cancel(std::string_view task_id);
  // Frees every release the task holds and forgets its cancel handle
  // without invoking it. Called once on every way out of a task.
  void Release(std::string_view task_id);

  // "mods:task-progress" {"taskId", "modId", "phase", "downloadedBytes",
  // "totalBytes", "progress", "message"}.
  void EmitProgress(std::string_view task_id, std::string_view mod_id,
                    const TaskProgress& progress);
  // "mods:downloads-changed" {"taskId", "modId", "downloadedDependencies"},
  // the list never null.
  void EmitDownloadsChanged(std::string_view task_id, std::string_view mod_id,
                            const std::vector<DownloadedDependency>& deps);

 private:
  events::Publisher* publisher_;
  std::mutex mu_;
  std::map<std::string, base::CancelFunc, std::less<>> cancels_;
  std::map<std::string, std::string, std::less<>> active_;  // key → task id
};

}  // namespace kestrune::mods
