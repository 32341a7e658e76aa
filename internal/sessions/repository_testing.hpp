// The behaviour every sessions::Repository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     // A fresh, empty one in which the instances "a", "b" and "c" and the
//     // game version "v1" exist.
//     std::shared_ptr<sessions::Repository> Make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, SessionRepositoryContract, MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/sessions/repository.hpp"

namespace kestrune::sessions {

template <typename Factory>
class SessionRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = factory_.Make();
    ASSERT_NE(repo_, nullptr);
  }

  PlaySession Open(std::string id, std::string instance,
                   std::chrono::nanoseconds started) const {
    PlaySession s;
    s.id = std::move(id);
    s.instance_id = std::move(instance);
    s.version_id = "v1";
    s.started_at = now_ + started;
    return s;
  }

  // A closed session of `seconds`, started `started` after the reference.
  void Played(std::string id, std::string instance, int64_t seconds,
              std::chrono::nanoseconds started = {}) {
    PlaySession s = Open(id, std::move(instance), started);
    ASSERT_TRUE(repo_->SaveSession(ctx_, s));
    ASSERT_TRUE(repo_->FinishSession(ctx_, id, s.started_at + std::chrono::seconds(seconds),
                                     0, false, seconds));
  }

  std::map<std::string, PlaySession> ById(std::string_view instance = "") {
    std::map<std::string, PlaySession> out;
    auto listed = repo_->ListSessions(ctx_, instance, 100);
    EXPECT_TRUE(listed) << listed.error().Text();
    if (listed) {
      for (PlaySession& s : *listed) out[s.id] = s;
    }
    return out;
  }

  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
};

TYPED_TEST_SUITE_P(SessionRepositoryContract);

TYPED_TEST_P(SessionRepositoryContract, SavesEveryFieldAndFinishes) {
  PlaySession s = this->Open("s", "a", {});
  s.process_id = 4242;
  ASSERT_TRUE(this->repo_->SaveSession(this->ctx_, s));
  PlaySession read = this->ById()["s"];
  EXPECT_EQ(read.process_id, 4242);
  EXPECT_FALSE(read.ended_at);
  EXPECT_FALSE(read.exit_code);
  EXPECT_FALSE(read.account_id);

  base::Time end = this->now_ + std::chrono::seconds(77);
  ASSERT_TRUE(this->repo_->FinishSession(this->ctx_, "s", end, 3, true, 77));
  ASSERT_TRUE(this->repo_->FinishSession(this->ctx_, "none", end, {}, false, 1));
  read = this->ById()["s"];
  EXPECT_EQ(read.ended_at, end);
  EXPECT_EQ(read.exit_code, 3);
  EXPECT_TRUE(read.crashed);
  EXPECT_FALSE(read.recovered);
  EXPECT_EQ(read.duration_sec, 77);
}

TYPED_TEST_P(SessionRepositoryContract, ListsNewestFirstUpToTheLimit) {
  using std::chrono::milliseconds;
  this->Played("old", "a", 1, milliseconds(0));
  this->Played("new", "b", 1, milliseconds(1500));
  this->Played("mid", "a", 1, milliseconds(1000));
  auto all = this->repo_->ListSessions(this->ctx_, "", 10);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const PlaySession& s : *all) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "mid", "old"}));
  auto one = this->repo_->ListSessions(this->ctx_, "a", 1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().id, "mid");
}

TYPED_TEST_P(SessionRepositoryContract, TotalsAndPlaytime) {
  auto empty = this->repo_->SessionStatistics(this->ctx_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_playtime_seconds, 0);
  EXPECT_EQ(empty->launch_count, 0);
  EXPECT_FALSE(empty->most_played_instance_id);

  this->Played("1", "b", 30);
  this->Played("2", "a", 10);
  this->Played("3", "a", 20);
  this->Played("4", "c", 0);
  ASSERT_TRUE(this->repo_->SaveSession(this->ctx_, this->Open("5", "c", {})));
  auto totals = this->repo_->SessionStatistics(this->ctx_);
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->total_playtime_seconds, 60);
  EXPECT_EQ(totals->launch_count, 5);  // the open one included
  // a and b both have 30 seconds: the smaller id wins.
  EXPECT_EQ(totals->most_played_instance_id, "a");
  EXPECT_EQ(this->repo_->InstancePlaytime(this->ctx_, "a"), 30);
  EXPECT_EQ(this->repo_->InstancePlaytime(this->ctx_, "c"), 0);
  EXPECT_EQ(this->repo_->InstancePlaytime(this->ctx_, "none"), 0);
  auto by_instance = this->repo_->PlaytimeByInstance(this->ctx_);
  ASSERT_TRUE(by_instance) << by_instance.error().Text();
  EXPECT_EQ(*by_instance, (std::map<std::string, int64_t>{
                              {"a", 30}, {"b", 30}, {"c", 0}}));
}

TYPED_TEST_P(SessionRepositoryContract, NoInstanceWithoutPlaytimeIsMostPlayed) {
  this->Played("1", "c", 0);
  auto totals = this->repo_->SessionStatistics(this->ctx_);
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->launch_count, 1);
  EXPECT_FALSE(totals->most_played_instance_id);
}

TYPED_TEST_P(SessionRepositoryContract, RecoveryClosesOpenSessionsInWholeSeconds) {
  using namespace std::chrono_literals;
  using Start = std::pair<const char*, std::chrono::nanoseconds>;
  for (auto [id, started] :
       {Start{"ninety", -90s}, Start{"fraction", -90700ms},
        Start{"future", 5s}}) {
    PlaySession s = this->Open(id, "a", started);
    s.process_id = 7;
    ASSERT_TRUE(this->repo_->SaveSession(this->ctx_, s));
  }
  this->Played("closed", "b", 12, -1h);
  ASSERT_TRUE(this->repo_->RecoverOpenSessions(this->ctx_, this->now_, {}));

  auto by_id = this->ById();
  EXPECT_EQ(by_id["ninety"].duration_sec, 90);
  EXPECT_EQ(by_id["fraction"].duration_sec, 90);
  EXPECT_EQ(by_id["future"].duration_sec, 0);
  for (const char* id : {"ninety", "fraction", "future"}) {
    EXPECT_EQ(by_id[id].ended_at, this->now_) << id;
    EXPECT_TRUE(by_id[id].crashed) << id;
    EXPECT_TRUE(by_id[id].recovered) << id;
    EXPECT_FALSE(by_id[id].exit_code) << id;
    EXPECT_EQ(by_id[id].process_id, 7) << id;
  }
  EXPECT_FALSE(by_id["closed"].recovered);
  EXPECT_FALSE(by_id["closed"].crashed);
  EXPECT_EQ(by_id["closed"].duration_sec, 12);
}

REGISTER_TYPED_TEST_SUITE_P(SessionRepositoryContract,
                            SavesEveryFieldAndFinishes,
                            ListsNewestFirstUpToTheLimit, TotalsAndPlaytime,
                            NoInstanceWithoutPlaytimeIsMostPlayed,
                            RecoveryClosesOpenSessionsInWholeSeconds);

}  // namespace kestrune::sessions
