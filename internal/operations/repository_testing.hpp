// The behaviour every operations::Repository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     std::shared_ptr<operations::Repository> Make();  // a fresh, empty one
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, OperationRepositoryContract,
//                                  MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/operations/operation.hpp"
#include "internal/operations/repository.hpp"

namespace kestrune::operations {

// gtest builds a new fixture object for each test, so each test starts with its own factory and an
// empty repository. Nothing saved in one test can reach another.
template <typename Factory>
class OperationRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked here because a fatal failure in SetUp makes gtest skip the test body, which would
    // otherwise dereference a null pointer.
    repo_ = factory_.Make();
    ASSERT_NE(repo_, nullptr);
  }

  // A record created `age` before the reference time, in that status.
  Operation Record(std::string id, std::string_view status,
                   std::chrono::seconds age) const {
    Operation op;
    op.id = std::move(id);
    op.type = "mod_install";
    op.title = "Installing mod";
    op.title_key = "operations.modInstall";
    op.title_params = {{"name", "Alpha"}};
    op.status = std::string(status);
    // 0.25 agrees with 25 of 100 bytes and is exact in binary, so the tests can compare it with
    // plain equality after a round trip through storage.
    op.progress = 0.25;
    op.current_bytes = 25;
    op.total_bytes = 100;
    op.bytes_per_second = 512;
    op.created_at = now_ - age;
    // The age is in whole seconds, so the division truncates: an age of 9 s gives finished_at =
    // now - 4 s, and an age of 1 s gives now itself. The finish therefore never falls before the
    // creation.
    if (IsFinishedStatus(status)) op.finished_at = now_ - age / 2;
    return op;
  }

  std::vector<std::string> ListedIds(int limit = -1) {
    auto listed = repo_->ListOperations(ctx_, limit);
    // EXPECT, not ASSERT, since ASSERT needs a function returning void. After a failure the list
    // stays empty.
    EXPECT_TRUE(listed) << listed.error().Text();
    std::vector<std::string> ids;
    if (listed) {
      for (const Operation& op : *listed) ids.push_back(op.id);
    }
    return ids;
  }

  // Declared before repo_, so it is destroyed after the fixture has let go of the repository. A
  // factory may own what its repository works on.
  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  // Whole microseconds: every implementation keeps at least that much.
  const base::Time now_ =
      std::chrono::time_point_cast<std::chrono::microseconds>(base::Now());
};

TYPED_TEST_SUITE_P(OperationRepositoryContract);

TYPED_TEST_P(OperationRepositoryContract, ListsNewestFirstUpToTheLimit) {
  using std::chrono::seconds;
  // Saved as old, new, mid, so neither insertion order nor its reverse gives the expected new,
  // mid, old.
  for (auto [id, age] : {std::pair{"old", 30}, {"new", 10}, {"mid", 20}}) {
    ASSERT_TRUE(this->repo_->SaveOperation(
        this->ctx_, this->Record(id, kStatusQueued, seconds(age))));
  }
  // The default limit of -1 must return all the records; an implementation may not read it as zero
  // rows.
  EXPECT_EQ(this->ListedIds(), (std::vector<std::string>{"new", "mid", "old"}));
  EXPECT_EQ(this->ListedIds(2), (std::vector<std::string>{"new", "mid"}));
}

TYPED_TEST_P(OperationRepositoryContract, SaveReplacesAllButTheCreationTime) {
  Operation first = this->Record("a", kStatusQueued, std::chrono::seconds(60));
  ASSERT_TRUE(this->repo_->SaveOperation(this->ctx_, first));
  // The second record has the same id but another created_at, now - 5 s against now - 60 s. After
  // the save the row must still say now - 60 s while the other fields come from this one.
  Operation changed = this->Record("a", kStatusFailed, std::chrono::seconds(5));
  changed.resource_id = "instance-1";
  changed.error_code = "SOME_CODE";
  changed.error_message = "Something failed";
  changed.started_at = this->now_;
  ASSERT_TRUE(this->repo_->SaveOperation(this->ctx_, changed));

  auto listed = this->repo_->ListOperations(this->ctx_, -1);
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  Operation want = changed;
  want.created_at = first.created_at;
  EXPECT_EQ(listed->front(), want);
}

TYPED_TEST_P(OperationRepositoryContract, ReconcileFailsOnlyActiveRecords) {
  using std::chrono::seconds;
  const Operation completed =
      this->Record("done", kStatusCompleted, seconds(9));
  ASSERT_TRUE(this->repo_->SaveOperation(
      this->ctx_, this->Record("queued", kStatusQueued, seconds(8))));
  ASSERT_TRUE(this->repo_->SaveOperation(
      this->ctx_, this->Record("running", kStatusRunning, seconds(7))));
  ASSERT_TRUE(this->repo_->SaveOperation(this->ctx_, completed));

  // The time passed in is now_, while the completed record finished at now - 4 s. A reconcile that
  // touched finished records as well would show up in the comparison below.
  auto count = this->repo_->ReconcileInterruptedOperations(
      this->ctx_, this->now_, "OPERATION_INTERRUPTED", "Interrupted");
  ASSERT_TRUE(count) << count.error().Text();
  EXPECT_EQ(*count, 2);
  auto listed = this->repo_->ListOperations(this->ctx_, -1);
  ASSERT_TRUE(listed);
  for (const Operation& op : *listed) {
    if (op.id == completed.id) {
      EXPECT_EQ(op, completed);
      continue;
    }
    EXPECT_EQ(op.status, kStatusFailed) << op.id;
    EXPECT_EQ(op.error_code, "OPERATION_INTERRUPTED") << op.id;
    EXPECT_EQ(op.error_message, "Interrupted") << op.id;
    EXPECT_EQ(op.finished_at, this->now_) << op.id;
    EXPECT_EQ(op.bytes_per_second, 0) << op.id;
    // Progress is kept as it stood at the interruption; the rate is what drops to zero.
    EXPECT_EQ(op.progress, 0.25) << op.id;
  }
}

TYPED_TEST_P(OperationRepositoryContract, DeletesAndClearsOnlyFinished) {
  using std::chrono::seconds;
  for (auto [id, status] : {std::pair{"run", kStatusRunning},
                            {"ok", kStatusCompleted},
                            {"bad", kStatusFailed},
                            {"stop", kStatusCancelled}}) {
    ASSERT_TRUE(this->repo_->SaveOperation(
        this->ctx_, this->Record(id, status, seconds(1))));
  }
  // An active record and an unknown id are refused with the same code, so a caller can't tell them
  // apart by it.
  for (const char* id : {"run", "missing"}) {
    base::Status refused = this->repo_->DeleteFinishedOperation(this->ctx_, id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(errs::CodeOf(refused.error()), errs::kOperationNotFound) << id;
  }
  ASSERT_TRUE(this->repo_->DeleteFinishedOperation(this->ctx_, "ok"));
  auto cleared = this->repo_->ClearFinishedOperations(this->ctx_);
  ASSERT_TRUE(cleared) << cleared.error().Text();
  // Four records were saved and "ok" is already gone, so clearing counts "bad" and "stop" and
  // leaves "run".
  EXPECT_EQ(*cleared, 2);
  EXPECT_EQ(this->ListedIds(), std::vector<std::string>{"run"});
}

// Each test has to be listed here as well; gtest reports an error for a TYPED_TEST_P that is
// missing from the list.
REGISTER_TYPED_TEST_SUITE_P(OperationRepositoryContract,
                            ListsNewestFirstUpToTheLimit,
                            SaveReplacesAllButTheCreationTime,
                            ReconcileFailsOnlyActiveRecords,
                            DeletesAndClearsOnlyFinished);

}  // namespace kestrune::operations
