/*
 * Tests the registry on top of a real slot, with games that have no process behind them. A table
 * takes Guard and Lock through refusals and successes; the other tests cover stale releases, the
 * running-game map and the launch lock. Slot state is read through BusyMarker, which gives the
 * holder's label, or an empty string when the instance is free.
 */
#include "internal/launching/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/errs/errs.hpp"

namespace kestrune::launching {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kMutation[] = "instance-mutation";
constexpr char kSnapshot[] = "snapshot-reservation";

// Process, log and cleanup stay empty, which is enough because the registry stores them without
// calling them.
RunningGame Game(std::string client = "vanilla") {
  RunningGame game;
  game.session_id = "s";
  game.client = std::move(client);
  return game;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Must come before the registry, which keeps a reference to it: members are built in this order
  // and destroyed in reverse.
  mutations::Slot slot_;
  Registry registry_{slot_};
};

TEST_F(RegistryTest, ReservationRefusals) {
  struct Case {
    std::string name;
    bool running;
    std::string held;  // the slot's label before the call, "" for none
    bool guard;        // Guard, else Lock
    std::string label;
    std::string code;  // "" for success
  };
  for (const Case& c : {
           Case{"running instance", true, "", true, kSnapshot,
                std::string(errs::kInstanceAlreadyRunning)},
           Case{"foreign label", false, kMutation, true, kSnapshot,
                std::string(errs::kSnapshotInProgress)},
           Case{"same label again", false, kMutation, true, kMutation,
                std::string(errs::kSnapshotInProgress)},
           Case{"lock under a foreign label", false, kSnapshot, false,
                kMutation, std::string(errs::kSnapshotInProgress)},
           Case{"lock ignores a running game", true, "", false, kMutation, ""},
           Case{"free instance", false, "", true, kMutation, ""},
       }) {
    // Fresh for each case, since all cases use instance "i" and a leftover game or reservation
    // would decide the next one.
    mutations::Slot slot;
    Registry registry(slot);
    if (c.running) registry.Start("i", Game());
    if (!c.held.empty()) {
      // The release is dropped without being called and the instance stays held; the last check of
      // the loop reads the label back.
      ASSERT_TRUE(slot.TryAcquire("i", c.held).release);
    }
    auto release = c.guard ? registry.Guard("i", c.label, "Stop the game first")
                           : registry.Lock("i", c.label);
    if (c.code.empty()) {
      ASSERT_TRUE(release) << c.name << ": " << release.error().Text();
      EXPECT_EQ(slot.BusyMarker("i"), c.label) << c.name;
      (*release)();
      EXPECT_FALSE(registry.Busy("i")) << c.name;
      continue;
    }
    ASSERT_FALSE(release) << c.name;
    EXPECT_EQ(errs::CodeOf(release.error()), c.code) << c.name;
    if (c.code == errs::kInstanceAlreadyRunning) {
      EXPECT_EQ(errs::Find(release.error())->message, "Stop the game first");
    } else {
      EXPECT_EQ(errs::Find(release.error())->message, kReservedMessage);
    }
    // The holder keeps its label; a refused running check takes nothing.
    EXPECT_EQ(slot.BusyMarker("i"), c.held) << c.name;
  }
}

TEST_F(RegistryTest, StaleReleaseLeavesTheNewHolder) {
  auto first = registry_.Guard("i", kSnapshot, "x");
  ASSERT_TRUE(first);
  (*first)();
  // The instance now has a new holder, so calling `first` again must not free it.
  auto second = registry_.Lock("i", kMutation);
  ASSERT_TRUE(second);
  (*first)();
  EXPECT_EQ(slot_.BusyMarker("i"), kMutation);
  // Even a holder with the same label as the stale one keeps the slot.
  (*second)();
  auto third = registry_.Lock("i", kSnapshot);
  ASSERT_TRUE(third);
  (*first)();
  EXPECT_EQ(slot_.BusyMarker("i"), kSnapshot);
}

TEST_F(RegistryTest, RunningGames) {
  EXPECT_THAT(registry_.RunningInstanceIds(), IsEmpty());
  registry_.Start("b", Game("vanilla"));
  registry_.Start("a", Game("vanilla"));
  // These two bytes start with 0xC3, which compares as unsigned and so sorts after "b" (0x62).
  registry_.Start("\xc3\xa9", Game("vanilla"));
  EXPECT_THAT(registry_.RunningInstanceIds(),
              ElementsAre("a", "b", "\xc3\xa9"));
  EXPECT_TRUE(registry_.ClientRunning("vanilla"));
  EXPECT_FALSE(registry_.ClientRunning("optimum"));

  RunningGame replaced = Game("optimum");
  replaced.session_id = "s2";
  // The same id replaces the entry instead of adding one: "a" now has session "s2" and client
  // "optimum", while "b" keeps "vanilla".
  registry_.Start("a", replaced);
  EXPECT_EQ(registry_.Get("a")->session_id, "s2");
  EXPECT_TRUE(registry_.ClientRunning("optimum"));

  registry_.Stop("missing");
  registry_.Stop("a");
  EXPECT_FALSE(registry_.Running("a"));
  EXPECT_FALSE(registry_.Get("a"));
  EXPECT_THAT(registry_.RunningInstanceIds(), ElementsAre("b", "\xc3\xa9"));
  // Reservations and running games are apart.
  EXPECT_FALSE(registry_.Busy("b"));
}

TEST_F(RegistryTest, LaunchLockReleasesOnce) {
  Registry::ReleaseFunc release = registry_.BeginLaunch();
  release();
  // The second call finds the flag cleared; unlocking a std::mutex that this thread no longer
  // holds would be undefined behaviour.
  release();
  // Free again: Guard takes the launch lock without waiting.
  auto guard = registry_.Guard("i", kMutation, "x");
  ASSERT_TRUE(guard);
}

}  // namespace
}  // namespace kestrune::launching
