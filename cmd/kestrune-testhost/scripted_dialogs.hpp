// The test host's file dialogs: a browser test queues the answers
// (TestHostController.AnswerDialog) and reads what the page asked for
// (TestHostController.Dialogs); a dialog with no answer queued is cancelled.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "internal/transport/bridge/dialogs.hpp"

namespace kestrune::testhost {

class ScriptedDialogs final : public bridge::Dialogs {
 public:
  // The next dialog answers `path`; "" cancels it.
  void Answer(std::string path) {
    std::scoped_lock lock(mu_);
    answers_.push_back(std::move(path));
  }
  // [{"kind", "title", "filters": [{"name", "patterns"}], "proposedName"}]
  // in the order shown.
  base::json::Json Shown() const {
    std::scoped_lock lock(mu_);
    return shown_;
  }

  base::Result<std::string> OpenFile(const bridge::FileDialog& d) override {
    return Next("openFile", d);
  }
  base::Result<std::vector<std::string>> OpenFiles(
      const bridge::FileDialog& d) override {
    std::string path = Next("openFiles", d);
    if (path.empty()) return std::vector<std::string>{};
    return std::vector<std::string>{path};
  }
  base::Result<std::string> SaveFile(const bridge::FileDialog& d) override {
    return Next("saveFile", d);
  }
  base::Result<std::string> OpenFolder(const bridge::FileDialog& d) override {
    return Next("openFolder", d);
  }

 private:
  std::string Next(const char* kind, const bridge::FileDialog& dialog) {
    base::json::Json filters = base::json::Json::array();
    for (const bridge::FileFilter& f : dialog.filters) {
      filters.push_back({{"name", f.name}, {"patterns", f.patterns}});
    }
    std::scoped_lock lock(mu_);
    shown_.push_back({{"kind", kind},
                      {"title", dialog.title},
                      {"filters", std::move(filters)},
                      {"proposedName", dialog.proposed_name}});
    if (answers_.empty()) return "";
    std::string path = std::move(answers_.front());
    answers_.pop_front();
    return path;
  }

  mutable std::mutex mu_;
  std::deque<std::string> answers_;
  base::json::Json shown_ = base::json::Json::array();
};

}  // namespace kestrune::testhost
