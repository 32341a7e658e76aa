/*
 * Keeps two maps in step: release key to holding task id, and task id to cancel handle. Begin
 * writes both under a single lock, Claim adds further keys to the first map, and Release removes
 * the task's entries from both, so a caller has to pass the same task id throughout. IsDownloading
 * and Cancel read without changing either map. The two Emit methods touch neither map and turn
 * their arguments into event payloads.
 */
#include "internal/mods/tasks.hpp"

#include <utility>

#include "internal/errs/errs.hpp"

namespace kestrune::mods {

std::string ReleaseKey(std::string_view mod_id, std::string_view release_id) {
  std::string key;
  // The extra 1 is room for the colon: "10" and "100" give "10:100".
  key.reserve(mod_id.size() + release_id.size() + 1);
  key.append(mod_id).append(":").append(release_id);
  return key;
}

ModTaskManager::Begun ModTaskManager::Begin(const base::Context& ctx,
                                            std::string_view task_id,
                                            std::string_view mod_id,
                                            std::string_view release_id) {
  auto [child, cancel] = base::Context::WithCancel(ctx);
  const std::string key = ReleaseKey(mod_id, release_id);
  std::string holder;
  {
    std::scoped_lock lock(mu_);
    if (auto it = active_.find(key); it != active_.end()) {
      // Copied while the lock is held, because a concurrent Release may erase the entry as soon as
      // it is dropped.
      holder = it->second;
    } else {
      active_.emplace(key, std::string(task_id));
      // Stored under the same lock as the key, so no other thread can see the release held by a
      // task that Cancel cannot find yet.
      cancels_.insert_or_assign(std::string(task_id), cancel);
      return Begun{.context = std::move(child)};
    }
  }
  // The refused child was not put into `cancels_`, so no later Cancel could reach it; it is ended
  // here.
  cancel();
  return Begun{.context = std::move(child),
               .holder = std::move(holder),
               .error = errs::New(errs::kModDownloadAlreadyActive,
                                  "This mod is already downloading")};
}

base::Status ModTaskManager::Claim(std::string_view task_id,
                                   std::string_view mod_id,
                                   std::string_view release_id) {
  std::string key = ReleaseKey(mod_id, release_id);
  std::scoped_lock lock(mu_);
  // An existing entry is left untouched, so `it` names the holder either way. If t2 holds the key
  // and t1 claims it, `added` is false and `it->second` is "t2".
  auto [it, added] = active_.try_emplace(key, std::string(task_id));
  if (!added && it->second != task_id) {
    return base::Fail(
        base::Error(ReleaseBusyError{it->second, std::move(key)}));
  }
  return base::Ok();
}

bool ModTaskManager::IsDownloading(std::string_view mod_id,
                                   std::string_view release_id) {
  const std::string key = ReleaseKey(mod_id, release_id);
  std::scoped_lock lock(mu_);
  return active_.contains(key);
}

base::Status ModTaskManager::Cancel(std::string_view task_id) {
  base::CancelFunc cancel;
  {
    std::scoped_lock lock(mu_);
    auto it = cancels_.find(task_id);
    if (it == cancels_.end()) {
      return base::Fail(
          errs::New(errs::kOperationNotFound, "Mod task not found"));
    }
    // Copied, not moved out, so a repeated Cancel before Release still finds the handle.
    cancel = it->second;
  }
  cancel();
  return base::Ok();
}

void ModTaskManager::Release(std::string_view task_id) {
  base::CancelFunc dropped;  // destroyed after the lock is released
  std::scoped_lock lock(mu_);
  // Keys are found by their holder, so a task need not list what it claimed; an unknown id removes
  // nothing.
  std::erase_if(active_,
                [&](const auto& entry) { return entry.second == task_id; });
  if (auto it = cancels_.find(task_id); it != cancels_.end()) {
    dropped = std::move(it->second);
    cancels_.erase(it);
  }
}

void ModTaskManager::EmitProgress(std::string_view task_id,
                                  std::string_view mod_id,
                                  const TaskProgress& p) {
  if (publisher_ == nullptr) return;
  publisher_->Publish(kTaskProgressEvent,
                      events::Payload{{"taskId", task_id},
                                      {"modId", mod_id},
                                      {"phase", p.phase},
                                      {"downloadedBytes", p.downloaded_bytes},
                                      {"totalBytes", p.total_bytes},
                                      {"progress", p.progress},
                                      {"message", p.message}});
}

void ModTaskManager::EmitDownloadsChanged(
    std::string_view task_id, std::string_view mod_id,
    const std::vector<DownloadedDependency>& deps) {
  if (publisher_ == nullptr) return;
  // Starting from an explicit array makes an empty `deps` arrive as an empty list.
  events::Payload list = events::Payload::array();
  for (const DownloadedDependency& d : deps) {
    list.push_back(
        {{"modId", d.mod_id}, {"name", d.name}, {"version", d.version}});
  }
  publisher_->Publish(
      kDownloadsChangedEvent,
      events::Payload{{"taskId", task_id},
                      {"modId", mod_id},
                      {"downloadedDependencies", std::move(list)}});
}

}  // namespace kestrune::mods
