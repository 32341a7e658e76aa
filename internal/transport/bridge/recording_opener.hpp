// An opener that records the folders and addresses the page had opened
// instead of starting the desktop's handler: the test host's, so that a
// browser test can read what would have opened, and the window test's.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/fserror.hpp"
#include "base/json.hpp"
#include "internal/desktop/opener.hpp"

namespace kestrune::bridge {

class RecordingOpener final : public desktop::Opener {
 public:
  // A missing folder opens nothing, as with the desktop's handler.
  base::Status OpenDirectory(const std::string& path) override {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return base::Fail(base::kErrNotExist);
    }
    return Record("directory", path);
  }
  base::Status OpenUrl(const std::string& address) override {
    return Record("url", address);
  }
  // [{"kind": "directory" or "url", "target"}, ...] in the order opened.
  base::json::Json Opened() const {
    std::scoped_lock lock(mu_);
    return opened_;
  }

 private:
  base::Status Record(const char* kind, const std::string& target) {
    std::scoped_lock lock(mu_);
    opened_.push_back(base::json::Json{{"kind", kind}, {"target", target}});
    return base::Ok();
  }

  mutable std::mutex mu_;
  base::json::Json opened_ = base::json::Json::array();
};

}  // namespace kestrune::bridge
