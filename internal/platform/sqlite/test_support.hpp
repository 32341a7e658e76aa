// Shared pieces of the store's tests: a private temporary data folder and
// raw access to a database file beside the store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/context.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/store.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::sqlite::testing {

using TempDir = testsupport::TextTempDir;

inline std::string ReadBytes(const std::string& path) {
  return testsupport::ReadFile(path);
}

// Runs SQL on the file outside the store, as an older program or another
// tool would have left it.
inline void RawExec(const std::string& path, const std::string& sql) {
  auto conn = Connection::Open(path);
  ASSERT_TRUE(conn) << conn.error().Text();
  auto done = (*conn)->Exec(sql);
  ASSERT_TRUE(done) << done.error().Text();
}

inline int64_t RawCount(const std::string& path, const std::string& sql) {
  auto conn = Connection::Open(path);
  EXPECT_TRUE(conn) << conn.error().Text();
  if (!conn) return -1;
  auto stmt = (*conn)->Prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().Text();
  if (!stmt) return -1;
  auto row = stmt->Step();
  EXPECT_TRUE(row && *row);
  return stmt->CurrentRow().Int(0);
}

// A fresh store in its own data folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.path() + "/data/kestrune.db";
    auto opened = SqliteStore::Open(db_path_);
    ASSERT_TRUE(opened) << opened.error().Text();
    store_ = *opened;
  }

  std::string DataRoot() const { return dir_.path() + "/data"; }

  TempDir dir_;
  std::string db_path_;
  std::shared_ptr<SqliteStore> store_;
  base::Context ctx_;
};

}  // namespace kestrune::platform::sqlite::testing
