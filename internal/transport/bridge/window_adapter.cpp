/*
 * Decides whether closing the window hides it or lets it close, and passes show and quit requests
 * on to the window. One mutex guards the window pointer and the ready and quitting flags, and once
 * quitting is set nothing here clears it.
 */
#include "internal/transport/bridge/window_adapter.hpp"

#include "base/log.hpp"

namespace kestrune::bridge {

WindowAdapter::WindowAdapter(const settings::Reader& reader,
                             std::function<bool()> can_hide)
    : reader_(reader), can_hide_(std::move(can_hide)) {}

void WindowAdapter::Attach(WindowControl* window) {
  std::scoped_lock lock(mu_);
  window_ = window;
}

void WindowAdapter::MarkReady() {
  std::scoped_lock lock(mu_);
  ready_ = true;
}

void WindowAdapter::ForceQuit() {
  std::scoped_lock lock(mu_);
  quitting_ = true;
  // Before MarkReady only the flag is set; a later close request then sees it and is not turned
  // into hiding.
  if (ready_ && window_ != nullptr) window_->Quit();
}

void WindowAdapter::Show() {
  std::scoped_lock lock(mu_);
  if (window_ != nullptr) window_->Show();
}

void WindowAdapter::QuitFromTray() { Quit(base::Context::Background()); }

void WindowAdapter::Quit(const base::Context& /*ctx*/) {
  std::scoped_lock lock(mu_);
  quitting_ = true;
  if (window_ != nullptr) window_->Quit();
}

bool WindowAdapter::CloseRequested(const base::Context& ctx) {
  {
    // The lock is released before the settings are read and can_hide_ is called, so a slow read
    // does not hold up a quit.
    std::scoped_lock lock(mu_);
    if (quitting_) return false;
  }
  base::Result<settings::Settings> current = reader_.Get(ctx);
  if (!current) {
    base::log::Warn(
        "bridge: could not read the close-to-tray setting; closing the window",
        {{"error", current.error()}});
    return false;
  }
  if (!current->close_to_tray || !can_hide_ || !can_hide_()) return false;
  std::scoped_lock lock(mu_);
  // A quit that arrived while the settings were read wins over hiding.
  if (quitting_ || window_ == nullptr) return false;
  window_->Hide();
  return true;
}

}  // namespace kestrune::bridge
