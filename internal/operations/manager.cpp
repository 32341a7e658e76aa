/*
 * Starts background work, tracks it to its end and passes record changes to the repository and the
 * publisher. StartJob claims the key, saves the record and hands RunWorker to the worker group;
 * RunWorker runs the job, then Finish stores the outcome and wakes Cancel and Wait. Two maps under
 * mu_ hold the shared state: active_ leads from a held key to its operation id, workers_ from an
 * id to its entry. Finished entries stay in workers_, so a late Wait can still read the outcome.
 * Storage calls, events and the work itself run without mu_.
 */
#include "internal/operations/manager.hpp"

#include "base/log.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::operations {

OperationLister::~OperationLister() = default;

const base::Error kErrOperationKeyActive =
    base::Sentinel("operation key is already active");

namespace {

constexpr int kListLimit = 100;

base::Error LifecycleNotRunning() {
  return base::Error("application lifecycle is not running");
}

void LogPersistFailure(const Operation& operation, const base::Error& err) {
  base::log::Warn("could not persist the operation",
                  {{"operationId", operation.id}, {"error", err}});
}

}  // namespace

Manager::Manager(Repository& repository, base::WorkerGroup& owner,
                 events::Publisher* publisher)
    : repository_(repository), owner_(owner), publisher_(publisher) {}

base::Status Manager::StartJob(const base::Context& ctx,
                               const Operation& operation, std::string_view key,
                               std::shared_ptr<Job> job) {
  const Operation record = operation;
  const std::string id = record.id;
  const std::string key_text(key);
  {
    // Check and claim happen under one lock, so of two starts with the same key only one gets
    // through. The claim comes before the save, which runs unlocked, so the loser leaves no record
    // behind.
    std::scoped_lock lock(mu_);
    if (!key_text.empty()) {
      if (active_.contains(key_text)) return base::Fail(kErrOperationKeyActive);
      active_.emplace(key_text, id);
    }
  }
  if (base::Status saved = repository_.SaveOperation(ctx, record); !saved) {
    // Gives the key back, or no later start could ever use it. No entry exists yet and no event
    // was sent.
    std::scoped_lock lock(mu_);
    ReleaseKeyLocked(key_text, id);
    return saved;
  }
  // Sent before the worker is handed over, so the created event precedes any event the work sends.
  Publish(kEventCreated, ToJson(record));
  LogTransition(record, kEventCreated);

  auto entry = std::make_shared<WorkerEntry>();
  entry->key = key_text;
  {
    // The entry must be in the map before Go: a worker that does not find its own entry treats
    // itself as forgotten and never runs the job.
    std::scoped_lock lock(mu_);
    workers_.insert_or_assign(id, entry);
  }
  const bool accepted =
      owner_.Go([this, id, entry, job](const base::Context& root) {
        RunWorker(root, id, entry, job);
      });
  if (accepted) return base::Ok();

  // Nothing will ever run: a Cancel that found the entry meanwhile must
  // still return, so the entry is marked done as well as forgotten.
  {
    std::scoped_lock lock(mu_);
    ReleaseKeyLocked(key_text, id);
    auto it = workers_.find(id);
    // Compares the entry and not just the id, because a later start with the same id may have put
    // its own entry there.
    if (it != workers_.end() && it->second == entry) workers_.erase(it);
    entry->active = false;
    entry->done = true;
  }
  done_cv_.notify_all();
  // The job has no result, so its future receives this error.
  job->Deliver(LifecycleNotRunning());
  return base::Fail(LifecycleNotRunning());
}

void Manager::RunWorker(const base::Context& root, const std::string& id,
                        const std::shared_ptr<WorkerEntry>& entry,
                        const std::shared_ptr<Job>& job) {
  auto [ctx, cancel] = base::Context::WithCancel(root);
  bool forgotten = false;
  bool cancel_now = false;
  {
    std::scoped_lock lock(mu_);
    auto it = workers_.find(id);
    // Delete may have removed the entry, or another start with the same id replaced it, before
    // this worker began. The job is then skipped and ends as cancelled.
    forgotten = it == workers_.end() || it->second != entry;
    if (!forgotten) {
      // Storing the function and reading the flag under one lock pairs with Cancel, which sets the
      // flag and copies the function under the same lock. Whichever comes second sees what the
      // other did, so no request is lost.
      entry->cancel = cancel;
      cancel_now = entry->cancel_requested;
    }
  }
  if (forgotten) {
    cancel();
    Finish(id, entry, base::kCanceled);
    job->Deliver(base::kCanceled);
    return;
  }
  // Cancelled before it started: the work sees a cancelled context from its
  // first step.
  if (cancel_now) cancel();
  base::Error err = job->Run(ctx);
  cancel();
  Finish(id, entry, err);
  // Delivered after the key is free, so that whoever waits on the future
  // may start the next operation under the same key.
  job->Deliver(err);
}

void Manager::Finish(const std::string& id,
                     const std::shared_ptr<WorkerEntry>& entry,
                     base::Error err) {
  {
    // Outcome, freed key and done change together, so whoever sees done also sees the error and
    // finds the key free.
    std::scoped_lock lock(mu_);
    entry->err = std::move(err);
    entry->active = false;
    ReleaseKeyLocked(entry->key, id);
    entry->done = true;
  }
  done_cv_.notify_all();
}

// The answer may be out of date once the lock is released; the check in StartJob is the one that
// decides.
bool Manager::KeyActive(std::string_view key) {
  std::scoped_lock lock(mu_);
  return active_.contains(key);
}

void Manager::ReleaseKeyLocked(const std::string& key, const std::string& id) {
  if (key.empty()) return;
  auto it = active_.find(key);
  // Only the holder's id frees the key. If the key now belongs to op2, a late release by op1
  // changes nothing.
  if (it != active_.end() && it->second == id) active_.erase(it);
}

base::Status Manager::Save(const base::Context& ctx, const Operation& operation,
                           std::string_view event) {
  KST_TRY(repository_.SaveOperation(ctx, operation));
  if (!event.empty()) {
    Publish(event, ToJson(operation));
    LogTransition(operation, event);
  }
  return base::Ok();
}

void Manager::SaveBestEffort(const Operation& operation,
                             std::string_view event) {
  if (base::Status saved = Save(base::Context::Background(), operation, event);
      !saved) {
    LogPersistFailure(operation, saved.error());
  }
}

void Manager::Persist(const Operation& operation) {
  if (base::Status saved =
          repository_.SaveOperation(base::Context::Background(), operation);
      !saved) {
    LogPersistFailure(operation, saved.error());
  }
}

void Manager::Publish(std::string_view event, events::Payload payload) {
  if (publisher_ != nullptr) publisher_->Publish(event, std::move(payload));
}

void Manager::Publish(std::string_view event, const Operation& operation) {
  if (publisher_ != nullptr) publisher_->Publish(event, ToJson(operation));
}

// Other events pass without a log line, and a failed operation without a message is logged with an
// empty one.
void Manager::LogTransition(const Operation& operation,
                            std::string_view event) {
  if (event == kEventCreated) {
    base::log::Info("operation started",
                    {{"type", operation.type}, {"title", operation.title}});
  } else if (event == kEventCompleted) {
    base::log::Info("operation completed",
                    {{"type", operation.type}, {"title", operation.title}});
  } else if (event == kEventFailed) {
    base::log::Error("operation failed",
                     {{"type", operation.type},
                      {"title", operation.title},
                      {"error", operation.error_message.value_or("")}});
  }
}

base::Result<std::vector<Operation>> Manager::List(const base::Context& ctx) {
  return ListLimit(ctx, kListLimit);
}

base::Result<std::vector<Operation>> Manager::ListLimit(
    const base::Context& ctx, int limit) {
  return repository_.ListOperations(ctx, limit);
}

// Changes stored records only; no event is sent for them here.
base::Result<int64_t> Manager::ReconcileInterrupted(const base::Context& ctx,
                                                    base::Time now) {
  return repository_.ReconcileInterruptedOperations(
      ctx, now, errs::kOperationInterrupted, kInterruptedMessage);
}

base::Status Manager::Delete(const base::Context& ctx, std::string_view id) {
  const std::string_view trimmed = base::TrimSpace(id);
  if (trimmed.empty()) {
    return base::Fail(
        errs::New(errs::kValidationError, "Select an operation to delete"));
  }
  // Storage goes first: if it refuses, the entry stays and the work can still be found by Cancel
  // and Wait.
  KST_TRY(repository_.DeleteFinishedOperation(ctx, trimmed));
  std::scoped_lock lock(mu_);
  if (auto it = workers_.find(trimmed); it != workers_.end()) {
    workers_.erase(it);
  }
  return base::Ok();
}

base::Result<int64_t> Manager::Clear(const base::Context& ctx) {
  KST_ASSIGN(int64_t count, repository_.ClearFinishedOperations(ctx));
  std::scoped_lock lock(mu_);
  // Entries of running work stay, since Cancel and Wait find it only through this map.
  std::erase_if(workers_,
                [](const auto& item) { return !item.second->active; });
  return count;
}

// Marks the entry, fires its cancel function if the worker has stored one, then waits for Finish
// or a refused start to set done. The wait has no time limit, and done is set only after the work
// returns, so the work must never call this for its own id.
base::Status Manager::Cancel(std::string_view id) {
  std::shared_ptr<WorkerEntry> entry;
  base::CancelFunc cancel;
  {
    std::scoped_lock lock(mu_);
    auto it = workers_.find(id);
    if (it == workers_.end() || !it->second->active) {
      return base::Fail(errs::New(errs::kOperationNotFound,
                                  "The operation is no longer running"));
    }
    // The shared pointer keeps the entry alive through the wait even if Delete or Clear erases it
    // from the map.
    entry = it->second;
    entry->cancel_requested = true;
    cancel = entry->cancel;
  }
  if (cancel_marked_hook_) cancel_marked_hook_();
  // Outside the lock: cancelling runs the work's own cancel callbacks.
  if (cancel) cancel();
  base::Error err;
  {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return entry->done; });
    err = entry->err;
  }
  // Work that finished without an error before it noticed the request also counts as a successful
  // cancel.
  if (!err || base::Is(err, base::kCanceled)) return base::Ok();
  return base::Fail(
      errs::New(errs::kFilePermissionDenied,
                "Could not fully clean up the cancelled operation", err));
}

base::Status Manager::Wait(const base::Context& ctx, std::string_view id) {
  std::unique_lock lock(mu_);
  auto it = workers_.find(id);
  if (it == workers_.end()) {
    return base::Fail(
        errs::New(errs::kOperationNotFound,
                  "The game version install task is no longer running"));
  }
  // Held by shared pointer, as the lock is released while waiting and the map may change. For work
  // that has already ended the condition is true at once.
  std::shared_ptr<WorkerEntry> entry = it->second;
  if (!ctx.Wait(done_cv_, lock, [&] { return entry->done; })) {
    return base::Fail(ctx.Err());
  }
  // Unlike Cancel, this returns a cancellation as a failure too.
  if (entry->err) return base::Fail(entry->err);
  return base::Ok();
}

// Work started this way has no record, key or entry, so Cancel and Wait cannot reach it.
bool Manager::Go(base::WorkerFunc fn) { return owner_.Go(std::move(fn)); }

}  // namespace kestrune::operations
