// The download queue in front of a Downloader: at most `limit` transfers
// run at once, further callers wait for a free slot, and lowering the limit
// cancels the surplus running transfers, which queue again and continue
// (from their partial file when the request resumes).
//
// Each Download runs on a worker thread of its own; the caller waits,
// passing the worker's progress reports on to its queue, and returns at
// once when its context ends while the worker finishes by itself (the
// caller's queue is never touched after Download returns). Workers share
// ownership of their task and of the manager's state.
// Shutdown (also run by the destructor) cancels every worker and joins
// them all; the wrapped downloader must outlive it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/downloads/downloads.hpp"
#include "internal/settings/repository.hpp"

namespace kestrune::platform::downloader {

class Manager final : public downloads::Downloader,
                      public settings::DownloadLimiter {
 public:
  // A limit below 1 counts as 1.
  Manager(downloads::Downloader& downloader, int limit);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  ~Manager() override;

  // Without a slot: it answers while every slot is taken.
  base::Result<int64_t> ContentLength(const base::Context& ctx,
                                      const std::string& url) override;
  // The wrapped downloader's result, or the caller's cancellation; after
  // Shutdown, the cancellation at once.
  base::Status Download(const base::Context& ctx,
                        const downloads::Request& request,
                        downloads::ProgressQueue* progress) override;
  // Waits until no worker holds a transfer to `destination_path`.
  void AwaitRelease(const std::string& destination_path) override;
  void SetLimit(int limit) override;

  // Cancels every worker and joins them. Later downloads are refused with
  // the cancellation.
  void Shutdown();

  int LimitForTesting() const;

 private:
  struct Task;
  struct State;

  static void Run(const std::shared_ptr<State>& state,
                  const std::shared_ptr<Task>& task);
  // The attempt's context, or the task's failure when it ended waiting.
  static base::Result<base::Context> AcquireSlot(
      const std::shared_ptr<State>& state, const std::shared_ptr<Task>& task);
  // Joins the workers that have finished.
  void Reap();

  std::shared_ptr<State> state_;
};

}  // namespace kestrune::platform::downloader
