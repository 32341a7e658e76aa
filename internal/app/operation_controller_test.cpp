// The operations controller as the page reaches it: through the container's
// dispatcher, over the real manager and the database.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>

#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/transport/bridge/call_runner.hpp"

namespace kestrune::app {
namespace {

using bridge::Json;

base::Context Background() { return base::Context::Background(); }

// Arguments travel as a JSON array, one element per parameter, and the default is a call without
// arguments. The reply's body is JSON text on success and the plain error text on failure.
bridge::Reply CallOn(const Container& app, const std::string& method,
                     Json args = Json::array()) {
  return app.Controllers().Dispatch(
      bridge::Call{"OperationController", method, std::move(args)});
}

class OperationControllerTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    app_ = Start();
    ASSERT_TRUE(app_);
    testkit::StartUp(*app_, window_, Background());
  }
  // The container is null when SetUp stopped at its assertion, hence the check. It is shut down
  // and destroyed before the base fixture's teardown, the reverse of the order in SetUp.
  void TearDown() override {
    if (app_) app_->Shutdown(Background());
    app_.reset();
    HomeTest::TearDown();
  }

  // A finished record created `age` ago.
  operations::Operation SaveFinished(std::chrono::seconds age) {
    operations::Operation op = operations::NewOperation();
    op.created_at = base::Now() - age;
    op.status = std::string(operations::kStatusCompleted);
    op.finished_at = op.created_at;
    EXPECT_TRUE(app_->operations().Save(Background(), op, ""));
    return op;
  }

  testkit::NoWindow window_;
  std::unique_ptr<Container> app_;
};

// The table covers three stages of refusal: the controller's own checks, the number of arguments
// and the type of an argument. A null passes as an empty string and so gets the same message as a
// blank id, while 42 is stopped at decoding.
TEST_F(OperationControllerTest, RefusalsReachThePageAsCodeAndMessage) {
  struct Case {
    const char* method;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"DeleteOperation", Json::array({" "}),
       "VALIDATION_ERROR: Select an operation to delete"},
      {"DeleteOperation", Json::array({nullptr}),
       "VALIDATION_ERROR: Select an operation to delete"},
      {"CancelOperation", Json::array({"gone"}),
       "OPERATION_NOT_FOUND: The operation is no longer running"},
      {"DeleteOperation", Json::array(),
       "OperationController.DeleteOperation: expects 1 argument(s), got 0"},
      {"ListOperations", Json::array({"extra"}),
       "OperationController.ListOperations: expects 0 argument(s), got 1"},
      {"CancelOperation", Json::array({42}),
       "OperationController.CancelOperation: json: cannot unmarshal number "
       "into argument 1 of type string"},
  };
  for (const Case& c : cases) {
    bridge::Reply reply = CallOn(*app_, c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body, c.text) << c.method;
  }
  bridge::Reply unknown = app_->Controllers().Dispatch(
      bridge::Call{"OperationController", "Nope", Json::array()});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body, "unknown method OperationController.Nope");
}

TEST_F(OperationControllerTest, ListsTheHundredNewestAndClearsFinishedOnes) {
  bridge::Reply empty = CallOn(*app_, "ListOperations");
  ASSERT_TRUE(empty.ok) << empty.body;
  EXPECT_EQ(empty.body, "[]");

  const operations::Operation oldest = SaveFinished(std::chrono::seconds(200));
  operations::Operation newest;
  // Ages run from 100 seconds down to 1, so the last record saved is the newest and must head the
  // list. With the one aged 200 seconds there are 101 finished records.
  for (int i = 100; i >= 1; --i) newest = SaveFinished(std::chrono::seconds(i));
  operations::Operation queued = operations::NewOperation();
  // An age of one hour puts the queued record behind the finished ones, so the limit of 100 cuts
  // it off together with the oldest.
  queued.created_at = base::Now() - std::chrono::hours(1);
  ASSERT_TRUE(app_->operations().Save(Background(), queued, ""));

  bridge::Reply listed = CallOn(*app_, "ListOperations");
  ASSERT_TRUE(listed.ok) << listed.body;
  Json list = Json::parse(listed.body);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front()["id"], newest.id);
  EXPECT_EQ(list.front()["status"], "completed");
  EXPECT_TRUE(list.front().contains("finishedAt"));
  for (const Json& item : list) {
    EXPECT_NE(item["id"], oldest.id);
    EXPECT_NE(item["id"], queued.id);
  }

  ASSERT_TRUE(CallOn(*app_, "DeleteOperation", Json::array({newest.id})).ok);
  bridge::Reply cleared = CallOn(*app_, "ClearOperationHistory");
  ASSERT_TRUE(cleared.ok) << cleared.body;
  // Of 101 finished records one was deleted by id, which leaves 100. The count includes the
  // oldest, so clearing reaches past what the list shows, and it passes over the queued record.
  EXPECT_EQ(cleared.body, "100");

  // The queued record is all that is left, without start or end times.
  list = Json::parse(CallOn(*app_, "ListOperations").body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], queued.id);
  EXPECT_EQ(list[0]["status"], "queued");
  // Unset fields are left out of the JSON altogether; the page must not expect them as null or
  // empty strings.
  EXPECT_FALSE(list[0].contains("startedAt"));
  EXPECT_FALSE(list[0].contains("finishedAt"));
  EXPECT_FALSE(list[0].contains("resourceId"));
  EXPECT_FALSE(list[0].contains("errorCode"));
}

TEST_F(OperationControllerTest, ListAndCancelAnswerWhileACallWaitsOnTheWork) {
  std::latch working(1);
  const operations::Operation op = operations::NewOperation();
  operations::Manager& manager = app_->operations();
  auto started =
      manager.Start<int>(Background(), op, "", [&](const base::Context& ctx) {
        // The work saves its own state changes on a copy of the record. The running state is
        // stored before the latch opens, so the listing below is sure to find it.
        operations::Operation running = op;
        running.status = std::string(operations::kStatusRunning);
        running.started_at = base::Now();
        manager.SaveBestEffort(running, operations::kEventUpdated);
        working.count_down();
        std::mutex mu;
        std::condition_variable_any never;
        std::unique_lock lock(mu);
        // The predicate is never true, so this wait ends only when the context does.
        // CancelOperation below is what lets the work finish.
        ctx.Wait(never, lock, [] { return false; });
        running.status = std::string(operations::kStatusCancelled);
        running.finished_at = base::Now();
        manager.SaveBestEffort(running, operations::kEventUpdated);
        return base::Result<int>(base::Fail(ctx.Err()));
      });
  ASSERT_TRUE(started) << started.error().Text();
  working.wait();

  // A page call that waits for the work runs on a call thread of its own.
  bridge::CallRunner runner(app_->Controllers());
  std::promise<bridge::Reply> waiting;
  // The reply is taken first, but the promise is kept only after the work has ended, so this call
  // stays blocked until the cancellation. The lambda holds references to locals of the test, which
  // therefore waits for the promise and closes the runner before leaving.
  ASSERT_TRUE(runner.Go([&] {
    bridge::Reply reply = CallOn(*app_, "ListOperations");
    (void)started->Get(Background());
    waiting.set_value(std::move(reply));
  }));

  // This listing comes from the test's own thread while the work is still held. If the waiting
  // call blocked the dispatcher, the test would hang here.
  bridge::Reply listed = CallOn(*app_, "ListOperations");
  ASSERT_TRUE(listed.ok) << listed.body;
  EXPECT_EQ(Json::parse(listed.body)[0]["status"], "running");
  bridge::Reply cancelled =
      CallOn(*app_, "CancelOperation", Json::array({op.id}));
  ASSERT_TRUE(cancelled.ok) << cancelled.body;
  // A method that succeeds without a value answers with the JSON text null.
  EXPECT_EQ(cancelled.body, "null");
  EXPECT_TRUE(waiting.get_future().get().ok);
  runner.Close();

  // The cancelled record is saved before the work returns, and the promise was kept only after
  // that, so no further wait is needed here.
  Json list = Json::parse(CallOn(*app_, "ListOperations").body);
  EXPECT_EQ(list[0]["status"], "cancelled");
}

}  // namespace
}  // namespace kestrune::app
