// A temporary data folder with the launcher's database opened in it, for
// fixtures that build services over the real stores.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/context.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::app::testkit {

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(db_, nullptr); }

  base::Context ctx_;
  testsupport::TextTempDir tmp_;
  std::string root_ = tmp_.path();
  std::shared_ptr<platform::sqlite::Database> db_ = [this] {
    auto db = platform::sqlite::Database::Open(root_ + "/kestrune.db");
    return db ? *db : nullptr;
  }();
};

}  // namespace kestrune::app::testkit
