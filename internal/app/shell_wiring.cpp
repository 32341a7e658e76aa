#include "internal/app/shell_wiring.hpp"

#include "internal/platform/nativefs/nativefs.hpp"

namespace kestrune::app {

namespace {

// Folders in the desktop's file manager, addresses in its default browser.
class DesktopOpener final : public bridge::Opener {
 public:
  base::Status OpenDirectory(const std::string& path) override {
    return opener_.OpenDirectory(path);
  }
  base::Status OpenUrl(const std::string& address) override {
    return opener_.OpenUrl(address);
  }

 private:
  platform::nativefs::Opener opener_;
};

}  // namespace

void WireShell(Core& core, Services& services) {
  ShellServices shell;
  if (core.options.opener) {
    shell.opener = core.keep.Share(core.options.opener).get();
  } else {
    shell.opener = &core.keep.Make<DesktopOpener>();
  }
  if (core.options.dialogs) {
    shell.dialogs = core.keep.Share(core.options.dialogs).get();
  } else {
    shell.dialogs = &core.keep.Make<bridge::NoDialogs>();
  }
  services.Publish(shell);
}

}  // namespace kestrune::app
