#include "internal/statistics/service.hpp"

#include <gtest/gtest.h>

#include "internal/sessions/service.hpp"
#include "internal/sessions/sessions_testing.hpp"

namespace kestrune::statistics {
namespace {

using namespace std::chrono_literals;

// The statistics service over the sessions service, as the launcher wires
// them, with a clock the test sets.
class StatisticsTest : public ::testing::Test {
 protected:
  void Played(const std::string& id, const std::string& instance,
              int64_t seconds, std::chrono::nanoseconds started = {}) {
    ASSERT_TRUE(sessions_.Create(ctx_, Session(id, instance, started)));
    ASSERT_TRUE(sessions_.Finish(ctx_, id, 0, false, seconds));
  }

  sessions::PlaySession Session(const std::string& id,
                                const std::string& instance,
                                std::chrono::nanoseconds started = {}) {
    sessions::PlaySession s;
    s.id = id;
    s.instance_id = instance;
    s.version_id = "v1";
    s.started_at = base::Time(1h) + started;
    return s;
  }

  base::Context ctx_;
  base::Time now_ = base::Time(2h);
  sessions::MemoryRepository repository_;
  sessions::Service sessions_{repository_, [this] { return now_; }};
  Service statistics_{sessions_};
};

TEST_F(StatisticsTest, NoSessions) {
  auto overview = statistics_.Overview(ctx_);
  ASSERT_TRUE(overview) << overview.error().Text();
  EXPECT_EQ(overview->total_playtime_seconds, 0);
  EXPECT_EQ(overview->launch_count, 0);
  EXPECT_EQ(overview->average_session_seconds, 0);
  EXPECT_FALSE(overview->most_played_instance_id);
  EXPECT_TRUE(overview->recent_sessions.empty());
}

TEST_F(StatisticsTest, AverageIsCutDownAndOpenSessionsCountAsLaunches) {
  Played("1", "a", 100);
  Played("2", "b", 0);
  // Still running: a launch with 0 seconds.
  ASSERT_TRUE(sessions_.Create(ctx_, Session("3", "c")));
  auto overview = statistics_.Overview(ctx_);
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->total_playtime_seconds, 100);
  EXPECT_EQ(overview->launch_count, 3);
  EXPECT_EQ(overview->average_session_seconds, 33);
  EXPECT_EQ(overview->most_played_instance_id, "a");
  EXPECT_EQ(statistics_.InstancePlaytime(ctx_, "a"), 100);
  EXPECT_EQ(statistics_.InstancePlaytime(ctx_, "none"), 0);
}

TEST_F(StatisticsTest, RecentSessionsAreTheTenNewest) {
  for (int i = 0; i < 12; ++i)
    Played("s" + std::to_string(i), "a", 1, std::chrono::seconds(i));
  auto overview = statistics_.Overview(ctx_);
  ASSERT_TRUE(overview);
  ASSERT_EQ(overview->recent_sessions.size(), 10u);
  EXPECT_EQ(overview->recent_sessions.front().id, "s11");
  EXPECT_EQ(overview->recent_sessions.back().id, "s2");
  // Finish stamps the sessions service's clock.
  EXPECT_EQ(overview->recent_sessions.front().ended_at, now_);
}

TEST_F(StatisticsTest, RecoveryUsesTheServiceClock) {
  ASSERT_TRUE(sessions_.Create(ctx_, Session("open", "a")));
  ASSERT_TRUE(sessions_.RecoverOpen(ctx_));
  auto listed = sessions_.ListSessions(ctx_, "", 1);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->front().duration_sec, 3600);
  EXPECT_TRUE(listed->front().recovered);
}

}  // namespace
}  // namespace kestrune::statistics
