#include "internal/transport/bridge/call_runner.hpp"

#include <utility>

namespace kestrune::bridge {

bool CallRunner::Submit(Call call, std::function<void(Reply)> done) {
  return Go([this, call = std::move(call), done = std::move(done)] {
    Reply reply = dispatcher_.Dispatch(call);
    if (done) done(std::move(reply));
  });
}

bool CallRunner::Go(std::function<void()> task) {
  if (!task) return false;
  // The group releases what the task captured before Close can return:
  // nothing of a call outlives the transport that waits for it.
  return calls_.Go(std::move(task));
}

}  // namespace kestrune::bridge
