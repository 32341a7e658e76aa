// The behaviour every store of instances must have, as a typed test suite.
// An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     // A fresh, empty one in which the game version "v1" exists.
//     std::shared_ptr<MyStore> Make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, InstanceRepositoryContract,
//                                  MyFactory);
//
// where MyStore implements every instance storage port, as MemoryRepository
// (instances_testing.hpp) and the stored rows do.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/instances/repository.hpp"
#include "testing/ids.hpp"

namespace kestrune::instances {

// Holds one store for one test: gtest builds a new fixture object per test, so no rows carry over
// from one test to the next. The test bodies write `this->` because the members live in a base
// class that depends on the template parameter.
template <typename Factory>
class InstanceRepositoryContract : public ::testing::Test {
 protected:
  using Store =
      typename decltype(std::declval<Factory&>().Make())::element_type;

  // A fatal failure here makes gtest skip the test body, so the tests may use repo_ without
  // checking it.
  void SetUp() override {
    repo_ = factory_.Make();
    ASSERT_NE(repo_, nullptr);
  }

  // A record created at the reference time, its folders outside any data
  // folder so that every implementation keeps the paths as they are.
  Instance Record(const std::string& id) const {
    // The folder is derived from the id, so records with different ids do not conflict: "a" gets
    // "/srv/games/instances/a". Account, cover, last played time and pin state are left as a new
    // Instance has them.
    Instance i;
    i.id = id;
    i.name = "Instance " + id;
    i.description = "about " + id;
    i.game_version_id = "v1";
    i.game_client = "vanilla";
    i.directory = "/srv/games/instances/" + id;
    i.status = "ready";
    i.launch_arguments = {"--fast"};
    i.environment_variables = {{"A", "1"}};
    i.created_at = now_;
    i.updated_at = now_;
    return i;
  }

  // Returns the record as it was sent, not as the store holds it. The check is an EXPECT because
  // gtest's ASSERT macros can't be used in a function that returns a value.
  Instance Saved(const std::string& id) {
    Instance instance = Record(id);
    auto saved = repo_->SaveInstance(ctx_, instance);
    EXPECT_TRUE(saved) << saved.error().Text();
    return instance;
  }

  std::vector<std::string> ListedIds() {
    return testsupport::IdsOf(repo_->ListInstances(ctx_));
  }

  // Declared before repo_ and therefore destroyed after it, so a factory may own something its
  // store still uses.
  Factory factory_;
  std::shared_ptr<Store> repo_;
  base::Context ctx_;
  // A fixed instant in place of the clock, so that expected times can be written as exact offsets
  // from it.
  const base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
};

// Type-parameterized, so the tests are compiled for a store only where a factory is supplied by an
// instantiation.
TYPED_TEST_SUITE_P(InstanceRepositoryContract);

// GetInstance is held to the full error text, the pin and delete calls to the error code alone, so
// a store may word those two differently.
TYPED_TEST_P(InstanceRepositoryContract, AnUnknownIdIsNotFound) {
  const std::string kNotFound = "INSTANCE_NOT_FOUND: Instance not found";
  auto got = this->repo_->GetInstance(this->ctx_, "nope");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), kNotFound);
  auto pinned = this->repo_->SetInstancePinned(this->ctx_, "nope", true);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(errs::CodeOf(pinned.error()), errs::kInstanceNotFound);
  auto deleted = this->repo_->DeleteInstance(this->ctx_, "nope");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(errs::CodeOf(deleted.error()), errs::kInstanceNotFound);
}

// Starts from values that differ from an empty record, so a field the store forgets shows up as a
// mismatch.
TYPED_TEST_P(InstanceRepositoryContract, SaveKeepsEveryField) {
  Instance instance = this->Record("a");
  instance.cover_path = "/srv/games/covers/a.png";
  // The half second shows whether the store cuts times down to whole seconds.
  instance.last_played_at = this->now_ + std::chrono::milliseconds(1500);
  // Sent empty but expected back as "vanilla": the one field here that the store must change on
  // the way in.
  instance.game_client = "";
  instance.status = "running";
  ASSERT_TRUE(this->repo_->SaveInstance(this->ctx_, instance));

  auto read = this->repo_->GetInstance(this->ctx_, "a");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->name, instance.name);
  EXPECT_EQ(read->description, instance.description);
  EXPECT_EQ(read->game_version_id, "v1");
  EXPECT_EQ(read->game_client, "vanilla") << "the empty client is vanilla";
  EXPECT_FALSE(read->default_account_id);
  EXPECT_EQ(read->directory, instance.directory);
  EXPECT_EQ(read->cover_path, instance.cover_path);
  EXPECT_EQ(read->status, "running");
  EXPECT_EQ(read->launch_arguments, instance.launch_arguments);
  EXPECT_EQ(read->environment_variables, instance.environment_variables);
  EXPECT_FALSE(read->is_pinned);
  EXPECT_EQ(read->last_played_at, instance.last_played_at);
  EXPECT_EQ(read->created_at, instance.created_at);
  EXPECT_EQ(read->updated_at, instance.updated_at);
}

// The match is case-sensitive: "Vanilla" is refused although "vanilla" is a valid value. The
// refused save must also leave no row behind, which the empty list proves.
TYPED_TEST_P(InstanceRepositoryContract, OnlyTheTwoKnownGameClientsAreSaved) {
  Instance instance = this->Record("a");
  instance.game_client = "Vanilla";
  auto refused = this->repo_->SaveInstance(this->ctx_, instance);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "VALIDATION_ERROR: Game client must be Vanilla or Optimum");
  EXPECT_TRUE(this->ListedIds().empty());

  instance.game_client = "optimum";
  ASSERT_TRUE(this->repo_->SaveInstance(this->ctx_, instance));
  EXPECT_EQ(this->repo_->GetInstance(this->ctx_, "a")->game_client, "optimum");
}

// Saves over an existing row with a changed pin, name and creation time; only the name may come
// through.
TYPED_TEST_P(InstanceRepositoryContract, PinStateChangesOnlyThroughPinning) {
  Instance instance = this->Saved("a");
  instance.is_pinned = true;
  instance.name = "Renamed";
  instance.updated_at = this->now_ + std::chrono::seconds(10);
  // Sent 99 seconds late, yet the read below must still give now_, because the first save fixed
  // the creation time.
  instance.created_at = this->now_ + std::chrono::seconds(99);
  ASSERT_TRUE(this->repo_->SaveInstance(this->ctx_, instance));
  auto read = this->repo_->GetInstance(this->ctx_, "a");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->is_pinned);
  EXPECT_EQ(read->name, "Renamed");
  EXPECT_EQ(read->created_at, this->now_);

  auto pinned = this->repo_->SetInstancePinned(this->ctx_, "a", true);
  ASSERT_TRUE(pinned) << pinned.error().Text();
  EXPECT_TRUE(pinned->is_pinned);
  // Still the 10 seconds set by the save above, so pinning must not stamp an update time of its
  // own.
  EXPECT_EQ(pinned->updated_at, this->now_ + std::chrono::seconds(10));
  EXPECT_EQ(pinned->directory, instance.directory);
  EXPECT_TRUE(this->repo_->GetInstance(this->ctx_, "a")->is_pinned);

  // A new instance is stored with the pin state it carries.
  Instance fresh = this->Record("b");
  fresh.is_pinned = true;
  ASSERT_TRUE(this->repo_->SaveInstance(this->ctx_, fresh));
  EXPECT_TRUE(this->repo_->GetInstance(this->ctx_, "b")->is_pinned);
}

// The conflict has to be found by the store itself in SaveInstance, since a caller's earlier
// IsDirectoryUsed answer may be out of date by then.
TYPED_TEST_P(InstanceRepositoryContract, ADirectoryBelongsToOneInstance) {
  Instance first = this->Saved("a");
  Instance second = this->Record("b");
  second.directory = first.directory;
  auto conflict = this->repo_->SaveInstance(this->ctx_, second);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().Text(),
            "INSTANCE_DIRECTORY_CONFLICT: The directory is already used by "
            "another instance");
  EXPECT_EQ(this->ListedIds(), std::vector<std::string>{"a"});

  // The same folder gives two answers: taken when asked on behalf of "b", free when asked on
  // behalf of "a", its owner. That lets an instance keep its own folder.
  EXPECT_EQ(this->repo_->IsDirectoryUsed(this->ctx_, first.directory, "b"),
            true);
  EXPECT_EQ(this->repo_->IsDirectoryUsed(this->ctx_, first.directory, "a"),
            false);
  EXPECT_EQ(this->repo_->IsDirectoryUsed(this->ctx_, "/srv/games/x", "b"),
            false);
}

// The sort key is the last played time, or the creation time when there is none. The rows have
// keys 0, 5, 10.5, 10 and 10.25 seconds, so the order must be 10.5, 10.25, 10, 5, 0. They are
// saved in a different order, so a store that merely returns insertion order fails.
TYPED_TEST_P(InstanceRepositoryContract, ListsByLastPlayedElseCreatedTime) {
  using namespace std::chrono_literals;
  struct Row {
    const char* id;
    std::chrono::milliseconds created;
    std::optional<std::chrono::milliseconds> played;
  } rows[] = {
      {"old-never-played", 0s, std::nullopt},
      {"played-at-5", 0s, 5s},
      // A fraction makes a stored text longer: "...:10Z" sorts after
      // "...:10.5Z" as text, but 10.5 s is the later time.
      {"played-at-10.5", 0s, 10500ms},
      {"created-at-10", 10s, std::nullopt},
      {"played-at-10.25", 0s, 10250ms},
  };
  for (const Row& row : rows) {
    Instance instance = this->Record(row.id);
    instance.created_at = this->now_ + row.created;
    // A row without a played time keeps the field unset, which is what makes its creation time
    // count.
    if (row.played) instance.last_played_at = this->now_ + *row.played;
    ASSERT_TRUE(this->repo_->SaveInstance(this->ctx_, instance));
  }
  EXPECT_EQ(this->ListedIds(),
            (std::vector<std::string>{"played-at-10.5", "played-at-10.25",
                                      "created-at-10", "played-at-5",
                                      "old-never-played"}));
}

TYPED_TEST_P(InstanceRepositoryContract, DeleteRemovesOnlyThatInstance) {
  this->Saved("a");
  this->Saved("b");
  ASSERT_TRUE(this->repo_->DeleteInstance(this->ctx_, "a"));
  EXPECT_EQ(this->ListedIds(), std::vector<std::string>{"b"});
  EXPECT_EQ(errs::CodeOf(this->repo_->GetInstance(this->ctx_, "a").error()),
            errs::kInstanceNotFound);
  // Deleting is not idempotent: the second call must report that the instance is missing instead
  // of succeeding.
  auto again = this->repo_->DeleteInstance(this->ctx_, "a");
  ASSERT_FALSE(again);
  EXPECT_EQ(errs::CodeOf(again.error()), errs::kInstanceNotFound);
  // Its directory is free again.
  EXPECT_EQ(this->repo_->IsDirectoryUsed(
                this->ctx_, this->Record("a").directory, "b"),
            false);
}

// A new TYPED_TEST_P must be named here as well; gtest reports an error for one that is defined
// but not listed.
REGISTER_TYPED_TEST_SUITE_P(InstanceRepositoryContract, AnUnknownIdIsNotFound,
                            SaveKeepsEveryField,
                            OnlyTheTwoKnownGameClientsAreSaved,
                            PinStateChangesOnlyThroughPinning,
                            ADirectoryBelongsToOneInstance,
                            ListsByLastPlayedElseCreatedTime,
                            DeleteRemovesOnlyThatInstance);

}  // namespace kestrune::instances
