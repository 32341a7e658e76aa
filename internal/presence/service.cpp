/*
 * Shows on Discord whether the player is idle or in a game. Connect checks the flags and the
 * settings, then dials on a worker; Attempt takes over the client and shows the idle activity, and
 * the game events replace it from then on. The methods share their state under mu_, and those
 * ending in Locked expect the caller to hold it. Close is final, while SetEnabled can switch
 * presence off and on again.
 */
#include "internal/presence/service.hpp"

#include "base/log.hpp"

namespace kestrune::presence {

GameNotifier::~GameNotifier() = default;
Controls::~Controls() = default;

Service::Service(std::string app_id, Ports ports)
    : app_id_(std::move(app_id)), ports_(std::move(ports)) {}

Service::~Service() {
  // Close takes mu_ itself, so it has to run before the lock below. It cancels a running attempt,
  // and the wait then lasts until that attempt has finished with this object.
  Close();
  std::unique_lock lock(mu_);
  attempt_done_.wait(lock, [this] { return !connecting_; });
}

void Service::Connect(const base::Context& ctx) {
  std::scoped_lock lock(mu_);
  ConnectLocked(ctx);
}

void Service::ConnectLocked(const base::Context& ctx) {
  // A lost link still counts as connected until a game event noticed it.
  if (connected_ || connecting_ || disabled_ || closed_) return;
  if (ports_.settings == nullptr) return;
  base::Result<settings::Settings> settings = ports_.settings->Get(ctx);
  if (!settings) {
    base::log::Debug("presence: could not read settings",
                     {{"error", settings.error()}});
    return;
  }
  if (!settings->rich_presence_enabled) {
    base::log::Debug("presence: rich presence disabled in settings");
    return;
  }
  if (!ports_.dialer || ports_.workers == nullptr) return;
  // Built on the background context and not on the caller's, because the attempt goes on after
  // Connect has returned.
  auto [attempt_ctx, cancel] =
      base::Context::WithCancel(base::Context::Background());
  connecting_ = true;
  cancel_attempt_ = cancel;
  bool started = ports_.workers->Go(
      [this, attempt_ctx = attempt_ctx, cancel](const base::Context& worker) {
        // Shut-down cancels the attempt as Close does.
        base::OnCancel stop(worker, cancel);
        Attempt(attempt_ctx);
      });
  // No worker will run Attempt, so its clean-up is done here. With connecting_ left set, later
  // connects would return early and the destructor would wait forever.
  if (!started) {
    connecting_ = false;
    cancel_attempt_ = nullptr;
    base::log::Debug("presence: Discord unavailable, staying disconnected");
  }
}

void Service::Attempt(const base::Context& ctx) {
  // Dialling happens without the lock, so game events, SetEnabled and Close are not held up by a
  // slow connection.
  std::unique_ptr<Client> client = ports_.dialer(ctx, app_id_);
  std::unique_lock lock(mu_);
  connecting_ = false;
  cancel_attempt_ = nullptr;
  // Presence may have been switched off or closed during the dial, and the dial may have succeeded
  // despite the cancel, so the flags are checked again.
  if (disabled_ || closed_) {
    attempt_done_.notify_all();
    lock.unlock();
    // Nothing is shown on a link nobody wants any more.
    if (client) client->Close();
    return;
  }
  if (client) {
    client_ = std::move(client);
    connected_ = true;
    base::log::Info("presence: connected to Discord");
    ShowLocked(Idle(), "presence: idle activity set");
  } else {
    base::log::Debug("presence: Discord unavailable, staying disconnected");
  }
  // The last touch of the service: its destructor may run from here on.
  attempt_done_.notify_all();
}

void Service::GameStarted() {
  std::scoped_lock lock(mu_);
  // A lost link is only marked here, not dialled again. Clearing connected_ lets a later Connect
  // start a new attempt.
  NoticeLossLocked();
  if (closed_ || !connected_) return;
  ShowLocked(Playing(), "presence: playing activity set");
}

void Service::GameStopped() {
  std::scoped_lock lock(mu_);
  NoticeLossLocked();
  if (closed_ || !connected_) return;
  ShowLocked(Idle(), "presence: idle activity set");
}

void Service::SetEnabled(const base::Context& ctx, bool enabled) {
  std::scoped_lock lock(mu_);
  if (closed_) return;
  if (enabled) {
    disabled_ = false;
    ConnectLocked(ctx);
    return;
  }
  // Set before the cancel and kept afterwards, so an attempt that still succeeds finds it and
  // closes its client.
  disabled_ = true;
  if (cancel_attempt_) cancel_attempt_();
  // The activity is cleared while the link is still open, before the client is closed and dropped.
  if (connected_ && client_) (void)client_->ClearActivity();
  ForgetClientLocked();
  base::log::Info("presence: disabled");
}

void Service::Close() {
  std::scoped_lock lock(mu_);
  if (closed_) return;
  closed_ = true;
  if (cancel_attempt_) cancel_attempt_();
  ForgetClientLocked();
}

void Service::NoticeLossLocked() {
  if (connected_ && (!client_ || !client_->Connected())) connected_ = false;
}

void Service::ForgetClientLocked() {
  if (client_) client_->Close();
  client_.reset();
  connected_ = false;
}

void Service::ShowLocked(const Activity& activity, const char* logged) {
  // The client reports success in any case; a failed write was logged there.
  (void)client_->SetActivity(activity);
  base::log::Debug(logged);
}

Activity Service::Idle() const {
  Activity idle;
  idle.state = kIdleState;
  idle.large_image_key = kImageKey;
  idle.large_image_text = kImageText;
  return idle;
}

Activity Service::Playing() const {
  // Starts from the idle activity to keep the same image, then changes the state and adds the
  // start time in whole seconds since the clock's epoch.
  Activity playing = Idle();
  playing.state = kPlayingState;
  playing.start_timestamp =
      std::chrono::duration_cast<std::chrono::seconds>(
          ports_.now().time_since_epoch())
          .count();
  return playing;
}

}  // namespace kestrune::presence
