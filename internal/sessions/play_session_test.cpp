#include "internal/sessions/play_session.hpp"

#include <gtest/gtest.h>

namespace kestrune::sessions {
namespace {

using namespace std::chrono_literals;

TEST(PlaySessionJson, FieldNamesWithNullForAbsentValues) {
  PlaySession open;
  open.id = "s";
  open.instance_id = "i";
  open.version_id = "1.20";
  open.started_at = base::Time(1'800'000'000s + 500ms);
  EXPECT_EQ(ToJson(open), base::json::Json::parse(R"({
    "ID": "s", "InstanceID": "i", "AccountID": null, "VersionID": "1.20",
    "ProcessID": null, "StartedAt": "2027-01-15T08:00:00.5Z",
    "EndedAt": null, "DurationSec": 0, "ExitCode": null,
    "Crashed": false, "Recovered": false})"));

  PlaySession closed = open;
  closed.account_id = "a";
  closed.process_id = 42;
  closed.ended_at = open.started_at + 90s;
  closed.duration_sec = 90;
  closed.exit_code = 1;
  closed.crashed = true;
  base::json::Json json = ToJson(closed);
  EXPECT_EQ(json["AccountID"], "a");
  EXPECT_EQ(json["ProcessID"], 42);
  EXPECT_EQ(json["EndedAt"], "2027-01-15T08:01:30.5Z");
  EXPECT_EQ(json["ExitCode"], 1);
  EXPECT_EQ(json["Crashed"], true);
}

}  // namespace
}  // namespace kestrune::sessions
