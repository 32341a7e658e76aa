// The behaviour every mods::Repository must have, as a typed test suite. An
// implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     // A fresh one without mods, in which at least the instances "a"
//     // (named "Instance a") and "b" exist in the folders DataRoot() +
//     // "/instances/a" and "/instances/b".
//     std::shared_ptr<mods::Repository> Make();
//     std::string DataRoot();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ModRepositoryContract, MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/repository.hpp"

namespace kestrune::mods {

// GoogleTest builds a new fixture object for each test, so no rows carry over between tests as
// long as the factory's Make hands out a fresh repository each time.
template <typename Factory>
class ModRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = factory_.Make();
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
    // repo_ without checking it.
    ASSERT_NE(repo_, nullptr);
  }

  // Builds a local, enabled record whose file path agrees with its instance and name: instance "a"
  // and name "Oak" give DataRoot() + "/instances/a/Mods/Oak.zip". Both times start out equal, so a
  // test that needs to tell them apart must change one.
  InstalledMod Mod(std::string id, std::string instance, std::string name) {
    InstalledMod mod;
    mod.id = std::move(id);
    mod.instance_id = instance;
    mod.name = name;
    mod.version = "1.0.0";
    mod.file_name = name + ".zip";
    mod.file_path = factory_.DataRoot() + "/instances/" + instance + "/Mods/" +
                    name + ".zip";
    mod.enabled = true;
    mod.source = "local";
    mod.update_policy = "automatic";
    mod.size_bytes = 42;
    mod.installed_at = at_;
    mod.updated_at = at_;
    return mod;
  }

  // Returns the names in the order ListMods gave them. ASSERT macros cannot be used in a function
  // that returns a value, so a failed listing is recorded by EXPECT and yields an empty list; a
  // test expecting no names still fails then.
  std::vector<std::string> Names(std::string_view instance) {
    auto listed = repo_->ListMods(ctx_, instance);
    EXPECT_TRUE(listed) << listed.error().Text();
    std::vector<std::string> names;
    if (listed) {
      for (const InstalledMod& m : *listed) names.push_back(m.name);
    }
    return names;
  }

  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  // The fraction reaches down to single nanoseconds, so a store that rounds times to milliseconds
  // or microseconds fails the equality checks.
  base::Time at_ = base::Time(std::chrono::seconds(1'800'000'000) +
                              std::chrono::nanoseconds(123'456'789));
};

TYPED_TEST_SUITE_P(ModRepositoryContract);

TYPED_TEST_P(ModRepositoryContract, SavesEveryFieldAndKeepsItsOrigin) {
  InstalledMod mod = this->Mod("m", "a", "Oak");
  mod.managed = true;
  mod.source = "moddb:12:34";
  mod.update_policy = "compatible_only";
  ASSERT_TRUE(this->repo_->SaveMod(this->ctx_, mod));
  auto read = this->repo_->GetMod(this->ctx_, "m");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(*read, mod);

  // The second save reuses the id "m" and so acts as an update: the new instance and installation
  // time must be ignored, the other changed fields taken over.
  InstalledMod moved = mod;
  moved.instance_id = "b";
  moved.installed_at = this->at_ + std::chrono::hours(1);
  moved.updated_at = this->at_ + std::chrono::hours(2);
  moved.enabled = false;
  moved.update_policy = "ignore";
  ASSERT_TRUE(this->repo_->SaveMod(this->ctx_, moved));
  read = this->repo_->GetMod(this->ctx_, "m");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->instance_id, "a") << "a row never changes its instance";
  EXPECT_EQ(read->installed_at, this->at_);
  EXPECT_EQ(read->updated_at, moved.updated_at);
  EXPECT_FALSE(read->enabled);
  // The policy saved as "ignore" comes back as "pinned", so an implementation has to translate it
  // and not store the text as given.
  EXPECT_EQ(read->update_policy, "pinned");
}

// The names are saved out of order and expected by unsigned byte value: "O" is 0x4F, "b" 0x62, "o"
// 0x6F and the last name starts with 0xC3. A collation that ignores case, or a comparison of
// signed chars, would order them differently.
TYPED_TEST_P(ModRepositoryContract, ListsOneInstanceByTheBytesOfTheName) {
  for (const char* name : {"oak", "Oak", "birch", "\xc3\xa9lan"}) {
    ASSERT_TRUE(this->repo_->SaveMod(
        this->ctx_, this->Mod(std::string("id-") + name, "a", name)));
  }
  ASSERT_TRUE(this->repo_->SaveMod(this->ctx_, this->Mod("other", "b", "aaa")));
  EXPECT_EQ(this->Names("a"),
            (std::vector<std::string>{"Oak", "birch", "oak", "\xc3\xa9lan"}));
  EXPECT_EQ(this->Names("b"), (std::vector<std::string>{"aaa"}));
  // An unknown instance has to give a successful empty listing, not INSTANCE_NOT_FOUND, because
  // Names also expects the call to succeed.
  EXPECT_TRUE(this->Names("none").empty());
}

TYPED_TEST_P(ModRepositoryContract, MissingRowsAreModNotFound) {
  auto missing = this->repo_->GetMod(this->ctx_, "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "MOD_NOT_FOUND: Mod not found");
  ASSERT_TRUE(this->repo_->SaveMod(this->ctx_, this->Mod("m", "a", "Oak")));
  ASSERT_TRUE(this->repo_->DeleteMod(this->ctx_, "m"));
  // Deleting is not idempotent: the second delete of the same id finds no row and must say so.
  auto again = this->repo_->DeleteMod(this->ctx_, "m");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "MOD_NOT_FOUND: Mod not found");
}

TYPED_TEST_P(ModRepositoryContract, ABatchKeepsWhatPrecededItsFailure) {
  ASSERT_TRUE(this->repo_->SaveMod(this->ctx_, this->Mod("gone", "a", "Gone")));
  InstalledMod renamed = this->Mod("kept", "a", "Kept");
  // The first change deletes "gone", the second saves "kept" since `remove` defaults to false, the
  // third fails on an id that has no row, and "late" must never be written. That leaves just
  // "Kept"; a full rollback would leave "Gone" instead.
  std::vector<ModChange> changes = {
      {this->Mod("gone", "a", "Gone"), /*remove=*/true},
      {renamed},
      {this->Mod("missing", "a", "Missing"), /*remove=*/true},
      {this->Mod("late", "a", "Late")},
  };
  auto applied = this->repo_->ApplyModChanges(this->ctx_, changes);
  ASSERT_FALSE(applied);
  EXPECT_EQ(errs::CodeOf(applied.error()), errs::kModNotFound);
  EXPECT_EQ(this->Names("a"), (std::vector<std::string>{"Kept"}));
  EXPECT_TRUE(this->repo_->ApplyModChanges(this->ctx_, {}));
}

TYPED_TEST_P(ModRepositoryContract, ReadsTheInstances) {
  auto a = this->repo_->GetInstance(this->ctx_, "a");
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(a->id, "a");
  EXPECT_EQ(a->name, "Instance a");
  EXPECT_EQ(a->directory, this->factory_.DataRoot() + "/instances/a");
  auto none = this->repo_->GetInstance(this->ctx_, "none");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "INSTANCE_NOT_FOUND: Instance not found");
  auto all = this->repo_->ListInstances(this->ctx_);
  ASSERT_TRUE(all);
  // An implementation may hold further instances, so only the presence of "a" and "b" is checked,
  // not the count or the order.
  std::set<std::string> ids;
  for (const InstanceRef& ref : *all) ids.insert(ref.id);
  EXPECT_TRUE(ids.contains("a") && ids.contains("b"));
}

// Each TYPED_TEST_P above has to be named here; GoogleTest reports an error for one that is left
// out.
REGISTER_TYPED_TEST_SUITE_P(ModRepositoryContract,
                            SavesEveryFieldAndKeepsItsOrigin,
                            ListsOneInstanceByTheBytesOfTheName,
                            MissingRowsAreModNotFound,
                            ABatchKeepsWhatPrecededItsFailure,
                            ReadsTheInstances);

}  // namespace kestrune::mods
