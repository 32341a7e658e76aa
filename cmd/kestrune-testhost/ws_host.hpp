// The browser-test transport: the embedded interface over HTTP and the same
// dispatcher and events over a WebSocket, on 127.0.0.1 only. The socket
// opens only for a caller that presents the run's random token and comes
// from the host's own page (its Origin); everything else gets 403.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/event_adapter.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace kestrune::testhost {

// Compares without leaking through timing where the texts first differ.
bool TokensEqual(std::string_view a, std::string_view b);

// 32 random bytes as hex; fails rather than fall back to a guessable value.
base::Result<std::string> NewToken();

class WsHost {
 public:
  ~WsHost();
  // Listens on 127.0.0.1 with a port of the system's choice.
  // Sees every well-formed call before it runs, on the socket's thread.
  using CallObserver = std::function<void(const bridge::Call&)>;

  // Listens on 127.0.0.1 with a port of the system's choice.
  static base::Result<std::unique_ptr<WsHost>> Start(
      const bridge::Dispatcher& dispatcher, bridge::EventAdapter& events,
      std::string token, CallObserver observer = {});

  // Serves the page addresses the embedded files do not (instance covers)
  // from now on; null serves none. `extra` must outlive the host.
  void SetExtraAssets(bridge::AssetHandler* extra);

  uint16_t Port() const;
  // The page address a browser opens, token included.
  std::string PageUrl() const;
  // Stops accepting, closes every connection and waits for running calls.
  void Stop();

  struct Impl;

 private:
  explicit WsHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::testhost
