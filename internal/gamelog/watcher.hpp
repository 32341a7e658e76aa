// Follows a running game's output and log files and copies the lines that
// look like errors into the launcher's log at error level, as
// "<instance>: <line>", so game errors show next to the launcher's own.
//
// Files followed, all in the launch log's folder: the launch log (the
// game's standard output and error) from its beginning; "main.log" from its
// end at Watch, or from its beginning when it appears later; every
// "crashreport-*.txt" that appears after Watch, whole, every line of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune::gamelog {

using namespace std::chrono_literals;

inline constexpr auto kPollInterval = 500ms;
inline constexpr int64_t kMaxReadBytes = 65536;      // per file and poll
inline constexpr size_t kMaxPendingBytes = 131072;   // per file, no line feed
inline constexpr int kLinesPerWindow = 50;           // per watcher
inline constexpr auto kRateWindow = 1s;
inline constexpr size_t kMaxLineCodePoints = 2000;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Whether a trimmed line looks like a game error.
bool LooksLikeError(std::string_view line);

// One watcher's files and rate limit. Not thread safe: Watch touches it on
// the caller's thread for Open and on its own task afterwards.
class Tailer {
 public:
  Tailer(std::string instance_name, std::string log_path,
         Clock now = std::chrono::steady_clock::now);
  ~Tailer();
  Tailer(const Tailer&) = delete;
  Tailer& operator=(const Tailer&) = delete;

  // Opens the launch log from its beginning and "main.log" from its end,
  // and takes the crash reports already present as seen.
  void Open();
  // Looks for new files, then reads each open file once. The final poll
  // also forwards a last line without line feed and ignores the rate limit.
  void Poll(bool final);
  // Closes every file; a failure is logged at debug level.
  void Close();

 private:
  struct LogFile {
    int fd = -1;
    int64_t offset = 0;    // of the next read
    std::string pending;   // read after the last line feed
    bool raw = false;      // a crash report: every line is forwarded
  };

  bool OpenFile(const std::string& path, bool from_end, bool raw);
  void Discover();
  void Read(const std::string& path, LogFile& file, bool final);
  void Forward(std::string_view line, bool raw, bool final);
  bool Allow();

  std::string instance_name_;
  std::string log_path_;
  std::string dir_;
  std::string main_log_;
  std::map<std::string, LogFile> files_;
  std::set<std::string> seen_;
  Clock now_;
  std::chrono::steady_clock::time_point window_{};
  int lines_ = 0;
};

struct WatchOptions {
  Clock now = std::chrono::steady_clock::now;
  // Blocks until the next poll is due; false once `stop` is requested.
  // Empty: every kPollInterval.
  std::function<bool(std::stop_token stop)> next_poll;
};

// Makes the watcher do its final read, close its files and end; returns
// only after that. Only the first call acts; later calls return at once.
using StopFunc = std::function<void()>;

// Opens the files on the calling thread, then follows them on a thread of
// its own until the stop function is called.
StopFunc Watch(std::string instance_name, std::string log_path,
               WatchOptions options = {});

}  // namespace kestrune::gamelog
