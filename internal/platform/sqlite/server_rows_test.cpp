// The stored favourite servers: the repository contract, and the instance
// a server names, which must exist.
#include "internal/platform/sqlite/server_rows.hpp"

#include <gtest/gtest.h>

#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/servers/repository_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

using ServerRowsFactory =
    sqlitetest::RowsFactory<servers::Repository, ServerRows,
                            sqlitetest::Refers::kInstances>;

}  // namespace
}  // namespace kestrune::platform::sqlite

namespace kestrune::servers {
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, ServerRepositoryContract,
                               platform::sqlite::ServerRowsFactory);
}  // namespace kestrune::servers

namespace kestrune::platform::sqlite {
namespace {

class ServerRowsTest : public sqlitetest::StoreTest {};

TEST_F(ServerRowsTest, AServerNamesOnlyAStoredInstance) {
  servers::FavoriteServer dangling = sqlitetest::Server("3", "gone");
  EXPECT_EQ(DatabaseCode(servers_->SaveFavoriteServer(ctx_, dangling).error()),
            SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_TRUE(servers_->ListFavoriteServers(ctx_)->empty());
}

}  // namespace
}  // namespace kestrune::platform::sqlite
