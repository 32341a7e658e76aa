// The repositories the manager's tests run against: the in-memory fake and
// the real store in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/operations/fakes.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"

namespace kestrune::operations {

// Every behaviour runs against the in-memory fake and the real store.
enum class StoreKind { kMemory, kSqlite };

inline std::string StoreName(StoreKind kind) {
  return kind == StoreKind::kMemory ? "Memory" : "SQLite";
}

inline std::shared_ptr<Repository> OpenRepository(StoreKind kind,
                                                  const std::string& folder) {
  if (kind == StoreKind::kMemory) return std::make_shared<MemoryRepository>();
  auto database = platform::sqlite::Database::Open(folder + "/kestrune.db");
  EXPECT_TRUE(database) << database.error().Text();
  if (!database) return nullptr;
  return std::make_shared<platform::sqlite::OperationRows>(*database);
}

}  // namespace kestrune::operations
