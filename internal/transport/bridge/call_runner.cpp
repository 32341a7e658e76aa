#include "internal/transport/bridge/call_runner.hpp"

#include <utility>

namespace kestrune::bridge {

bool CallRunner::Submit(Call call, std::function<void(Reply)> done) {
  // The group releases what the call captured before Close can return:
  // nothing of a call outlives the transport that waits for it.
  return calls_.Go([this, call = std::move(call), done = std::move(done)] {
    base::Status ready = AwaitReady();
    Reply reply = ready ? dispatcher_.Dispatch(call)
                        : Reply{false, ErrorText(ready.error())};
    if (done) done(std::move(reply));
  });
}

bool CallRunner::Go(std::function<void()> task) {
  if (!task) return false;
  return calls_.Go([this, task = std::move(task)] {
    (void)AwaitReady();
    task();
  });
}

base::Status CallRunner::AwaitReady() const {
  return ready_ ? ready_() : base::Ok();
}

}  // namespace kestrune::bridge
