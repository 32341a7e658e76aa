/*
 * Adds up the size of a data folder and copies it to another place. CopyDataContext measures the
 * source first, so progress has a total, then walks it on the calling thread, making folders and
 * links there and queuing regular files for a pool of workers. The first failure, from the walk or
 * a worker, is kept in the pool and is the one returned. Cancellation is checked for each entry
 * and as bytes are copied. The file system is synced only after all workers have been joined
 * without a failure.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/platform/dataroot/files.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::dataroot {

namespace {

struct DirEntry {
  std::string name;
  struct stat st;
};

// The folder's entries in lexical order, examined without following links.
base::Result<std::vector<DirEntry>> ListSorted(const std::string& dir) {
  // The returned entries hold their own names and stat data, so the folder is closed before the
  // callers recurse and nesting does not pile up open descriptors.
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return base::Fail(securefs::ErrnoError("open", dir, errno));
  std::vector<DirEntry> out;
  int dfd = dirfd(d);
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared before each read.
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{name, {}};
    if (fstatat(dfd, e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
      // errno is saved first, because closedir may change it.
      int err = errno;
      closedir(d);
      return base::Fail(
          securefs::ErrnoError("lstat", files::Join(dir, name), err));
    }
    out.push_back(std::move(entry));
    errno = 0;
  }
  int err = errno;
  closedir(d);
  if (err != 0) return base::Fail(securefs::ErrnoError("read", dir, err));
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name < b.name;
  });
  return out;
}

// Adds to *total, so nested calls share one sum: a 10-byte file beside a folder with a 5-byte file
// gives 15. Links and special files add nothing. Recursion passes false for top, so excluded names
// count below the first level.
base::Status SumTree(const base::Context& ctx, const std::string& dir, bool top,
                     int64_t* total) {
  KST_ASSIGN(std::vector<DirEntry> entries, ListSorted(dir));
  for (const DirEntry& e : entries) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    if (top && IsExcludedName(e.name)) continue;
    if (S_ISDIR(e.st.st_mode)) {
      KST_TRY(SumTree(ctx, files::Join(dir, e.name), false, total));
    } else if (S_ISREG(e.st.st_mode)) {
      *total += e.st.st_size;
    }
  }
  return base::Ok();
}

class ProgressCounter {
 public:
  explicit ProgressCounter(std::function<void(int64_t)> on_update)
      : on_update_(std::move(on_update)) {}
  // The sum is changed and read under one lock, so each update reports a total that includes its
  // own bytes. The callback runs after the lock is released, so it does not hold up the other
  // workers' counting.
  void Add(int64_t bytes) {
    int64_t now;
    {
      std::scoped_lock lock(mu_);
      copied_ += bytes;
      now = copied_;
    }
    if (on_update_) on_update_(now);
  }

 private:
  std::mutex mu_;
  int64_t copied_ = 0;
  std::function<void(int64_t)> on_update_;
};

// Streams one file, counting bytes as they move so that a large file shows
// progress while it is copied.
base::Status CopyOneFile(const base::Context& ctx, const std::string& from,
                         const std::string& to, const struct stat& st,
                         ProgressCounter& counter) {
  if (base::Error err = ctx.Err()) return base::Fail(err);
  // O_NOFOLLOW makes the open fail if the file listed earlier has since become a link.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return base::Fail(securefs::ErrnoError("open", from, errno));
  // O_TRUNC lets a repeated copy overwrite what an earlier one left. The mode given here is still
  // cut by the umask.
  int out =
      open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
           st.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    close(in);
    return base::Fail(securefs::ErrnoError("create", to, err));
  }
  base::Status status = files::CopyContents(in, out, from, to,
                                            [&](int64_t bytes) -> base::Status {
                                              counter.Add(bytes);
                                              if (base::Error err = ctx.Err())
                                                return base::Fail(err);
                                              return base::Ok();
                                            });
  if (status) {
    // Set after the contents: writing would change the modification time again and can clear the
    // set-id bits. fchmod ignores the umask, so a 0666 source created as 0644 under umask 022 ends
    // as 0666.
    fchmod(out, st.st_mode & 07777);
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    // Start the write-back now; CopyDataContext waits for all of it at the
    // end with one syncfs, far cheaper than a journal commit per file.
    sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  // close can report a late write error, so it counts as a failure, but it does not replace an
  // earlier one.
  if (close(out) != 0 && status)
    status = base::Fail(securefs::ErrnoError("close", to, errno));
  close(in);
  return status;
}

// A fixed set of copy workers fed by the tree walk; the first failure stops
// everything.
class CopyPool {
 public:
  // The context and the counter are held by reference and must outlive the pool.
  CopyPool(const base::Context& ctx, ProgressCounter& counter, unsigned workers)
      : ctx_(ctx), counter_(counter) {
    for (unsigned i = 0; i < workers; ++i)
      threads_.emplace_back([this] { Work(); });
  }
  // The owner has already read Finish's failure; this only makes sure that
  // no worker outlives the pool.
  ~CopyPool() { static_cast<void>(Finish()); }

  // False once a failure has happened.
  bool Submit(std::string from, std::string to, struct stat st) {
    // Blocks while 1024 jobs are waiting, so a large tree is not queued in memory all at once. A
    // failure also wakes it, since the workers then stop taking jobs and space might never come.
    std::unique_lock lock(mu_);
    space_.wait(lock, [&] { return queue_.size() < kMaxQueued || failed_; });
    if (failed_) return false;
    queue_.push_back({std::move(from), std::move(to), st});
    ready_.notify_one();
    return true;
  }

  // Later errors are dropped. Both conditions are signalled, because the walk may be waiting for
  // space while workers wait for jobs.
  void Fail(base::Error err) {
    std::scoped_lock lock(mu_);
    if (!failed_) {
      failed_ = true;
      error_ = std::move(err);
    }
    space_.notify_all();
    ready_.notify_all();
  }

  // Call it after the last Submit. Workers empty the queue before they leave, unless a failure
  // stops them. Joined threads are skipped, so the destructor can call it again.
  base::Status Finish() {
    {
      std::scoped_lock lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    std::scoped_lock lock(mu_);
    if (failed_) return base::Fail(error_);
    return base::Ok();
  }

 private:
  struct Job {
    std::string from, to;
    struct stat st;
  };
  static constexpr size_t kMaxQueued = 1024;

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock,
                    [&] { return !queue_.empty() || closed_ || failed_; });
        // After a failure the queued jobs are abandoned. Otherwise an empty queue here means it
        // was closed and all jobs have been taken.
        if (failed_ || queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        space_.notify_one();
      }
      // Runs without the lock, so files are copied in parallel. A worker that fails leaves at the
      // test above on its next round.
      base::Status s = CopyOneFile(ctx_, job.from, job.to, job.st, counter_);
      if (!s) Fail(s.error());
    }
  }

  const base::Context& ctx_;
  ProgressCounter& counter_;
  std::mutex mu_;
  std::condition_variable ready_, space_;
  std::deque<Job> queue_;
  bool closed_ = false;
  bool failed_ = false;
  base::Error error_;
  std::vector<std::thread> threads_;
};

// An existing folder is accepted with its mode unchanged, but a link to a folder is not, as lstat
// does not follow it. A new one keeps owner access so that it can be filled: 0550 becomes 0750,
// while 0755 stays.
base::Status MakeDir(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), 0700) != 0) {
    if (errno != EEXIST)
      return base::Fail(securefs::ErrnoError("mkdir", path, errno));
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return base::Fail(securefs::ErrnoError("mkdir", path, EEXIST));
    }
    return base::Ok();
  }
  chmod(path.c_str(), (mode & 07777) | 0700);
  return base::Ok();
}

base::Status CopyLink(const std::string& from, const std::string& to) {
  // readlink cuts a long target without an error, so a full buffer may hold only part of it and is
  // doubled, from 4096 to 8192 and so on. The text is copied as it stands, so a relative link
  // stays relative.
  std::vector<char> target(4096);
  for (;;) {
    ssize_t n = readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return base::Fail(securefs::ErrnoError("readlink", from, errno));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  std::string dest(target.begin(), target.end());
  // symlink fails if the name exists, so a leftover is removed first. Usually there is none, hence
  // the ignored result.
  unlink(to.c_str());
  if (symlink(dest.c_str(), to.c_str()) != 0) {
    return base::Fail(securefs::ErrnoError("symlink", to, errno));
  }
  return base::Ok();
}

base::Status WalkCopy(const base::Context& ctx, CopyPool& pool,
                      const std::string& from, const std::string& to,
                      bool top) {
  KST_ASSIGN(std::vector<DirEntry> entries, ListSorted(from));
  for (const DirEntry& e : entries) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    std::string src = files::Join(from, e.name);
    std::string dst = files::Join(to, e.name);
    if (S_ISDIR(e.st.st_mode)) {
      // The folder is made before anything in it is queued, so workers find the parent of each
      // file in place.
      KST_TRY(MakeDir(dst, e.st.st_mode));
      KST_TRY(WalkCopy(ctx, pool, src, dst, false));
    } else if (top && IsExcludedName(e.name)) {
      continue;
    } else if (S_ISLNK(e.st.st_mode)) {
      KST_TRY(CopyLink(src, dst));
    } else if (S_ISREG(e.st.st_mode)) {
      // The pool keeps the first failure; this only stops the walk.
      if (!pool.Submit(src, dst, e.st)) return base::Fail("copy stopped");
    }
    // Devices, pipes and sockets are not data: skipped.
  }
  return base::Ok();
}

// Every copied file reaches the disk before the copy counts as done: the
// move is recorded as complete only after this returns.
base::Status SyncFileSystem(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(securefs::ErrnoError("open", path, errno));
  // Syncs the whole file system that holds the path, so one call covers all files copied there.
  int rc = syncfs(fd);
  int err = errno;
  close(fd);
  if (rc != 0) return base::Fail(securefs::ErrnoError("sync", path, err));
  return base::Ok();
}

}  // namespace

base::Result<int64_t> TotalSizeContext(const base::Context& ctx,
                                       const std::string& folder) {
  int64_t total = 0;
  KST_TRY(SumTree(ctx, folder, true, &total));
  return total;
}

base::Status CopyDataContext(const base::Context& ctx,
                             const std::string& source,
                             const std::string& destination,
                             const ProgressFunc& progress) {
  KST_ASSIGN(int64_t total, TotalSizeContext(ctx, source));
  KST_TRY(securefs::MakeDirs(destination));
  // Runs on the worker threads. It refers to total and progress, which outlive the pool because
  // the pool is destroyed, and its threads joined, first.
  ProgressCounter counter([&](int64_t copied) {
    if (progress) progress(copied, total);
  });
  // hardware_concurrency may return 0 when the number is unknown; without a worker, the queue
  // would never empty.
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  CopyPool pool(ctx, counter, workers);
  base::Status walked = WalkCopy(ctx, pool, source, destination, true);
  // If the walk ended because Submit returned false, the pool already holds the real cause and
  // "copy stopped" is dropped. If the walk itself failed first, this hands its error to the pool
  // and stops the workers.
  if (!walked) pool.Fail(walked.error());
  KST_TRY(pool.Finish());
  return SyncFileSystem(destination);
}

}  // namespace kestrune::platform::dataroot
