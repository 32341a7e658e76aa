// In-memory stand-ins for the mod services' ports.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/mods/mod_files.hpp"
#include "internal/mods/ports.hpp"
#include "internal/mods/repository.hpp"
#include "internal/mutations/reservations.hpp"
#include "internal/snapshots/safety/safety_snapshotter.hpp"

namespace kestrune::mods::testkit {

// Rows in memory with the stored rows' rules. `fail_saves_of` names a mod
// id whose saves fail.
class MemoryRepository final : public Repository {
 public:
  // Ids are not checked for duplicates; GetInstance returns the first instance added under an id.
  void AddInstance(InstanceRef instance) {
    std::scoped_lock lock(mu_);
    instances_.push_back(std::move(instance));
  }

  base::Result<InstanceRef> GetInstance(const base::Context&,
                                        std::string_view id) override {
    std::scoped_lock lock(mu_);
    for (const InstanceRef& i : instances_) {
      if (i.id == id) return i;
    }
    return base::Fail(errs::New(errs::kInstanceNotFound, "Instance not found"));
  }
  base::Result<std::vector<InstanceRef>> ListInstances(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    return instances_;
  }
  base::Result<std::map<std::string, InstalledModCounts>> CountModsByInstance(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    std::map<std::string, InstalledModCounts> out;
    for (const auto& [id, mod] : mods_) {
      // The map creates the entry on first use, so an instance without mods is absent from the
      // result rather than present with zeros.
      InstalledModCounts& counts = out[mod.instance_id];
      ++counts.total;
      if (mod.enabled) ++counts.enabled;
    }
    return out;
  }

  base::Result<std::vector<InstalledMod>> ListMods(
      const base::Context&, std::string_view instance_id) override {
    std::scoped_lock lock(mu_);
    std::vector<InstalledMod> out;
    for (const auto& [id, mod] : mods_) {
      if (mod.instance_id == instance_id) out.push_back(mod);
    }
    // Rows come out of the map in id order and the sort is stable, so mods with equal names stay
    // ordered by id.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.name < b.name;
    });
    return out;
  }
  base::Result<InstalledMod> GetMod(const base::Context&,
                                    std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = mods_.find(std::string(id));
    if (it == mods_.end()) return base::Fail(NotFound());
    return it->second;
  }
  base::Status SaveMod(const base::Context&, const InstalledMod& mod) override {
    std::scoped_lock lock(mu_);
    return SaveLocked(mod);
  }
  base::Status DeleteMod(const base::Context&, std::string_view id) override {
    std::scoped_lock lock(mu_);
    return DeleteLocked(id);
  }
  base::Status ApplyModChanges(const base::Context&,
                               std::span<const ModChange> changes) override {
    std::scoped_lock lock(mu_);
    // Counted before the changes run, so a batch that fails still raises Batches().
    ++batches_;
    for (const ModChange& change : changes) {
      // Uses the Locked helpers because this call already holds the mutex; SaveMod or DeleteMod
      // would lock it a second time and, as it is not recursive, hang. The changes run in the
      // order given, so a later one sees the effect of an earlier one.
      KST_TRY(change.remove ? DeleteLocked(change.mod.id)
                            : SaveLocked(change.mod));
    }
    return base::Ok();
  }

  // Every row, by id.
  std::map<std::string, InstalledMod> Rows() const {
    std::scoped_lock lock(mu_);
    return mods_;
  }
  int Batches() const {
    std::scoped_lock lock(mu_);
    return batches_;
  }
  // Stays in force until it is called again; an empty id turns the failure off.
  void FailSavesOf(std::string id) {
    std::scoped_lock lock(mu_);
    fail_saves_of_ = std::move(id);
  }

 private:
  static base::Error NotFound() {
    return errs::New(errs::kModNotFound, "Mod not found");
  }
  // The caller must hold the mutex. Adds the row or updates the one with the same id, through
  // single saves and batches alike.
  base::Status SaveLocked(const InstalledMod& mod) {
    // The emptiness check keeps a row with an empty id from failing when no failure was asked for.
    // The refusal comes before any change, so the stored row stays as it was.
    if (!fail_saves_of_.empty() && mod.id == fail_saves_of_) {
      return base::Fail("disk full");
    }
    // Leaves an existing row untouched and reports whether one was added, which decides if the
    // update below is needed.
    auto [it, added] = mods_.try_emplace(mod.id, mod);
    InstalledMod& row = it->second;
    if (!added) {
      // An update must not move a mod to another instance or change when it was installed. For a
      // row stored under instance "a", saving the same id with instance "b" replaces the other
      // fields but keeps "a" and the first installation time.
      const std::string instance = row.instance_id;
      const base::Time installed = row.installed_at;
      row = mod;
      row.instance_id = instance;
      row.installed_at = installed;
    }
    // Applied to new and updated rows alike, so a reader gets the normalised policy and not
    // necessarily the text that was saved.
    row.update_policy = NormalizeUpdatePolicy(row.update_policy);
    return base::Ok();
  }
  // The caller must hold the mutex. Deleting an unknown id is an error, which also ends a batch
  // that contains it.
  base::Status DeleteLocked(std::string_view id) {
    if (mods_.erase(std::string(id)) == 0) return base::Fail(NotFound());
    return base::Ok();
  }

  // Mutable so that the const readers can lock it too.
  mutable std::mutex mu_;
  std::vector<InstanceRef> instances_;
  std::map<std::string, InstalledMod> mods_;
  std::string fail_saves_of_;
  int batches_ = 0;
};

// Mod folders as the test sets them: `scanned` is what Scan returns, each
// call can be replaced, and the changing calls are recorded.
class FakeFiles final : public FileManager {
 public:
  bool folder_exists = true;
  std::vector<DiscoveredMod> scanned;
  std::vector<std::string> installed_sources;
  std::vector<std::string> removed;
  std::function<base::Result<InstalledFile>(const std::string& source,
                                            const std::string& dir)>
      install = [](const std::string& source, const std::string& dir) {
        // A source without a slash gives npos, and npos + 1 wraps to 0, so the whole text is the
        // name. For "/tmp/oak.zip" and "/inst" the path is "/inst/Mods/oak.zip", with a fixed size
        // of 7 bytes.
        const size_t slash = source.rfind('/');
        return base::Result<InstalledFile>(
            InstalledFile{dir + "/Mods/" + source.substr(slash + 1), 7});
      };
  std::function<base::Result<std::string>(const std::string& path,
                                          const std::string& dir, bool)>
      set_enabled =
          [](const std::string& path, const std::string& dir, bool enabled) {
            // Only the folder changes: disabling "/inst/Mods/oak.zip" gives
            // "/inst/ModsDisabled/oak.zip". Nothing is moved, and `scanned` stays as the test set
            // it.
            const size_t slash = path.rfind('/');
            return base::Result<std::string>(
                dir + (enabled ? "/Mods/" : "/ModsDisabled/") +
                path.substr(slash + 1));
          };

  bool IsFolder(const std::string&) override { return folder_exists; }
  base::Status EnsureLayout(const std::string&) override { return base::Ok(); }
  base::Result<std::vector<DiscoveredMod>> Scan(const std::string&) override {
    return scanned;
  }
  base::Result<InstalledFile> Install(const base::Context& ctx,
                                      const std::string& source,
                                      const std::string& dir) override {
    // A cancelled context fails before the source is recorded, so `installed_sources` lists only
    // the calls that reached `install`, including those it made fail.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    installed_sources.push_back(source);
    return install(source, dir);
  }
  base::Result<InstalledFile> InstallOrReplace(const base::Context& ctx,
                                               const std::string& source,
                                               const std::string& dir,
                                               const std::string&) override {
    // The file to be replaced is ignored: the call is recorded as a plain installation, and
    // nothing is added to `removed`.
    return Install(ctx, source, dir);
  }
  base::Result<std::string> SetEnabled(const std::string& path,
                                       const std::string& dir,
                                       bool enabled) override {
    return set_enabled(path, dir, enabled);
  }
  base::Status Remove(const std::string& path, const std::string&) override {
    // Any path is accepted and recorded, even one outside the mod folders, so a test can check
    // exactly what was asked for.
    removed.push_back(path);
    return base::Ok();
  }
};

// A catalog of fixed records; `fail_list` makes List fail and `offline`
// every call. `on_get` runs before each details answer (a stalled reply, a
// write beside it). Counts the requests and keeps the last search.
class FakeCatalog final : public Catalog {
 public:
  std::vector<ModSummary> summaries;
  std::map<std::string, ModDetails> details;
  std::vector<ModTag> tags;
  ModSearchResult search_result;
  bool fail_list = false;
  bool offline = false;
  std::function<void(const base::Context&, std::string_view)> on_get;
  // Atomic, so requests from several threads can be counted without the mutex, which guards only
  // the last search.
  std::atomic<int> details_requests = 0;
  std::atomic<int> list_requests = 0;
  std::atomic<int> search_requests = 0;

  base::Result<ModDetails> Get(const base::Context& ctx,
                               std::string_view mod_id) override {
    ++details_requests;
    // Runs before the context is checked, so a hook that cancels the context makes this same
    // request fail. It also runs before the lookup, so details the hook changes are the ones
    // returned. No lock is held during the hook.
    if (on_get) on_get(ctx, mod_id);
    if (base::Error err = ctx.Err()) return base::Fail(Unavailable(err));
    if (offline) return base::Fail(Unavailable({}));
    auto it = details.find(std::string(mod_id));
    // A plain error, unlike the application error of an offline catalog, so a test can tell an
    // unknown mod from an unreachable catalog.
    if (it == details.end()) return base::Fail("no such mod");
    return it->second;
  }
  base::Result<std::vector<ModSummary>> List(const base::Context&) override {
    ++list_requests;
    if (fail_list || offline) return base::Fail("catalog offline");
    return summaries;
  }
  base::Result<std::vector<ModTag>> ListTags(const base::Context&) override {
    if (offline) return base::Fail(Unavailable({}));
    return tags;
  }
  base::Result<ModSearchResult> Search(const base::Context&,
                                       const ModSearchQuery& query) override {
    ++search_requests;
    {
      std::scoped_lock lock(mu_);
      // Stored before the offline check, so a search that fails is still counted and can be read
      // back through LastSearch().
      last_search_ = query;
    }
    if (offline) return base::Fail(Unavailable({}));
    return search_result;
  }
  ModSearchQuery LastSearch() const {
    std::scoped_lock lock(mu_);
    return last_search_;
  }

  // Public and static, so a test can build the same error for its own use; the cause is kept
  // inside, such as the context's error after a cancellation.
  static base::Error Unavailable(base::Error cause) {
    return errs::New(errs::kModCatalogUnavailable,
                     "The mod catalog is temporarily unavailable",
                     std::move(cause), true);
  }

 private:
  mutable std::mutex mu_;
  ModSearchQuery last_search_;
};

// Favourite ids in memory, listed in ascending order.
class MemoryFavorites final : public FavoriteStore {
 public:
  base::Result<std::vector<std::string>> ListFavoriteModIds(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    // The set keeps the ids unique and sorted as text, so "10" comes before "9".
    return std::vector<std::string>(ids_.begin(), ids_.end());
  }
  base::Status SetModFavorite(const base::Context&, std::string_view mod_id,
                              bool favorite) override {
    std::scoped_lock lock(mu_);
    // Both directions can be repeated: adding a favourite twice keeps one entry, and removing an
    // unknown id succeeds.
    if (favorite) {
      ids_.insert(std::string(mod_id));
    } else {
      ids_.erase(std::string(mod_id));
    }
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::set<std::string> ids_;
};

// Downloaded releases keyed "<mod id>:<release id>"; `fail_list` makes List
// fail, and a mod id in `fail_deletes_of` makes its deletions fail.
class FakeDownloads final : public DownloadedStore {
 public:
  std::map<std::string, DownloadedMod> entries;
  bool fail_list = false;
  std::string fail_deletes_of;
  std::vector<std::string> deleted;
  int saves = 0;

  base::Status Delete(const base::Context&, std::string_view mod_id,
                      std::string_view release_id) override {
    std::scoped_lock lock(mu_);
    // An empty `fail_deletes_of` means no failure. A refused deletion keeps the entry and is not
    // added to `deleted`.
    if (!fail_deletes_of.empty() && mod_id == fail_deletes_of) {
      return base::Fail("disk full");
    }
    // Deleting an entry that does not exist succeeds and is still recorded, unlike DeleteMod in
    // the repository above, which reports an unknown id.
    entries.erase(Key(mod_id, release_id));
    deleted.push_back(Key(mod_id, release_id));
    return base::Ok();
  }
  base::Result<std::string> FilePath(std::string_view mod_id,
                                     std::string_view release_id,
                                     std::string_view file_name) override {
    // Only builds the text, such as "/cache/mods/10/100/oak.zip"; no file is created and no entry
    // is needed.
    return "/cache/mods/" + std::string(mod_id) + "/" +
           std::string(release_id) + "/" + std::string(file_name);
  }
  base::Result<DownloadedMod> Get(const base::Context&, std::string_view mod_id,
                                  std::string_view release_id) override {
    std::scoped_lock lock(mu_);
    auto it = entries.find(Key(mod_id, release_id));
    if (it == entries.end()) {
      return base::Fail(errs::New(errs::kModVersionNotFound,
                                  "Downloaded mod version not found"));
    }
    return it->second;
  }
  base::Result<std::vector<DownloadedMod>> List(const base::Context&) override {
    std::scoped_lock lock(mu_);
    if (fail_list) return base::Fail("store unreadable");
    std::vector<DownloadedMod> out;
    // Follows the order of the text keys, so "10:1" comes before "9:1".
    for (const auto& [key, mod] : entries) out.push_back(mod);
    return out;
  }
  base::Status Save(const base::Context&, const DownloadedMod& mod) override {
    std::scoped_lock lock(mu_);
    ++saves;
    // A second save of the same mod and release replaces the first entry, while `saves` counts
    // both.
    entries[Key(mod.mod_id, mod.version_id)] = mod;
    return base::Ok();
  }

  // Tests that fill `entries` directly must use this form of key, or Get and Delete will not find
  // the entry; mod "10" with release "100" is "10:100".
  static std::string Key(std::string_view mod_id, std::string_view release_id) {
    return std::string(mod_id) + ":" + std::string(release_id);
  }

 private:
  std::recursive_mutex mu_;
};

// An instance lock that refuses the instances in `held` and counts the
// reservations still taken.
class FakeLock final : public mutations::InstanceReservations {
 public:
  std::vector<std::string> held;

  base::Result<ReleaseFunc> Lock(std::string_view instance_id,
                                 std::string_view label) override {
    std::scoped_lock lock(mu_);
    // The label is kept before the refusal is decided, so Labels() includes the attempts that were
    // turned down.
    labels_.emplace_back(label);
    if (std::find(held.begin(), held.end(), instance_id) != held.end()) {
      return base::Fail(errs::New(
          errs::kSnapshotInProgress,
          "Wait for the running operation on this instance to finish"));
    }
    // Only `held` causes a refusal: a second Lock on the same instance succeeds and raises the
    // count again. The count covers all instances together, so zero means each reservation was
    // given back.
    ++taken_;
    // The returned function captures this object, which must therefore outlive it. It takes the
    // mutex itself, so it must not be called while that is held.
    return ReleaseFunc([this] {
      std::scoped_lock lock(mu_);
      --taken_;
    });
  }
  // The mod services never ask about running games.
  base::Result<ReleaseFunc> Guard(std::string_view instance_id,
                                  std::string_view label,
                                  std::string_view) override {
    return Lock(instance_id, label);
  }
  bool Running(std::string_view) const override { return false; }
  int Taken() const {
    std::scoped_lock lock(mu_);
    return taken_;
  }
  std::vector<std::string> Labels() const {
    std::scoped_lock lock(mu_);
    return labels_;
  }

 private:
  mutable std::mutex mu_;
  int taken_ = 0;
  std::vector<std::string> labels_;
};

// Owns copies of the texts, because the views passed to Create may not outlive the call.
struct SnapshotRequest {
  std::string instance_id;
  std::string reason;
  std::map<std::string, std::string> context;
};

// Records the safety snapshots asked for; `fail` refuses them.
class RecordingSnapshotter final : public snapshots::SafetySnapshotter {
 public:
  bool fail = false;
  std::vector<SnapshotRequest> requests;

  base::Status Create(
      const base::Context&, std::string_view instance_id,
      std::string_view reason,
      const std::map<std::string, std::string>& context) override {
    // Recorded before the failure is returned, so a test can see that a snapshot was requested
    // even when it is refused.
    requests.push_back(
        {std::string(instance_id), std::string(reason), context});
    if (fail) return base::Fail("no space for the snapshot");
    return base::Ok();
  }
};

}  // namespace kestrune::mods::testkit
