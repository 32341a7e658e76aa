// The one owner of operation records and of the work behind them: it saves
// records and publishes their events, runs typed work on the lifecycle's
// worker group, cancels it on request, and keeps the history. It never
// decides a status itself (apart from marking a previous run's leftovers
// interrupted): the owning services fill the record at every step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/future.hpp"
#include "base/text.hpp"
#include "base/worker_group.hpp"
#include "internal/events/publisher.hpp"
#include "internal/operations/lister.hpp"
#include "internal/operations/operation.hpp"
#include "internal/operations/repository.hpp"

namespace kestrune::operations {

// Start refuses a key that a running operation holds: "operation key is
// already active". No code; callers test for it with base::Is.
extern const base::Error kErrOperationKeyActive;

// The typed result of work started by Start. Get(ctx) waits until the work
// has finished or ctx ends; a cancelled ctx returns its failure at once and
// leaves the work running.
template <typename T>
using Future = base::Future<T>;

template <typename T>
using Work = std::function<base::Result<T>(const base::Context&)>;

// Workers call back into the Manager, so it must outlive them: the
// lifecycle's shut-down joins every worker before the Manager goes.
class Manager final : public OperationLister {
 public:
  // `publisher` may be null: then no event is sent.
  Manager(Repository& repository, base::WorkerGroup& owner,
          events::Publisher* publisher);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Saves the operation with ctx, sends "operation:created" and runs `work`
  // on a lifecycle worker with a context of its own under the lifecycle's
  // root token. A non-empty key admits one running operation at a time
  // (kErrOperationKeyActive; nothing saved or sent). When the lifecycle
  // refuses the worker, fails with "application lifecycle is not running";
  // the record stays saved as it was.
  template <typename T>
  base::Result<Future<T>> Start(const base::Context& ctx,
                                const Operation& operation,
                                std::string_view key, Work<T> work);

  // A running operation holds the key.
  bool KeyActive(std::string_view key);

  // Saves the operation; then, for a non-empty event, sends it with the
  // record and logs the transition. A failed save sends nothing.
  base::Status Save(const base::Context& ctx, const Operation& operation,
                    std::string_view event);
  // Save that cannot be cancelled; a failure is only logged.
  void SaveBestEffort(const Operation& operation, std::string_view event);
  // A progress checkpoint: saves without event or transition log; a failure
  // is only logged.
  void Persist(const Operation& operation);
  // Sends an event without saving anything.
  void Publish(std::string_view event, events::Payload payload);
  void Publish(std::string_view event, const Operation& operation);

  // The 100 newest operations.
  base::Result<std::vector<Operation>> List(const base::Context& ctx);
  base::Result<std::vector<Operation>> ListLimit(const base::Context& ctx,
                                                 int limit) override;

  // Marks the operations a previous run left queued or running as failed
  // with OPERATION_INTERRUPTED. Called once at start-up.
  base::Result<int64_t> ReconcileInterrupted(const base::Context& ctx,
                                             base::Time now);

  // Deletes one finished operation from the history (the id is trimmed).
  base::Status Delete(const base::Context& ctx, std::string_view id);
  // Deletes every finished operation; returns how many.
  base::Result<int64_t> Clear(const base::Context& ctx);

  // Cancels running work and blocks until it has returned. OPERATION_NOT_FOUND
  // when there is no such work or it has finished; FILE_PERMISSION_DENIED
  // when the work ended with a failure other than a cancellation.
  base::Status Cancel(std::string_view id);
  // Tests: runs in Cancel once the work is marked cancelled and before
  // Cancel waits for it, so that a test can start held work in between.
  // Set before the first Cancel.
  void SetCancelMarkedHookForTesting(std::function<void()> hook) {
    cancel_marked_hook_ = std::move(hook);
  }
  // Waits until the work of `id` has ended or ctx ends; returns the work's
  // failure or ctx's.
  base::Status Wait(const base::Context& ctx, std::string_view id);

  // Hands fn to the lifecycle.
  bool Go(base::WorkerFunc fn);

 private:
  // Runs one piece of typed work and hands its result to the future.
  class Job {
   public:
    virtual ~Job() = default;
    // Runs the work and keeps its result; returns the work's failure.
    virtual base::Error Run(const base::Context& ctx) = 0;
    // Hands the kept result (or, when the work never ran, `err`) to the
    // future.
    virtual void Deliver(const base::Error& err) = 0;
  };

  template <typename T>
  class TypedJob final : public Job {
   public:
    explicit TypedJob(Work<T> work) : work_(std::move(work)) {}
    Future<T> GetFuture() const { return promise_.GetFuture(); }
    base::Error Run(const base::Context& ctx) override {
      // A throwing work would end the process on the worker thread and keep
      // its key forever; it becomes the operation's failure instead.
      try {
        result_.emplace(work_(ctx));
      } catch (const std::exception& e) {
        result_.emplace(
            base::Fail(std::string("operation work failed: ") + e.what()));
      } catch (...) {
        result_.emplace(base::Fail("operation work failed"));
      }
      return *result_ ? base::Error() : result_->error();
    }
    void Deliver(const base::Error& err) override {
      if (result_) {
        promise_.Set(std::move(*result_));
      } else {
        promise_.Set(base::Fail(err));
      }
    }

   private:
    Work<T> work_;
    base::Promise<T> promise_;
    std::optional<base::Result<T>> result_;
  };

  // Guarded by mu_.
  struct WorkerEntry {
    base::CancelFunc cancel;  // empty until the worker has started
    bool done = false;
    base::Error err;  // the work's failure, once done
    bool active = true;
    std::string key;
    bool cancel_requested = false;
  };

  base::Status StartJob(const base::Context& ctx, const Operation& operation,
                        std::string_view key, std::shared_ptr<Job> job);
  void RunWorker(const base::Context& root, const std::string& id,
                 const std::shared_ptr<WorkerEntry>& entry,
                 const std::shared_ptr<Job>& job);
  // Requires mu_.
  void ReleaseKeyLocked(const std::string& key, const std::string& id);
  void Finish(const std::string& id, const std::shared_ptr<WorkerEntry>& entry,
              base::Error err);
  void LogTransition(const Operation& operation, std::string_view event);

  Repository& repository_;
  base::WorkerGroup& owner_;
  std::mutex mu_;
  events::Publisher* publisher_;
  std::map<std::string, std::shared_ptr<WorkerEntry>, std::less<>> workers_;
  std::map<std::string, std::string, std::less<>> active_;
  // Signalled whenever an entry becomes done.
  std::condition_variable_any done_cv_;
  std::function<void()> cancel_marked_hook_;
};

template <typename T>
base::Result<Future<T>> Manager::Start(const base::Context& ctx,
                                       const Operation& operation,
                                       std::string_view key, Work<T> work) {
  auto job = std::make_shared<TypedJob<T>>(std::move(work));
  Future<T> future = job->GetFuture();
  KST_TRY(StartJob(ctx, operation, key, std::move(job)));
  return future;
}

// Decides when a stream of progress reports is due for a checkpoint
// (Persist): at most once per interval, and always for the first report.
// Owners call it from their one worker thread.
class CheckpointThrottle {
 public:
  static constexpr std::chrono::milliseconds kDefaultInterval{250};

  explicit CheckpointThrottle(
      std::chrono::steady_clock::duration interval = kDefaultInterval)
      : interval_(interval) {}

  // True when `now` is at least one interval after the last true answer.
  bool Due(std::chrono::steady_clock::time_point now =
               std::chrono::steady_clock::now()) {
    if (last_ && now - *last_ < interval_) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::steady_clock::duration interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace kestrune::operations
