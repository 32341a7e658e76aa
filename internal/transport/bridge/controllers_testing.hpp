// Stand-ins for the controllers' shell ports: a lifecycle that never ends,
// an opener that records what it was asked to open, and dialogs that answer
// from a script and record what they showed.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/fserror.hpp"
#include "internal/transport/bridge/dialogs.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::bridge::testkit {

class BackgroundLifecycle final : public Lifecycle {
 public:
  base::Context Context() const override {
    return base::Context::Background();
  }
  bool Go(base::WorkerFunc worker) override {
    worker(base::Context::Background());
    return true;
  }
};

class RecordingOpener final : public desktop::Opener {
 public:
  base::Status OpenDirectory(const std::string& path) override {
    std::scoped_lock lock(mu_);
    if (directory_failure) return base::Fail(directory_failure);
    opened_.push_back("dir:" + path);
    return base::Ok();
  }
  base::Status OpenUrl(const std::string& address) override {
    std::scoped_lock lock(mu_);
    opened_.push_back("url:" + address);
    return base::Ok();
  }
  std::vector<std::string> Opened() const {
    std::scoped_lock lock(mu_);
    return opened_;
  }

  base::Error directory_failure;  // set before use

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
};

// Answers each dialog with the next scripted path ("" cancels, none left
// cancels too) and records what it showed. Safe from any thread.
class ScriptedDialogs final : public Dialogs {
 public:
  enum class Kind { kOpenFile, kOpenFiles, kSaveFile, kOpenFolder };
  struct ShownDialog {
    Kind kind;
    FileDialog dialog;
  };

  void Answer(std::string path) {
    std::scoped_lock lock(mu_);
    answers_.push_back(std::move(path));
  }
  // The next dialog fails with `err` instead of answering.
  void Fail(base::Error err) {
    std::scoped_lock lock(mu_);
    failure_ = std::move(err);
  }
  std::vector<ShownDialog> Shown() const {
    std::scoped_lock lock(mu_);
    return shown_;
  }

  base::Result<std::string> OpenFile(const FileDialog& d) override {
    return Next(Kind::kOpenFile, d);
  }
  base::Result<std::vector<std::string>> OpenFiles(
      const FileDialog& d) override {
    base::Result<std::string> path = Next(Kind::kOpenFiles, d);
    if (!path) return base::Fail(path.error());
    if (path->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{*path};
  }
  base::Result<std::string> SaveFile(const FileDialog& d) override {
    return Next(Kind::kSaveFile, d);
  }
  base::Result<std::string> OpenFolder(const FileDialog& d) override {
    return Next(Kind::kOpenFolder, d);
  }

 private:
  base::Result<std::string> Next(Kind kind, const FileDialog& dialog) {
    std::scoped_lock lock(mu_);
    shown_.push_back({kind, dialog});
    if (failure_) return base::Fail(std::exchange(failure_, base::Error()));
    if (answers_.empty()) return std::string();
    std::string path = std::move(answers_.front());
    answers_.pop_front();
    return path;
  }

  mutable std::mutex mu_;
  std::deque<std::string> answers_;
  base::Error failure_;
  std::vector<ShownDialog> shown_;
};

}  // namespace kestrune::bridge::testkit
