/*
 * Polls a game's log files and forwards their error lines to the launcher's log. Each poll looks
 * for new files, reads one chunk from every open file, splits it into lines and passes them
 * through trimming, the error filter and the rate limit. What follows the last line feed waits in
 * the file's pending text for the next poll. Watch opens the files on the caller's thread and then
 * hands the Tailer to a task, which polls until stopped, polls a final time and closes the files.
 */
#include "internal/gamelog/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace kestrune::gamelog {

namespace {

constexpr char kMainLog[] = "main.log";
constexpr char kCrashReportPattern[] = "crashreport-*.txt";
constexpr char kEllipsis[] = "\xe2\x80\xa6";

// Tested against trimmed lines, so the indented-frame alternative never
// matches; frame lines are not forwarded.
const RE2& ErrorPattern() {
  // Compiled once, on the first call. The leading (?i) covers all alternatives, so [^a-z] rejects
  // capitals too: "Error: disk full" matches at the line start, while "myerror: x" does not.
  static const RE2 pattern(
      R"((?i)\[(error|fatal|critical|exception|stacktrace|stack trace|crash)\])"
      R"(|\b(?:unhandled exception|stack trace|fatal error|crash report|exception thrown|crashed?)\b)"
      R"(|\b[A-Z][A-Za-z0-9_.]+Exception\b|^\s+at [a-z]|(^|[^a-z])error:)");
  return pattern;
}

// Reads errno itself, so it must be called before anything else can overwrite the failed call's
// value.
base::Error ErrnoError(std::string_view what) {
  return base::Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

// The first kMaxLineCodePoints code points, then an ellipsis.
std::string Shorten(std::string_view line) {
  size_t points = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    bool starts_point = !base::utf8::IsContinuation(line[i]);
    // Cuts at the first byte of code point 2001, so no character is split; a line of exactly 2000
    // comes back whole, without the ellipsis.
    if (starts_point && ++points > kMaxLineCodePoints) {
      return std::string(line.substr(0, i)) + kEllipsis;
    }
  }
  return std::string(line);
}

}  // namespace

bool LooksLikeError(std::string_view line) {
  return RE2::PartialMatch(line, ErrorPattern());
}

// Members are initialised in the order the class declares them: dir_ needs log_path_, and
// main_log_ needs dir_. Keep that order when adding fields.
Tailer::Tailer(std::string instance_name, std::string log_path, Clock now)
    : instance_name_(std::move(instance_name)),
      log_path_(std::move(log_path)),
      dir_(std::filesystem::path(log_path_).parent_path().string()),
      main_log_((std::filesystem::path(dir_) / kMainLog).string()),
      now_(std::move(now)) {}

Tailer::~Tailer() { Close(); }

// The path must not be open already: insert_or_assign would replace the entry without closing its
// descriptor. Discover checks files_ or seen_ for this reason.
bool Tailer::OpenFile(const std::string& path, bool from_end, bool raw) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  LogFile file;
  file.fd = fd;
  file.raw = raw;
  if (struct stat st; from_end && fstat(fd, &st) == 0) file.offset = st.st_size;
  files_.insert_or_assign(path, std::move(file));
  return true;
}

void Tailer::Open() {
  // A failure is only logged, because Discover tries again at every poll.
  if (!OpenFile(log_path_, /*from_end=*/false, /*raw=*/false)) {
    base::log::Debug("could not open the game output for error capture",
                     {{"instance", instance_name_}, {"path", log_path_}});
  }
  OpenFile(main_log_, /*from_end=*/true, /*raw=*/false);
  // Crash reports already there belong to earlier runs.
  if (DIR* dir = opendir(dir_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // fnmatch returns 0 for a match. The path is built just as in Discover, since seen_ compares
      // whole strings.
      if (fnmatch(kCrashReportPattern, entry->d_name, 0) == 0)
        seen_.insert((std::filesystem::path(dir_) / entry->d_name).string());
    }
    closedir(dir);
  }
}

void Tailer::Discover() {
  if (!files_.contains(log_path_)) OpenFile(log_path_, false, false);
  // A "main.log" that was missing in Open holds only text from after it, so it is read from offset
  // 0.
  if (!files_.contains(main_log_)) OpenFile(main_log_, false, false);
  DIR* dir = opendir(dir_.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_type == DT_DIR ||
        fnmatch(kCrashReportPattern, entry->d_name, 0) != 0)
      continue;
    std::string path = (std::filesystem::path(dir_) / entry->d_name).string();
    // An open failure is not retried: the report counts as seen.
    if (seen_.insert(path).second) OpenFile(path, false, /*raw=*/true);
  }
  closedir(dir);
}

void Tailer::Poll(bool final) {
  // Comes before the reads, so that a file found now is read in the same poll.
  Discover();
  // The map goes by path, so lines are forwarded file by file, not by time, and earlier paths draw
  // first on the shared rate limit.
  for (auto& [path, file] : files_) Read(path, file, final);
}

void Tailer::Read(const std::string& path, LogFile& file, bool final) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    base::log::Debug("could not read the game output",
                     {{"instance", instance_name_},
                      {"path", path},
                      {"error", ErrnoError("stat")}});
    return;
  }
  int64_t size = st.st_size;
  if (size < file.offset) {  // truncated or replaced
    file.offset = 0;
    // The unfinished line came from the old content and must not be joined to the new.
    file.pending.clear();
  }
  std::string chunk;
  if (size > file.offset) {
    // A longer backlog is spread over several polls, 64 KiB each.
    chunk.resize(static_cast<size_t>(std::min(size - file.offset, kMaxReadBytes)));
    ssize_t n = pread(file.fd, chunk.data(), chunk.size(), file.offset);
    if (n <= 0) {
      file.offset = 0;
      chunk.clear();
    } else {
      chunk.resize(static_cast<size_t>(n));
      // Advances by what was really read, which can be less than asked for.
      file.offset += n;
    }
  }
  // With pending text the work goes on even without new bytes, so the final poll can forward an
  // unfinished last line.
  if (chunk.empty() && file.pending.empty()) return;
  file.pending += chunk;
  // Checked before splitting, on old and new text together. Two full reads without a line feed
  // make 131072 bytes and are kept; a third makes 196608 and all of it is dropped.
  if (file.pending.size() > kMaxPendingBytes) {
    file.pending.clear();
    return;
  }
  std::string_view rest = file.pending;
  for (size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
    Forward(rest.substr(0, lf), file.raw, final);
    rest.remove_prefix(lf + 1);
  }
  if (final && !rest.empty()) {
    Forward(rest, file.raw, final);
    rest = {};
  }
  // rest points into pending, so the remainder is copied to a new string before pending is
  // replaced.
  file.pending = std::string(rest);
}

void Tailer::Forward(std::string_view line, bool raw, bool final) {
  line = base::TrimSpace(line);
  if (line.empty()) return;
  if (!raw && !LooksLikeError(line)) return;
  // Asked last, so blank and filtered lines use up none of the allowance. A refused line is lost,
  // not delayed.
  if (!final && !Allow()) return;
  base::log::Error(instance_name_ + ": " + Shorten(line));
}

bool Tailer::Allow() {
  auto now = now_();
  // A window starts with the first line that comes a second or more after the last start: after 50
  // lines at 0 ms, one at 999 ms is refused and one at 1000 ms opens a new window.
  if (now - window_ >= kRateWindow) {
    window_ = now;
    lines_ = 0;
  }
  if (lines_ == kLinesPerWindow) return false;
  ++lines_;
  return true;
}

void Tailer::Close() {
  for (auto& [path, file] : files_) {
    if (file.fd < 0) continue;
    if (close(file.fd) != 0) {
      base::log::Debug("could not close game log file",
                       {{"path", path}, {"error", ErrnoError("close")}});
    }
    file.fd = -1;
  }
  // Leaves nothing to close, so the destructor may call this again after the task has.
  files_.clear();
}

namespace {

bool WaitPollInterval(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is always false, so only the timeout or a stop request ends the wait.
  cv.wait_for(lock, stop, kPollInterval, [] { return false; });
  return !stop.stop_requested();
}

// Shared by the stop function's copies and the watcher task.
struct Watcher {
  Watcher(std::string instance_name, std::string log_path, Clock now)
      : tailer(std::move(instance_name), std::move(log_path), std::move(now)) {}
  Tailer tailer;
  // Declared after tailer and so destroyed before it: the jthread's destructor requests a stop and
  // joins while the tailer still exists.
  std::jthread task;
  std::atomic<bool> stopped = false;
};

}  // namespace

StopFunc Watch(std::string instance_name, std::string log_path,
               WatchOptions options) {
  auto watcher = std::make_shared<Watcher>(
      std::move(instance_name), std::move(log_path), std::move(options.now));
  // Done before the thread starts, so text added to "main.log" once Watch has returned counts as
  // new.
  watcher->tailer.Open();
  auto next_poll = options.next_poll ? std::move(options.next_poll)
                                     : std::function<bool(std::stop_token)>(
                                           WaitPollInterval);
  // The task holds the tailer by reference: the stop function owns the
  // watcher and joins the task before it can go.
  watcher->task = std::jthread(
      [&tailer = watcher->tailer, next_poll](std::stop_token stop) {
        while (next_poll(stop)) tailer.Poll(/*final=*/false);
        // Picks up what was written since the last regular poll.
        tailer.Poll(/*final=*/true);
        tailer.Close();
      });
  return [watcher] {
    // Only one caller gets past this, as joining a thread a second time would throw.
    if (watcher->stopped.exchange(true)) return;
    watcher->task.request_stop();
    watcher->task.join();
  };
}

}  // namespace kestrune::gamelog
