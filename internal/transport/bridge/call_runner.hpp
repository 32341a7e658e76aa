// Runs page calls away from the transport's own thread (the GTK main thread,
// the WebSocket's I/O thread): a controller method may block for as long as
// its service works, and several calls run at once.
#pragma once

#include <functional>

#include "base/wait_group.hpp"
#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::bridge {

class CallRunner {
 public:
  // Every call and task first waits for `ready` (when given): a failure
  // there is each call's reply, and the dispatcher is not reached.
  explicit CallRunner(const Dispatcher& dispatcher,
                      std::function<base::Status()> ready = {})
      : dispatcher_(dispatcher), ready_(std::move(ready)) {}
  ~CallRunner() { Close(); }
  CallRunner(const CallRunner&) = delete;
  CallRunner& operator=(const CallRunner&) = delete;

  // Starts the call on a thread that runs nothing else meanwhile (an idle
  // one kept from earlier calls, or a new one); `done` receives the reply on
  // that thread. False (and `done` is not called) once closed, or when no
  // thread can be started.
  bool Submit(Call call, std::function<void(Reply)> done);

  // Runs other work a transport does for the page (serving a request) the
  // same way, under the same accounting. False once closed, or when
  // no thread can be started.
  bool Go(std::function<void()> task);

  // Refuses further calls and waits for those still running.
  void Close() { calls_.Close(); }

 private:
  base::Status AwaitReady() const;

  const Dispatcher& dispatcher_;
  std::function<base::Status()> ready_;
  base::WaitGroup calls_;
};

}  // namespace kestrune::bridge
