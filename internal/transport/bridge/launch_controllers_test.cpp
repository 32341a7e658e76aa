/*
 * Drives the launch, statistics and presence controllers through a real Dispatcher, so that the
 * tests check the JSON and error texts the page would receive. A call runs from CallBound through
 * the dispatcher's argument decoding into the controller and on to a fake port, which answers from
 * public fields the test has set beforehand. The reply's `ok` tells success from refusal and its
 * `body` holds the encoded result or the error text. The launch and presence fakes append to
 * `asked` and do not clear it, so an expectation on it lists the recorded calls of the whole test
 * in order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/transport/bridge/bridge_testing.hpp"
#include "internal/transport/bridge/launch_controller.hpp"
#include "internal/transport/bridge/presence_controller.hpp"
#include "internal/transport/bridge/statistics_controller.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::bridge {
namespace {

using testkit::CallBound;

// Dereferences the parse result unchecked, so the text must be a valid RFC 3339 time.
base::Time At(const char* text) { return *base::ParseRFC3339(text); }

// A game still under way: the end, duration, exit code and both flags keep their defaults, and the
// statistics test fills them in on a copy. The process id is set so that an exact comparison of
// the launch reply would show it leaking to the page.
sessions::PlaySession Running() {
  return sessions::PlaySession{
      .id = "s1",
      .instance_id = "i1",
      .account_id = std::nullopt,
      .version_id = "1.21.5",
      .process_id = 4242,
      .started_at = At("2026-12-31T10:00:00Z"),
  };
}

// Records what the controller asked and answers with what the test set.
class FakeLaunches final : public launching::LaunchService {
 public:
  base::Result<sessions::PlaySession> Launch(
      const base::Context&, std::string_view instance_id,
      std::optional<std::string> account_id) override {
    asked.push_back("launch " + std::string(instance_id));
    // The request is noted before `failure` is looked at, so a refused call still counts as having
    // reached the coordinator. An empty `asked` therefore means that no launch, stop or validation
    // got this far.
    account = std::move(account_id);
    if (failure) return base::Fail(*failure);
    return Running();
  }
  base::Result<sessions::PlaySession> LaunchServer(
      const base::Context&, std::string_view instance_id,
      std::optional<std::string> account_id,
      std::string_view address) override {
    asked.push_back("server " + std::string(instance_id) + " " +
                    std::string(address));
    account = std::move(account_id);
    if (failure) return base::Fail(*failure);
    return Running();
  }
  base::Result<launching::Validation> ValidateLaunch(
      const base::Context&, std::string_view instance_id,
      const std::optional<std::string>& account_id) override {
    asked.push_back("validate " + std::string(instance_id));
    account = account_id;
    if (failure) return base::Fail(*failure);
    return validation;
  }
  base::Status Stop(const base::Context&, std::string_view instance_id,
                    bool force) override {
    // One port method serves both StopInstance and ForceStopInstance; the prefix keeps the flag
    // visible, so a forced stop of i2 is noted as "force i2".
    asked.push_back((force ? "force " : "stop ") + std::string(instance_id));
    if (failure) return base::Fail(*failure);
    return {};
  }
  // Leaves no entry in `asked`, so a test sees this call only through the reply.
  std::vector<std::string> RunningInstanceIds() const override {
    return running;
  }

  std::vector<std::string> asked;
  // Holds the account of the latest launch or validation only; stops leave it as it was.
  std::optional<std::string> account;
  // While set, launches, stops and validations all fail with a copy of it. It stays in force until
  // a test resets it; RunningInstanceIds has no way to fail and ignores it.
  std::optional<base::Error> failure;
  launching::Validation validation;
  std::vector<std::string> running;
};

class LaunchControllerTest : public ::testing::Test {
 protected:
  // Binding happens in the constructor's body, when all members below already exist and their
  // addresses can be handed out.
  LaunchControllerTest() {
    LaunchController::BindTo(
        dispatcher_, std::make_shared<LaunchController>(LaunchController::Ports{
                         .launches = &launches_, .lifecycle = &lifecycle_}));
  }

  // `args` is the list of positional arguments, so a method that takes one request object still
  // needs it wrapped in an array.
  Reply Call(const char* method, Json args = Json::array()) {
    return CallBound(dispatcher_, "LaunchController", method, std::move(args));
  }

  // Both are declared before the dispatcher and so destroyed after it: the controller bound there
  // holds raw pointers to them.
  testkit::FakeLifecycle lifecycle_;
  FakeLaunches launches_;
  Dispatcher dispatcher_;
};

TEST_F(LaunchControllerTest, LaunchAnswersTheStartedSession) {
  // The nested braces build [{"instanceId":"i1"}], an array holding one object.
  Reply reply = Call("LaunchInstance", Json::array({{{"instanceId", "i1"}}}));
  ASSERT_TRUE(reply.ok) << reply.body;
  // Running: no end, no exit code, no account; the process id stays here.
  EXPECT_EQ(Json::parse(reply.body),
            (Json{{"id", "s1"},
                  {"instanceId", "i1"},
                  {"versionId", "1.21.5"},
                  {"startedAt", "2026-12-31T10:00:00Z"},
                  {"durationSeconds", 0},
                  {"crashed", false},
                  {"recovered", false}}));
  EXPECT_EQ(launches_.asked, (std::vector<std::string>{"launch i1"}));
}

// A missing key and an explicit null both arrive as nullopt, while an empty text arrives as a
// present but empty value. The difference has to survive decoding.
TEST_F(LaunchControllerTest, AccountChoiceIsAbsentOnlyWithoutAValue) {
  struct Case {
    Json request;
    std::optional<std::string> account;
  };
  const Case cases[] = {
      {{{"instanceId", "i1"}}, std::nullopt},
      {{{"instanceId", "i1"}, {"accountId", nullptr}}, std::nullopt},
      // Empty and blank texts reach the coordinator, which reads them as
      // no choice.
      {{{"instanceId", "i1"}, {"accountId", ""}}, ""},
      {{{"instanceId", "i1"}, {"accountId", "a7"}}, "a7"},
  };
  for (const Case& c : cases) {
    // Both methods decode the same request type, so each case must hold for both.
    for (const char* method : {"LaunchInstance", "ValidateLaunch"}) {
      // No case expects this marker. Without it, a call that never handed the account on would
      // pass the nullopt cases, since nullopt is also the field's initial value.
      launches_.account = "unset";
      ASSERT_TRUE(Call(method, Json::array({c.request})).ok) << c.request;
      EXPECT_EQ(launches_.account, c.account) << method << " " << c.request;
    }
  }
}

TEST_F(LaunchControllerTest, ServerLaunchPassesTheAddress) {
  Reply reply =
      Call("LaunchServer", Json::array({{{"instanceId", "i1"},
                                         {"accountId", "a1"},
                                         {"address", "play.example:42420"}}}));
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(launches_.asked,
            (std::vector<std::string>{"server i1 play.example:42420"}));
  EXPECT_EQ(launches_.account, "a1");
}

// The expected texts are exact. A wrong count names the expected and received numbers, and a wrong
// type names the argument, counted from 1, and the field. The LaunchServer case has no instanceId
// either, yet the refusal is about `address`: an absent field is not what stops the request.
TEST_F(LaunchControllerTest, MalformedRequestsAreRefusedBeforeTheCoordinator) {
  struct Case {
    const char* method;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"LaunchInstance", Json::array(),
       "LaunchController.LaunchInstance: expects 1 argument(s), got 0"},
      {"LaunchInstance", Json::array({"i1"}),
       "LaunchController.LaunchInstance: argument 1: cannot use string as a "
       "request object"},
      {"LaunchInstance",
       Json::array({{{"instanceId", "i1"}, {"accountId", 5}}}),
       "LaunchController.LaunchInstance: argument 1: json: cannot unmarshal "
       "number into field accountId of type string"},
      {"LaunchServer", Json::array({{{"address", true}}}),
       "LaunchController.LaunchServer: argument 1: json: cannot unmarshal "
       "bool into field address of type string"},
      {"StopInstance", Json::array({"i1", true}),
       "LaunchController.StopInstance: expects 1 argument(s), got 2"},
  };
  for (const Case& c : cases) {
    Reply reply = Call(c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body, c.text) << c.method;
  }
  // One check after the loop covers every case, because `asked` is not cleared between them.
  EXPECT_TRUE(launches_.asked.empty());
}

TEST_F(LaunchControllerTest, FailuresReachThePageAndTheLog) {
  struct Case {
    const char* method;
    Json args;
    const char* logged;
  };
  // The LaunchServer request carries no address and still fails with the coordinator's own error,
  // so a missing address passes decoding.
  const Case cases[] = {
      {"LaunchInstance", Json::array({{{"instanceId", "i1"}}}),
       "launch request failed"},
      {"LaunchServer", Json::array({{{"instanceId", "i1"}}}),
       "server launch request failed"},
      {"StopInstance", Json::array({"i1"}), "stop request failed"},
      {"ForceStopInstance", Json::array({"i1"}), "force stop request failed"},
  };
  // Set once for the whole test: the loop and the validation at the end all meet the same error.
  launches_.failure =
      errs::New(errs::kValidationError, "The instance is not running");
  for (const Case& c : cases) {
    // A fresh recorder for each case, so that the count of one below covers that call alone.
    testsupport::LogRecorder log;
    Reply reply = Call(c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body, "VALIDATION_ERROR: The instance is not running");
    std::vector<base::log::Record> records = log.Records();
    ASSERT_EQ(records.size(), 1u) << c.method;
    EXPECT_EQ(records[0].level, base::log::kWarn);
    EXPECT_EQ(records[0].message, c.logged);
    ASSERT_EQ(records[0].attrs.size(), 1u);
    EXPECT_EQ(records[0].attrs[0].key, "error");
  }
  // A validation that cannot read the instance is refused, but not logged.
  testsupport::LogRecorder log;
  // `failure` is still set here, which is what makes the validation fail.
  EXPECT_FALSE(
      Call("ValidateLaunch", Json::array({{{"instanceId", "i1"}}})).ok);
  EXPECT_TRUE(log.Records().empty());
}

TEST_F(LaunchControllerTest, StopsAndRunningInstances) {
  ASSERT_TRUE(Call("StopInstance", Json::array({"i1"})).ok);
  ASSERT_TRUE(Call("ForceStopInstance", Json::array({"i2"})).ok);
  EXPECT_EQ(launches_.asked, (std::vector<std::string>{"stop i1", "force i2"}));

  // Asked before `running` is filled: no running game must be encoded as an empty array rather
  // than null.
  Reply none = Call("GetRunningInstances");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.body, "[]");
  launches_.running = {"a", "b"};
  EXPECT_EQ(Call("GetRunningInstances").body, R"(["a","b"])");
}

TEST_F(LaunchControllerTest, ValidationListsAreNeverNull) {
  launches_.validation = launching::Validation{.valid = true};
  Reply clean = Call("ValidateLaunch", Json::array({{{"instanceId", "i1"}}}));
  ASSERT_TRUE(clean.ok) << clean.body;
  // Compared as raw text, so the order of the keys counts too: they come out sorted by name, not
  // in the order of the record's fields.
  EXPECT_EQ(clean.body, R"({"issues":[],"valid":true,"warnings":[]})");

  launches_.validation = launching::Validation{
      .valid = false,
      .issues = {"Game version is not installed"},
      .warnings = {"No account selected"},
  };
  // An invalid launch is still an answered call: the body is the record with its lists, not an
  // error text.
  Reply issues = Call("ValidateLaunch", Json::array({{{"instanceId", "i1"}}}));
  EXPECT_EQ(Json::parse(issues.body),
            (Json{{"valid", false},
                  {"issues", {"Game version is not installed"}},
                  {"warnings", {"No account selected"}}}));
}

// Answers with a copy of `overview` unless `failure` is set, which takes precedence even when an
// overview has been filled in.
class FakeStatistics final : public statistics::OverviewReader {
 public:
  base::Result<statistics::Statistics> Overview(const base::Context&) override {
    if (failure) return base::Fail(*failure);
    return overview;
  }
  statistics::Statistics overview;
  std::optional<base::Error> failure;
};

TEST(StatisticsControllerTest, OverviewWithItsRecentSessions) {
  testkit::FakeLifecycle lifecycle;
  FakeStatistics stats;
  Dispatcher dispatcher;
  StatisticsController::BindTo(
      dispatcher,
      std::make_shared<StatisticsController>(StatisticsController::Ports{
          .statistics = &stats, .lifecycle = &lifecycle}));

  // Nothing has been played yet. The comparison is exact, so it also proves that
  // mostPlayedInstanceId is left out altogether instead of being sent empty or null.
  Reply empty =
      CallBound(dispatcher, "StatisticsController", "GetOverviewStatistics");
  ASSERT_TRUE(empty.ok) << empty.body;
  EXPECT_EQ(Json::parse(empty.body), (Json{{"totalPlaytimeSeconds", 0},
                                           {"launchCount", 0},
                                           {"averageSessionSeconds", 0},
                                           {"recentSessions", Json::array()}}));

  sessions::PlaySession ended = Running();
  ended.account_id = "a1";
  // The end lies 100.5 seconds after the start, while the duration is set to 100. Both must reach
  // the page as stored: the duration is not worked out again from the two times, and the half
  // second of the end is kept.
  ended.ended_at = At("2026-12-31T10:01:40.5Z");
  ended.duration_sec = 100;
  ended.exit_code = 1;
  ended.crashed = true;
  ended.recovered = true;
  // The figures fit together, 100 seconds over 3 launches being 33 in whole seconds, but the fake
  // supplies them all; the test checks that they are passed on, not how they are computed.
  stats.overview = statistics::Statistics{
      .total_playtime_seconds = 100,
      .launch_count = 3,
      .average_session_seconds = 33,
      .most_played_instance_id = "i1",
      .recent_sessions = {ended, Running()},
  };
  Reply full =
      CallBound(dispatcher, "StatisticsController", "GetOverviewStatistics");
  ASSERT_TRUE(full.ok) << full.body;
  Json body = Json::parse(full.body);
  EXPECT_EQ(body["mostPlayedInstanceId"], "i1");
  EXPECT_EQ(body["averageSessionSeconds"], 33);
  ASSERT_EQ(body["recentSessions"].size(), 2u);
  EXPECT_EQ(body["recentSessions"][0],
            (Json{{"id", "s1"},
                  {"instanceId", "i1"},
                  {"accountId", "a1"},
                  {"versionId", "1.21.5"},
                  {"startedAt", "2026-12-31T10:00:00Z"},
                  {"endedAt", "2026-12-31T10:01:40.5Z"},
                  {"durationSeconds", 100},
                  {"exitCode", 1},
                  {"crashed", true},
                  {"recovered", true}}));
  // The second session is still running, so the key is absent rather than null.
  EXPECT_FALSE(body["recentSessions"][1].contains("endedAt"));

  stats.failure = errs::New(errs::kValidationError, "x");
  Reply failed =
      CallBound(dispatcher, "StatisticsController", "GetOverviewStatistics");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "VALIDATION_ERROR: x");
}

// Neither port method returns anything, so there is no failure for the controller to pass on. Both
// write to one list, which lets the test check the order across them.
class FakePresence final : public presence::Controls {
 public:
  void Connect(const base::Context&) override { asked.push_back("connect"); }
  void SetEnabled(const base::Context&, bool enabled) override {
    asked.push_back(enabled ? "on" : "off");
  }
  std::vector<std::string> asked;
};

TEST(PresenceControllerTest, ForwardsAndAlwaysResolves) {
  testkit::FakeLifecycle lifecycle;
  FakePresence presence;
  Dispatcher dispatcher;
  PresenceController::BindTo(
      dispatcher,
      std::make_shared<PresenceController>(PresenceController::Ports{
          .presence = &presence, .lifecycle = &lifecycle}));
  // A method without a result resolves with the JSON text null, not with an empty body.
  EXPECT_EQ(CallBound(dispatcher, "PresenceController", "Connect").body,
            "null");
  EXPECT_TRUE(CallBound(dispatcher, "PresenceController", "SetEnabled",
                        Json::array({false}))
                  .ok);
  EXPECT_TRUE(CallBound(dispatcher, "PresenceController", "SetEnabled",
                        Json::array({true}))
                  .ok);
  // A text is not converted to a bool. The call is refused while its arguments are decoded, which
  // is why the list below has three entries and not four.
  EXPECT_FALSE(CallBound(dispatcher, "PresenceController", "SetEnabled",
                         Json::array({"yes"}))
                   .ok);
  EXPECT_EQ(presence.asked, (std::vector<std::string>{"connect", "off", "on"}));
}

}  // namespace
}  // namespace kestrune::bridge
