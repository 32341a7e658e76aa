// The download port every service that fetches files uses, with its
// request and progress records and the queue progress travels through.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::downloads {

struct Request {
  std::string url = {};  // must begin with "https://"
  // The file is written to "<destination>.partial" and moved here only
  // after the checksum passed.
  std::string destination_path = {};
  std::string expected_checksum = {};   // hexadecimal; empty: not checked
  std::string checksum_algorithm = {};  // "md5", "sha256"; empty: SHA-256
  bool resume = false;                  // continue an existing partial file
  int64_t max_bytes = 0;  // of the whole file; 0 or less: no limit
};

struct Progress {
  int64_t downloaded_bytes = 0;  // including a resumed part
  int64_t total_bytes = -1;      // -1 when the server states no size
  int64_t bytes_per_second = 0;
};

// A bounded queue of progress reports between a download and its consumer.
// Offers never wait: a report that finds the queue full is dropped. The
// consumer closes the queue once the download has returned. Thread-safe.
class ProgressQueue {
 public:
  explicit ProgressQueue(size_t capacity) : capacity_(capacity) {}

  // False when the report was dropped (full or closed).
  bool TryPush(const Progress& progress);
  // The next report; nullopt once the queue is closed and drained, or when
  // ctx ends.
  std::optional<Progress> Pop(const base::Context& ctx);
  void Close();

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Progress> items_;
  bool closed_ = false;
};

class Downloader {
 public:
  virtual ~Downloader();
  // The stated length of the file at `url` (a HEAD request); -1 when the
  // server states none.
  virtual base::Result<int64_t> ContentLength(const base::Context& ctx,
                                              const std::string& url) = 0;
  // Fetches the file; `progress` may be null. A cancellation returns the
  // context's own error (base::IsCancellation holds).
  virtual base::Status Download(const base::Context& ctx,
                                const Request& request,
                                ProgressQueue* progress) = 0;
  // Returns once no transfer started for `destination_path` still holds its
  // partial file open: a caller whose context ended may get its answer
  // before the transfer has let go of the file.
  virtual void AwaitRelease(const std::string& destination_path) = 0;
};

}  // namespace kestrune::downloads
