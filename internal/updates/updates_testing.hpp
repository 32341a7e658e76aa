// In-memory stand-ins for the self-update service's ports: a release
// source that answers a set update, a downloader that serves set bodies
// with a stated digest, a verifier and an installer that record their calls
// and fail on demand.
#pragma once

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/downloads/downloads.hpp"
#include "internal/updates/updates.hpp"

namespace kestrune::updates::testkit {

class FakeSource final : public Source {
 public:
  base::Result<Update> Check(const base::Context&, std::string_view current,
                             std::string_view channel) override {
    std::scoped_lock lock(mu_);
    calls.push_back(std::string(current) + "|" + std::string(channel));
    if (error) return base::Fail(*error);
    return update;
  }

  std::mutex mu_;
  Update update;
  std::optional<base::Error> error;
  std::vector<std::string> calls;
};

// Serves each registered address; a request whose expected digest differs
// from the registered one fails as a checksum mismatch and leaves nothing.
// Sends `reports` to the progress queue before writing the file. With
// `hold` set, a download waits for Release() before it answers.
class FakeDownloader final : public downloads::Downloader {
 public:
  struct File {
    std::string body;
    std::string sha256;
  };

  base::Result<int64_t> ContentLength(const base::Context&,
                                      const std::string& url) override {
    auto it = files.find(url);
    if (it == files.end()) return base::Fail("HTTP 404");
    return static_cast<int64_t>(it->second.body.size());
  }

  base::Status Download(const base::Context&, const downloads::Request& request,
                        downloads::ProgressQueue* progress) override {
    {
      std::unique_lock lock(mu_);
      requests.push_back(request);
      started_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !hold || released_; });
    }
    auto it = files.find(request.url);
    if (it == files.end()) return base::Fail("download: HTTP 404");
    if (!request.expected_checksum.empty() &&
        request.expected_checksum != it->second.sha256) {
      return base::Fail("checksum mismatch");
    }
    if (request.max_bytes > 0 &&
        static_cast<int64_t>(it->second.body.size()) > request.max_bytes) {
      return base::Fail("download exceeds the size limit");
    }
    if (progress != nullptr) {
      for (const downloads::Progress& report : reports) {
        // The consumer keeps up: wait for room instead of dropping.
        while (!progress->TryPush(report)) std::this_thread::yield();
      }
    }
    std::ofstream(request.destination_path, std::ios::binary)
        << it->second.body;
    return base::Ok();
  }

  void AwaitRelease(const std::string&) override {}

  void AwaitStarted() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  void Release() {
    std::scoped_lock lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  std::map<std::string, File> files;
  std::vector<downloads::Progress> reports;
  bool hold = false;
  std::vector<downloads::Request> requests;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  bool released_ = false;
};

class FakeVerifier final : public SignatureVerifier {
 public:
  base::Status Verify(const base::Context&, const std::string& path) override {
    paths.push_back(path);
    if (error) return base::Fail(*error);
    return base::Ok();
  }
  std::optional<base::Error> error;
  std::vector<std::string> paths;
};

class FakeInstaller final : public Installer {
 public:
  base::Status Apply(const base::Context&, const std::string& archive_path,
                     int64_t pid) override {
    applied.emplace_back(archive_path, pid);
    if (error) return base::Fail(*error);
    return base::Ok();
  }
  std::optional<base::Error> error;
  std::vector<std::pair<std::string, int64_t>> applied;
};

}  // namespace kestrune::updates::testkit
