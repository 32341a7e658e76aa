#include "internal/app/process_log.hpp"

#include "internal/platform/logging/logging.hpp"

namespace kestrune::app {

void StartProcessLog() {
  platform::logging::Setup(platform::logging::kDefaultRingSize);
}

void CloseProcessLog() {
  // The process is ending: there is nowhere left to report a failure to.
  (void)platform::logging::FlushFileLog();
  (void)platform::logging::CloseFileLog();
}

std::vector<std::string> RecentLogMessages() {
  std::vector<std::string> messages;
  for (const platform::logging::Entry& entry : platform::logging::Snapshot()) {
    messages.push_back(entry.message);
  }
  return messages;
}

}  // namespace kestrune::app
