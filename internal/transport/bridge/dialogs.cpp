#include "internal/transport/bridge/dialogs.hpp"

namespace kestrune::bridge {

namespace {

base::Error NoWindow() {
  return base::Error("no window is open to show the dialog");
}

}  // namespace

base::Result<std::string> NoDialogs::OpenFile(const FileDialog&) {
  return base::Fail(NoWindow());
}

base::Result<std::vector<std::string>> NoDialogs::OpenFiles(
    const FileDialog&) {
  return base::Fail(NoWindow());
}

base::Result<std::string> NoDialogs::SaveFile(const FileDialog&) {
  return base::Fail(NoWindow());
}

base::Result<std::string> NoDialogs::OpenFolder(const FileDialog&) {
  return base::Fail(NoWindow());
}

}  // namespace kestrune::bridge
