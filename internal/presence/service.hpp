// Discord rich presence: while the user allows it, Discord shows that the
// launcher is open ("Idle") or that the game is being played. The service
// decides what to show and keeps at most one connection; the link itself
// is behind the Client port.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "base/worker_group.hpp"
#include "internal/presence/controls.hpp"
#include "internal/settings/reader.hpp"
#include "internal/settings/settings.hpp"

namespace kestrune::presence {

// What to show; empty texts are left out.
struct Activity {
  std::string state;
  std::string details;
  std::string large_image_key;
  std::string large_image_text;
  std::string small_image_key;
  std::string small_image_text;
  std::optional<int64_t> start_timestamp;  // Unix seconds

  friend bool operator==(const Activity&, const Activity&) = default;
};

// One connected link to Discord. Called with the service's lock held.
class Client {
 public:
  virtual ~Client() = default;
  virtual base::Status ClearActivity() = 0;
  // Ends the link; no thread of the client outlives the call.
  virtual void Close() = 0;
  virtual bool Connected() = 0;
  virtual base::Status SetActivity(const Activity& activity) = 0;
};

// Connects to Discord for the application `app_id`: a connected client, or
// null. It must return soon after `ctx` is cancelled.
using Dialer = std::function<std::unique_ptr<Client>(const base::Context& ctx,
                                                     const std::string& app_id)>;

inline constexpr char kIdleState[] = "Idle";
inline constexpr char kPlayingState[] = "Playing Vintage Story";
inline constexpr char kImageKey[] = "kestrune_launcher";
inline constexpr char kImageText[] = "Kestrune Launcher";

// Every method is safe from any thread and serialised by one lock, which is
// also held while an activity is sent (a write waits at most a few
// seconds); dialling runs on a background worker, outside the lock. Nothing
// is reported to callers: failures are logged at debug level.
class Service final : public GameNotifier, public Controls {
 public:
  struct Ports {
    const settings::SettingsReader* settings = nullptr;
    // Empty: the service never connects.
    Dialer dialer;
    base::WorkerGroup* workers = nullptr;
    std::function<base::Time()> now = base::Now;
  };

  Service(std::string app_id, Ports ports);
  // Closes, then waits for a background attempt still running.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts a connection attempt when none is held or running, the service
  // is enabled and open, and the settings allow rich presence. Returns at
  // once; a connection shows the idle activity. `ctx` reads the settings.
  void Connect(const base::Context& ctx) override;
  // A game started: shows the playing activity when connected. A lost link
  // is noticed here (and in GameStopped), never reconnected.
  void GameStarted() override;
  // No game runs any more: shows the idle activity when connected.
  void GameStopped() override;
  // On: connects as Connect does (the setting must already be on). Off:
  // clears the activity, closes the link and cancels a running attempt.
  void SetEnabled(const base::Context& ctx, bool enabled) override;
  // Closes the link for good and cancels a running attempt; every later
  // call does nothing.
  void Close();

 private:
  void ConnectLocked(const base::Context& ctx);
  void Attempt(const base::Context& ctx);
  void NoticeLossLocked();
  void ForgetClientLocked();
  void ShowLocked(const Activity& activity, const char* logged);
  Activity Idle() const;
  Activity Playing() const;

  const std::string app_id_;
  const Ports ports_;

  std::mutex mu_;
  std::condition_variable attempt_done_;
  std::unique_ptr<Client> client_;
  bool connected_ = false;
  bool connecting_ = false;
  bool disabled_ = false;
  bool closed_ = false;
  base::CancelFunc cancel_attempt_;
};

}  // namespace kestrune::presence
