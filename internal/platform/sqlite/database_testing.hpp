// Shared pieces of the database's tests: a private temporary data folder and
// raw access to a database file beside the store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/context.hpp"
#include "internal/platform/sqlite/account_rows.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/news_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/recovery_rows.hpp"
#include "internal/platform/sqlite/server_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/platform/sqlite/setting_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::sqlite::sqlitetest {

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

// A database of its own in a temporary data folder, for the factories of
// the repository contracts; the folder goes with the owner.
struct ContractDatabase {
  std::shared_ptr<Database> Open() {
    auto database = Database::Open(DataRoot() + "/kestrune.db");
    EXPECT_TRUE(database) << database.error().Text();
    return database ? *database : nullptr;
  }
  std::string DataRoot() const { return dir.path() + "/data"; }

  TempDir dir;
};

// A fresh database in its own data folder, with every row adapter over it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.path() + "/data/kestrune.db";
    auto opened = Database::Open(db_path_);
    ASSERT_TRUE(opened) << opened.error().Text();
    db_ = *opened;
    instances_ = std::make_shared<InstanceRows>(db_);
    versions_ = std::make_shared<VersionRows>(db_);
    mods_ = std::make_shared<ModRows>(db_);
    accounts_ = std::make_shared<AccountRows>(db_);
    operations_ = std::make_shared<OperationRows>(db_);
    sessions_ = std::make_shared<SessionRows>(db_);
    settings_ = std::make_shared<SettingRows>(db_);
    news_ = std::make_shared<NewsRows>(db_);
    servers_ = std::make_shared<ServerRows>(db_);
    recovery_ = std::make_shared<RecoveryRows>(db_);
  }

  std::string DataRoot() const { return dir_.path() + "/data"; }

  TempDir dir_;
  std::string db_path_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<InstanceRows> instances_;
  std::shared_ptr<VersionRows> versions_;
  std::shared_ptr<ModRows> mods_;
  std::shared_ptr<AccountRows> accounts_;
  std::shared_ptr<OperationRows> operations_;
  std::shared_ptr<SessionRows> sessions_;
  std::shared_ptr<SettingRows> settings_;
  std::shared_ptr<NewsRows> news_;
  std::shared_ptr<ServerRows> servers_;
  std::shared_ptr<RecoveryRows> recovery_;
  base::Context ctx_;
};

}  // namespace kestrune::platform::sqlite::sqlitetest
