// Counts work in flight so that a closing owner can refuse new work and wait
// for what it accepted. Go runs each task on a thread that runs nothing else
// meanwhile, so a task that waits for minutes never holds back a short one.
#pragma once

#include <functional>
#include <memory>

namespace base {

class WaitGroup {
 public:
  WaitGroup();
  // Closes, so that no counted work outlives the group.
  ~WaitGroup();
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  // Counts one more piece of work, to be ended with Done. False, and
  // nothing is counted, once Close has begun.
  bool Add();
  // Ends a piece of work counted by Add.
  void Done();

  // Counts `task` and runs it on an idle thread kept from earlier tasks, or
  // on a new one when every thread is busy; what it captured is released
  // before it stops counting. False, and `task` does not run, for an empty
  // task, once Close has begun, or when no thread can start.
  bool Go(std::move_only_function<void()> task);

  // Refuses new work from now on and waits until every counted piece has
  // ended and the kept threads are gone. Safe to call again; must not be
  // called from counted work.
  void Close();

 private:
  // Shared with the threads Go starts: a task finishing after Close
  // returned touches no destroyed group.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace base
