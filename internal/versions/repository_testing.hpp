// The behaviour every versions::Repository must have, as a typed test
// suite. An implementation instantiates it with a factory type:
//
//   struct MyFactory {
//     std::shared_ptr<versions::Repository> Make();  // a fresh, empty one
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, VersionRepositoryContract, MyFactory);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/versions/repository.hpp"
#include "testing/ids.hpp"

namespace kestrune::versions {

// Each test gets its own repository from the factory. The base class depends on the template
// parameter, so the tests reach its members through `this->`.
template <typename Factory>
class VersionRepositoryContract : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
  // repository.
  void SetUp() override {
    repo_ = factory_.Make();
    ASSERT_NE(repo_, nullptr);
  }

  // A record installed `installed` after the reference time, outside any
  // data folder so that every implementation keeps its paths as they are.
  GameVersion Record(const std::string& id,
                     std::chrono::milliseconds installed = {}) const {
    // verified_at is left at its default; a test that needs it sets it. Record("v1") is named
    // "1.20.v1" and lives in "/games/v1".
    GameVersion v;
    v.id = id;
    v.name = "1.20." + id;
    v.channel = "stable";
    v.platform = "linux";
    v.architecture = "amd64";
    v.installation_dir = "/games/" + id;
    v.executable_path = "/games/" + id + "/Vintagestory";
    v.status = "installed";
    v.installed_at = now_ + installed;
    v.size_bytes = 1234;
    return v;
  }

  // Reads the record back by its ID and compares field by field, so a failure names the field that
  // was lost. The ASSERT leaves only this helper, and the calling test goes on.
  void ExpectStored(const GameVersion& want) {
    auto got = repo_->GetVersion(ctx_, want.id);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->name, want.name);
    EXPECT_EQ(got->channel, want.channel);
    EXPECT_EQ(got->platform, want.platform);
    EXPECT_EQ(got->architecture, want.architecture);
    EXPECT_EQ(got->installation_dir, want.installation_dir);
    EXPECT_EQ(got->executable_path, want.executable_path);
    EXPECT_EQ(got->status, want.status);
    EXPECT_EQ(got->installed_at, want.installed_at);
    EXPECT_EQ(got->verified_at, want.verified_at);
    EXPECT_EQ(got->size_bytes, want.size_bytes);
  }

  // Declared before repo_, so it is destroyed after the repository it made.
  Factory factory_;
  std::shared_ptr<Repository> repo_;
  base::Context ctx_;
  // A multiple of 60 seconds, so an offset of 10500 ms ends in ":10.5" and the offsets alone
  // decide the seconds in the ordering test.
  const base::Time now_ = base::Time(std::chrono::seconds(1'800'000'000));
};

TYPED_TEST_SUITE_P(VersionRepositoryContract);

// Reading and updating must give the exact text; for a deletion only the code is fixed.
TYPED_TEST_P(VersionRepositoryContract, AnUnknownIdIsNotFound) {
  const std::string kNotFound =
      "GAME_VERSION_NOT_FOUND: Game version not found";
  auto got = this->repo_->GetVersion(this->ctx_, "v9");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), kNotFound);
  auto updated = this->repo_->UpdateVersion(this->ctx_, this->Record("v9"));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Text(), kNotFound);
  auto deleted = this->repo_->DeleteVersion(this->ctx_, "v9");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(errs::CodeOf(deleted.error()), errs::kGameVersionNotFound);
}

TYPED_TEST_P(VersionRepositoryContract, SavingIsAPlainInsert) {
  GameVersion v = this->Record("v1");
  // Differs from installed_at, so an implementation that mixes up the two times fails.
  v.verified_at = this->now_ + std::chrono::seconds(1);
  ASSERT_TRUE(this->repo_->SaveVersion(this->ctx_, v));
  this->ExpectStored(v);

  // The other name would show if the refused save had overwritten the first record.
  GameVersion again = this->Record("v1");
  again.name = "other";
  auto twice = this->repo_->SaveVersion(this->ctx_, again);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Text(),
            "GAME_VERSION_ALREADY_INSTALLED: This game version is already "
            "installed");
  this->ExpectStored(v);
}

// Times must be ordered as times. Descending text order would put "at-10" first, since 'Z' sorts
// after '.', and the saving order is neither ascending nor descending, so returning rows as they
// were inserted fails too.
TYPED_TEST_P(VersionRepositoryContract, ListsNewestInstallationFirst) {
  using std::chrono::milliseconds;
  // A fraction makes the stored text longer: "...:10Z" sorts after
  // "...:10.5Z" as text, but 10.5 s is the later time.
  for (auto [id, installed] :
       {std::pair{"at-10", 10000}, {"at-10.5", 10500}, {"at-0", 0},
        {"at-10.25", 10250}}) {
    ASSERT_TRUE(this->repo_->SaveVersion(
        this->ctx_, this->Record(id, milliseconds(installed))));
  }
  EXPECT_EQ(testsupport::IdsOf(this->repo_->ListVersions(this->ctx_)),
            (std::vector<std::string>{"at-10.5", "at-10.25", "at-10", "at-0"}));
}

// The second record, v2, shows that the deletion touches just the ID it was given.
TYPED_TEST_P(VersionRepositoryContract, UpdateReplacesAndDeleteRemoves) {
  ASSERT_TRUE(this->repo_->SaveVersion(this->ctx_, this->Record("v1")));
  ASSERT_TRUE(this->repo_->SaveVersion(this->ctx_, this->Record("v2")));
  // The same ID with another install time, status, folder, check time and size: an update has to
  // write all of these, not the status alone.
  GameVersion changed = this->Record("v1", std::chrono::milliseconds(500));
  changed.status = "broken";
  changed.installation_dir = "/elsewhere/v1";
  changed.verified_at = this->now_;
  changed.size_bytes = 99;
  ASSERT_TRUE(this->repo_->UpdateVersion(this->ctx_, changed));
  this->ExpectStored(changed);

  ASSERT_TRUE(this->repo_->DeleteVersion(this->ctx_, "v1"));
  EXPECT_EQ(errs::CodeOf(this->repo_->GetVersion(this->ctx_, "v1").error()),
            errs::kGameVersionNotFound);
  // Deleting twice is an error, not a silent success.
  EXPECT_EQ(errs::CodeOf(this->repo_->DeleteVersion(this->ctx_, "v1").error()),
            errs::kGameVersionNotFound);
  EXPECT_EQ(testsupport::IdsOf(this->repo_->ListVersions(this->ctx_)),
            std::vector<std::string>{"v2"});
}

// A test added above must be named here too, or GoogleTest stops with an error at start-up.
REGISTER_TYPED_TEST_SUITE_P(VersionRepositoryContract, AnUnknownIdIsNotFound,
                            SavingIsAPlainInsert, ListsNewestInstallationFirst,
                            UpdateReplacesAndDeleteRemoves);

}  // namespace kestrune::versions
