/*
 * Sends calls through a Dispatcher bound to a sample controller and compares the replies as exact
 * text, since that text is what the page gets. A fresh fixture per test binds the controller; Run
 * passes a method name and a JSON argument array to Dispatch, which decodes the arguments, calls
 * the member function and encodes its value or error. The handlers share the fixture's controller,
 * so a test can read the state a call left in it. The later tests put a CallRunner between caller
 * and dispatcher and use promises and Close to order the threads.
 */
#include "internal/transport/bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "internal/errs/errs.hpp"
#include "internal/transport/bridge/call_runner.hpp"

namespace kestrune::bridge {
namespace {

struct SampleRequest {
  std::string name;
  // An absent key leaves the field alone, so a request without "enabled" reaches Save as false.
  bool enabled = false;
};

// Found by argument-dependent lookup from DecodeArgs, which adds "argument 1: " to whatever fails
// here. The object check comes first, so a bare "x" gets this text and not a complaint about a
// field.
base::Status FromJson(const Json& value, SampleRequest& out) {
  if (!value.is_object()) return base::Fail(base::Error("want an object"));
  if (auto st = base::json::Read(value, "name", out.name); !st) return st;
  return base::json::Read(value, "enabled", out.enabled);
}

struct SampleDTO {
  std::string id;
  std::vector<std::string> tags;
  std::map<std::string, std::string> env;
  std::optional<std::string> cover;
  std::string flow_id;
};

// Covers the three ways a member is written: Set keeps empty lists and maps, while SetOptional and
// SetUnlessEmpty leave the key out altogether.
Json ToJson(const SampleDTO& dto) {
  return Record()
      .Set("id", dto.id)
      .Set("tags", dto.tags)
      .Set("env", dto.env)
      .SetOptional("cover", dto.cover)
      .SetUnlessEmpty("flowId", dto.flow_id)
      .Build();
}

class SampleController {
 public:
  // The id selects the outcome, so a single bound method can produce each shape of error as well
  // as a success.
  base::Result<SampleDTO> Get(const std::string& id) const {
    if (id == "missing") {
      return base::Fail(errs::New(errs::kInstanceNotFound, "Not there"));
    }
    if (id == "wrapped") {
      // Wrapping puts "login: " in front, so the application error is no longer the outermost and
      // its code no longer starts the text.
      return base::Fail(base::Wrap(
          errs::New(errs::kValidationError, "Enter your password"), "login"));
    }
    if (id == "plain") return base::Fail(base::Error("disk on fire"));
    // The byte 0xff cannot occur in UTF-8, which forces the error text through replacement.
    if (id == "bad-utf8") return base::Fail(base::Error("bad \xff byte"));
    SampleDTO dto;
    dto.id = id;
    return dto;
  }
  std::vector<SampleDTO> List() const { return {}; }
  // Mixes a record with a plain integer to exercise both branches of DecodeArgs, and records what
  // arrived: name "x", count 7 and enabled true give "x/7/on".
  base::Status Save(SampleRequest request, int64_t count) const {
    if (request.name.empty()) {
      return base::Fail(errs::New(errs::kValidationError, "Name required"));
    }
    last_saved = request.name + "/" + std::to_string(count) +
                 (request.enabled ? "/on" : "/off");
    return {};
  }
  std::string Echo(std::string text) const { return text; }
  void Touch() const { ++touched; }
  int Throw() const { throw std::runtime_error("boom"); }

  // Mutable because the bound methods are const, yet the tests need to see that a call reached the
  // controller.
  mutable std::string last_saved;
  mutable int touched = 0;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Each handler keeps its own shared_ptr to the controller. The methods are bound out of
  // alphabetical order on purpose: the listing test would prove nothing if they were already
  // sorted.
  DispatcherTest() : controller_(std::make_shared<SampleController>()) {
    dispatcher_.Bind("SampleController")
        .Method("Get", controller_, &SampleController::Get)
        .Method("List", controller_, &SampleController::List)
        .Method("Save", controller_, &SampleController::Save)
        .Method("Echo", controller_, &SampleController::Echo)
        .Method("Touch", controller_, &SampleController::Touch)
        .Method("Throw", controller_, &SampleController::Throw);
  }

  Reply Run(std::string method, Json args) {
    return dispatcher_.Dispatch(
        Call{"SampleController", std::move(method), std::move(args)});
  }

  std::shared_ptr<SampleController> controller_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, ResultRecordFollowsTheRecordRules) {
  Reply reply = Run("Get", Json::array({"a1"}));
  // The body holds the error text when a call fails, so streaming it shows the cause.
  ASSERT_TRUE(reply.ok) << reply.body;
  // Lists and maps present and empty, optional cover and empty flow id gone.
  EXPECT_EQ(reply.body, R"({"env":{},"id":"a1","tags":[]})");
}

TEST(RecordTest, OptionalValuesAreLeftOutWhenAbsentOrAnEmptyText) {
  Json record = Record()
                    .SetOptional("none", std::optional<std::string>())
                    .SetOptional("empty", std::optional<std::string>(""))
                    .SetOptional("text", std::optional<std::string>("x"))
                    .SetOptional("zero", std::optional<int64_t>(0))
                    .Build();
  // Zero survives while the empty text does not: a number is left out only when the optional holds
  // no value.
  EXPECT_EQ(record, (Json{{"text", "x"}, {"zero", 0}}));
}

// Include appends after the bindings already present, so "Other" stays first. Equal bodies from
// both dispatchers show that the included handler still works under its old name.
TEST_F(DispatcherTest, IncludedBindingsFollowTheOwnOnesAndShareTheTarget) {
  Dispatcher combined;
  auto other = std::make_shared<SampleController>();
  combined.Bind("Other").Method("Touch", other, &SampleController::Touch);
  combined.Include(dispatcher_);
  ASSERT_EQ(combined.Controllers().size(), 2u);
  EXPECT_EQ(combined.Controllers()[0].controller, "Other");
  EXPECT_EQ(combined.Controllers()[1].controller, "SampleController");
  EXPECT_EQ(combined.Controllers()[1].methods,
            dispatcher_.Controllers()[0].methods);
  Reply reply =
      combined.Dispatch(Call{"SampleController", "Get", Json::array({"a"})});
  EXPECT_EQ(reply.body, Run("Get", Json::array({"a"})).body);
}

TEST_F(DispatcherTest, EmptyListIsAnEmptyArray) {
  Reply reply = Run("List", Json::array());
  ASSERT_TRUE(reply.ok);
  // A list without elements must reach the page as an array it can iterate, not as null.
  EXPECT_EQ(reply.body, "[]");
}

TEST_F(DispatcherTest, FailuresCarryTheErrorText) {
  struct Case {
    const char* id;
    const char* text;
  };
  // In the last case the single bad byte becomes U+FFFD, which takes three bytes in UTF-8: ef bf
  // bd.
  const Case cases[] = {
      {"missing", "INSTANCE_NOT_FOUND: Not there"},
      {"wrapped", "login: VALIDATION_ERROR: Enter your password"},
      {"plain", "disk on fire"},
      {"bad-utf8", "bad \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) {
    Reply reply = Run("Get", Json::array({c.id}));
    EXPECT_FALSE(reply.ok) << c.id;
    EXPECT_EQ(reply.body, c.text) << c.id;
  }
}

TEST_F(DispatcherTest, InvalidUtf8InAResultIsReplaced) {
  // 0xc3 opens a two-byte sequence that the end of the text cuts short, so one replacement
  // character stands in for it.
  Reply reply = Run("Echo", Json::array({std::string("caf\xc3")}));
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "\"caf\xef\xbf\xbd\"");
}

TEST_F(DispatcherTest, DecodesRecordsAndPlainArgumentsInOrder) {
  // The unknown key "extra" is ignored, and a Status success has no value to send, so the body is
  // "null".
  Reply reply = Run(
      "Save",
      Json::array({Json{{"name", "x"}, {"enabled", true}, {"extra", 1}}, 7}));
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(controller_->last_saved, "x/7/on");
  // The page's numbers may arrive as whole floating-point values.
  ASSERT_TRUE(Run("Save", Json::array({Json{{"name", "y"}}, 8.0})).ok);
  EXPECT_EQ(controller_->last_saved, "y/8/off");

  // An empty object decodes without complaint and leaves the name empty, so it is Save that
  // refuses. Its error goes out without the "SampleController.Save: " label, which is put on
  // argument errors and not on a method's own failures.
  Reply refused = Run("Save", Json::array({Json::object(), 1}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "VALIDATION_ERROR: Name required");
}

TEST_F(DispatcherTest, VoidMethodResolvesWithNull) {
  Reply reply = Run("Touch", Json::array());
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(controller_->touched, 1);
}

TEST_F(DispatcherTest, BadCallsAreRejectedWithATextOfTheirOwn) {
  struct Case {
    const char* method;
    Json args;
    const char* text;
  };
  // The label leads each decoding failure. A plain value's message already names "argument 2",
  // whereas a record's FromJson knows no position and gets "argument 1: " put in front. The four
  // bad numbers fail int64 for different reasons: a fraction, a magnitude far out of range, not a
  // number, and 2^64-1, which exceeds the maximum of 2^63-1.
  const Case cases[] = {
      {"Get", Json::array(),
       "SampleController.Get: expects 1 argument(s), got 0"},
      {"Get", Json::array({1}),
       "SampleController.Get: json: cannot unmarshal number into argument 1 "
       "of type string"},
      {"Save", Json::array({"x", 1}),
       "SampleController.Save: argument 1: want an object"},
      {"Save", Json::array({Json{{"name", 5}}, 1}),
       "SampleController.Save: argument 1: json: cannot unmarshal number "
       "into field name of type string"},
      {"Save", Json::array({Json::object(), 1.5}),
       "SampleController.Save: json: cannot unmarshal number into argument 2 "
       "of type int64"},
      {"Save", Json::array({Json::object(), 1e300}),
       "SampleController.Save: json: cannot unmarshal number into argument 2 "
       "of type int64"},
      {"Save", Json::array({Json::object(), std::nan("")}),
       "SampleController.Save: json: cannot unmarshal number into argument 2 "
       "of type int64"},
      {"Save", Json::array({Json::object(), UINT64_MAX}),
       "SampleController.Save: json: cannot unmarshal number into argument 2 "
       "of type int64"},
      {"Nope", Json::array(), "unknown method SampleController.Nope"},
      {"Throw", Json::array(), "SampleController.Throw failed: boom"},
  };
  for (const Case& c : cases) {
    Reply reply = Run(c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body, c.text) << c.method;
  }
}

TEST_F(DispatcherTest, ListsMethodsByteWiseWithArityAndResultKind) {
  ASSERT_EQ(dispatcher_.Controllers().size(), 1u);
  const Dispatcher::Bound& bound = dispatcher_.Controllers()[0];
  EXPECT_EQ(bound.controller, "SampleController");
  EXPECT_EQ(bound.methods,
            (std::vector<std::string>{"Echo", "Get", "List", "Save", "Throw",
                                      "Touch"}));
  // Joins name, arity and result kind into one string per signature, so a single comparison also
  // proves that signatures run in the same order as methods.
  std::vector<std::string> shapes;
  for (const Signature& s : bound.signatures) {
    shapes.push_back(s.name + "/" + std::to_string(s.arity) + "/" +
                     std::string(ResultKindName(s.result)));
  }
  EXPECT_EQ(shapes, (std::vector<std::string>{
                        "Echo/1/value", "Get/1/value-or-error", "List/0/value",
                        "Save/2/error", "Throw/0/value", "Touch/0/none"}));
}

// Binding "Zeta" a second time adds to its existing entry instead of opening a third one, and its
// new methods are sorted in among the old: "B" (0x42) comes before "a" (0x61) and "b" (0x62).
TEST_F(DispatcherTest, ControllersKeepTheOrderOfTheirFirstBinding) {
  Dispatcher dispatcher;
  auto target = std::make_shared<SampleController>();
  dispatcher.Bind("Zeta").Method("b", target, &SampleController::Touch);
  dispatcher.Bind("Alpha").Method("x", target, &SampleController::Touch);
  // Lower-case sorts after upper-case, byte by byte.
  dispatcher.Bind("Zeta")
      .Method("a", target, &SampleController::Touch)
      .Method("B", target, &SampleController::Touch);
  ASSERT_EQ(dispatcher.Controllers().size(), 2u);
  EXPECT_EQ(dispatcher.Controllers()[0].controller, "Zeta");
  EXPECT_EQ(dispatcher.Controllers()[0].methods,
            (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(dispatcher.Controllers()[1].controller, "Alpha");
}

TEST(ParseCallTest, ReadsTheWireForm) {
  auto call = ParseCall(Json{
      {"controller", "A"}, {"method", "B"}, {"args", Json::array({1, "x"})}});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->controller, "A");
  EXPECT_EQ(call->method, "B");
  EXPECT_EQ(call->args, Json::array({1, "x"}));

  // Leaving out args means a call without arguments, while args of another type is refused below.
  auto no_args = ParseCall(Json{{"controller", "A"}, {"method", "B"}});
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, Json::array());

  // Three refusals: a message that is no object, one without a method, and one whose args is a
  // text.
  EXPECT_FALSE(ParseCall(Json::array()));
  EXPECT_FALSE(ParseCall(Json{{"controller", "A"}}));
  EXPECT_FALSE(
      ParseCall(Json{{"controller", "A"}, {"method", "B"}, {"args", "x"}}));
}

TEST_F(DispatcherTest, RunnerRunsCallsAwayFromTheCallerAndCloseWaits) {
  CallRunner runner(dispatcher_);
  std::promise<std::thread::id> ran_on;
  std::atomic<int> replies = 0;
  ASSERT_TRUE(runner.Submit(Call{"SampleController", "Touch", Json::array()},
                            [&](Reply reply) {
                              EXPECT_TRUE(reply.ok);
                              ran_on.set_value(std::this_thread::get_id());
                              ++replies;
                            }));
  // Waiting on the future proves that the callback ran, but the counter is raised after the
  // promise is set, so its value is certain only once Close has returned.
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  runner.Close();
  EXPECT_EQ(replies.load(), 1);
  // A closed runner takes no more work and says so through its return value.
  EXPECT_FALSE(
      runner.Submit(Call{"SampleController", "Touch", Json::array()}, {}));
}

TEST_F(DispatcherTest, RunnerReleasesWhatATaskCapturedBeforeCloseReturns) {
  // Sets its flag only at the end of a slow destructor.
  struct Probe {
    std::atomic<bool>* released;
    ~Probe() {
      // The pause widens the gap between the end of the task and the end of its captures. If Close
      // waited for the task body alone, the flag would still be false when it is checked.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      *released = true;
    }
  };
  std::atomic<bool> released = false;
  CallRunner runner(dispatcher_);
  // Copies of the closure share one Probe, so its destructor runs once, when the last copy is
  // gone.
  ASSERT_TRUE(runner.Go([probe = std::make_shared<Probe>(&released)] {}));
  runner.Close();
  EXPECT_TRUE(released);
}

// A call that waits for minutes (an import, a launch) must not hold up a
// cancel or a list: each runs on its own thread.
TEST(CallRunnerTest, ShortCallsAnswerWhileALongOneRuns) {
  struct Slow {
    // Set on entry to Wait, so the test knows the long call is running and not merely queued. A
    // promise can be set once, so Wait can be called once per Slow.
    mutable std::promise<void> entered;
    std::shared_future<void> release;
    std::string Wait() const {
      entered.set_value();
      release.wait();
      return "done";
    }
    std::string Quick() const { return "quick"; }
  };
  std::promise<void> release;
  auto slow = std::make_shared<Slow>();
  slow->release = release.get_future().share();
  Dispatcher dispatcher;
  dispatcher.Bind("Slow")
      .Method("Wait", slow, &Slow::Wait)
      .Method("Quick", slow, &Slow::Quick);
  CallRunner runner(dispatcher);

  std::promise<Reply> long_reply;
  ASSERT_TRUE(runner.Submit(Call{"Slow", "Wait", Json::array()},
                            [&](Reply r) { long_reply.set_value(r); }));
  // Without this wait the quick calls might finish before the long one had started, and the test
  // would pass without any overlap.
  slow->entered.get_future().wait();
  for (int i = 0; i < 3; ++i) {
    std::promise<Reply> quick;
    ASSERT_TRUE(runner.Submit(Call{"Slow", "Quick", Json::array()},
                              [&](Reply r) { quick.set_value(r); }));
    // Blocks until the reply is in, which also keeps the promise alive for the callback that
    // refers to it.
    EXPECT_EQ(quick.get_future().get().body, "\"quick\"");
  }
  std::future<Reply> pending = long_reply.get_future();
  // A wait of zero seconds is just a poll: a timeout here means the long call is still blocked
  // after three quick ones were answered.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)),
            std::future_status::timeout);
  // Must come before the get below, which would otherwise wait forever.
  release.set_value();
  EXPECT_EQ(pending.get().body, "\"done\"");
}

// Threads kept from earlier calls are reused, but never at the cost of a
// call waiting for another: calls that all block until each of them has
// started still run together.
TEST(CallRunnerTest, CallsThatWaitForEachOtherAllRunAfterEarlierCalls) {
  constexpr int kTogether = 6;
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    int entered = 0;
    // Returns true once six calls have entered. The count never falls, so late wakers still pass,
    // and the time limit turns a runner that cannot start all six into a failed count instead of a
    // hang.
    bool Meet() {
      std::unique_lock lock(mu);
      ++entered;
      cv.notify_all();
      return cv.wait_for(lock, std::chrono::seconds(20),
                         [&] { return entered >= kTogether; });
    }
  } gate;
  const Dispatcher dispatcher;
  CallRunner runner(dispatcher);
  // Each task is awaited before the next is sent, so the runner may hold idle threads when the six
  // arrive. Were it limited to three threads, three calls would wait out their 20 seconds and met
  // would end below six.
  for (int i = 0; i < 3; ++i) {
    std::promise<void> ran;
    ASSERT_TRUE(runner.Go([&] { ran.set_value(); }));
    ran.get_future().wait();
  }
  std::atomic<int> met = 0;
  for (int i = 0; i < kTogether; ++i) {
    ASSERT_TRUE(runner.Go([&] {
      if (gate.Meet()) ++met;
    }));
  }
  // Close waits for the tasks, which makes the count final and ends their use of gate and met.
  runner.Close();
  EXPECT_EQ(met.load(), kTogether);
}

}  // namespace
}  // namespace kestrune::bridge
