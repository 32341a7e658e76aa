// The behaviour every recovery::Repository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     // A fresh, empty one in which the instances "i" and "j" exist.
//     std::shared_ptr<recovery::Repository> Make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, LastKnownGoodRepositoryContract,
//                                  MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "internal/recovery/repository.hpp"

namespace kestrune::recovery {

// Each test gets its own factory and a fresh repository from it, so no record carries over between
// tests. Tests reach the fixture through `this->` because the base class depends on the template
// parameter.
template <typename Factory>
class LastKnownGoodRepositoryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = factory_.Make();
    // A fatal failure in SetUp keeps gtest from running the test body, which would dereference the
    // null pointer.
    ASSERT_NE(repo_, nullptr);
  }

  LastKnownGood Record(const std::string& instance_id) const {
    LastKnownGood r;
    r.instance_id = instance_id;
    // The 250 ms make KeepsTheWholeRecord fail for a store that keeps whole seconds only.
    r.recorded_at = now_ + std::chrono::milliseconds(250);
    r.game_version = "1.20.4";
    return r;
  }

  static snapshots::Mod CatalogMod() {
    snapshots::Mod m;
    m.source = "catalog";
    m.mod_id = "m";
    m.release_id = "r";
    m.identifier = "mymod";
    m.version = "1.0";
    m.sha256 = "abc";
    m.enabled = true;
    return m;
  }
  // Sets just two fields, so the other ones must survive a round trip at their defaults, `enabled`
  // as false among them.
  static snapshots::Mod LocalMod() {
    snapshots::Mod m;
    m.source = "local";
    m.file_name = "x.zip";
    return m;
  }

  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  const base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
};

TYPED_TEST_SUITE_P(LastKnownGoodRepositoryContract);

TYPED_TEST_P(LastKnownGoodRepositoryContract, NoRecordIsNotFound) {
  auto missing = this->repo_->GetLastKnownGood(this->ctx_, "i");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), kErrLastKnownGoodNotFound));
  EXPECT_EQ(missing.error().Text(), "not found");
  // Deleting where nothing is stored must succeed, so callers need no check beforehand.
  EXPECT_TRUE(this->repo_->DeleteLastKnownGood(this->ctx_, "i"));
}

TYPED_TEST_P(LastKnownGoodRepositoryContract, KeepsTheWholeRecord) {
  LastKnownGood record = this->Record("i");
  record.mods = {this->CatalogMod(), this->LocalMod()};
  ASSERT_TRUE(this->repo_->SaveLastKnownGood(this->ctx_, record));
  auto read = this->repo_->GetLastKnownGood(this->ctx_, "i");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->instance_id, "i");
  EXPECT_EQ(read->recorded_at, record.recorded_at);
  EXPECT_EQ(read->game_version, "1.20.4");
  // A record without a snapshot must come back with an empty id, not with an error.
  EXPECT_EQ(read->snapshot_id, "");
  ASSERT_EQ(read->mods.size(), 2u);
  // The list must keep its order: the catalog mod was saved first and is read first.
  const snapshots::Mod& catalog = read->mods[0];
  EXPECT_EQ(catalog.source, "catalog");
  EXPECT_EQ(catalog.mod_id, "m");
  EXPECT_EQ(catalog.release_id, "r");
  EXPECT_EQ(catalog.identifier, "mymod");
  EXPECT_EQ(catalog.version, "1.0");
  EXPECT_EQ(catalog.sha256, "abc");
  EXPECT_TRUE(catalog.enabled);
  EXPECT_EQ(read->mods[1].source, "local");
  EXPECT_EQ(read->mods[1].file_name, "x.zip");
  EXPECT_FALSE(read->mods[1].enabled);
}

TYPED_TEST_P(LastKnownGoodRepositoryContract, OneRecordPerInstance) {
  LastKnownGood record = this->Record("i");
  record.mods = {this->CatalogMod()};
  ASSERT_TRUE(this->repo_->SaveLastKnownGood(this->ctx_, record));
  // The second instance shows at the end that deleting the record of "i" leaves that of "j" alone.
  ASSERT_TRUE(this->repo_->SaveLastKnownGood(this->ctx_, this->Record("j")));

  record.snapshot_id = "snap";
  // The second save has no mods, so a store that only adds or updates mod rows, leaving the old
  // one behind, fails here.
  record.mods.clear();
  ASSERT_TRUE(this->repo_->SaveLastKnownGood(this->ctx_, record));
  auto read = this->repo_->GetLastKnownGood(this->ctx_, "i");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->snapshot_id, "snap");
  EXPECT_TRUE(read->mods.empty());

  ASSERT_TRUE(this->repo_->DeleteLastKnownGood(this->ctx_, "i"));
  EXPECT_FALSE(this->repo_->GetLastKnownGood(this->ctx_, "i"));
  EXPECT_TRUE(this->repo_->GetLastKnownGood(this->ctx_, "j"));
}

// A test added above must be named here too, since gtest runs a type-parameterised suite from this
// list.
REGISTER_TYPED_TEST_SUITE_P(LastKnownGoodRepositoryContract,
                            NoRecordIsNotFound, KeepsTheWholeRecord,
                            OneRecordPerInstance);

}  // namespace kestrune::recovery
