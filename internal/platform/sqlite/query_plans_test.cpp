// Every read the store runs finds its rows through an index: no statement
// walks a whole table to filter it, and none sorts or groups in a temporary
// tree. The statements are the ones the methods really prepare, caught at
// the connection, so a changed query is checked as it stands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/platform/sqlite/records_testing.hpp"

namespace kestrune::platform::sqlite {
namespace {

class QueryPlanTest : public sqlitetest::StoreTest {
 protected:
  // The statements `call` prepares, in order.
  std::vector<std::string> PreparedBy(const std::function<void()>& call) {
    std::vector<std::string> seen;
    Observe([&](std::string_view sql) { seen.emplace_back(sql); });
    call();
    Observe(nullptr);
    return seen;
  }

  void Observe(std::function<void(std::string_view)> observe) {
    ASSERT_TRUE(db_->Locked(ctx_, [&](Connection& conn) -> base::Status {
      conn.ObservePrepares(observe);
      return base::Ok();
    }));
  }

  // The detail lines of the statement's plan; unbound parameters are NULL,
  // which does not change the plan.
  std::vector<std::string> Plan(const std::string& sql) {
    std::vector<std::string> lines;
    auto read = db_->Locked(ctx_, [&](Connection& conn) -> base::Status {
      KST_ASSIGN(Statement stmt, conn.Prepare("EXPLAIN QUERY PLAN " + sql));
      while (true) {
        KST_ASSIGN(bool row, stmt.Step());
        if (!row) return base::Ok();
        lines.push_back(stmt.CurrentRow().Text(3));
      }
    });
    EXPECT_TRUE(read) << sql << ": " << read.error().Text();
    return lines;
  }
};

bool WalksWholeTable(const std::string& line) {
  return line.starts_with("SCAN ") && line.find(" INDEX ") == std::string::npos;
}

// Ordering by an aggregate sorts the grouped rows, one per group, which no
// index can give; every other sort or grouping must come from an index.
bool SortsOrGroupsApart(const std::string& sql, const std::string& line) {
  if (line.find("TEMP B-TREE") == std::string::npos) return false;
  return !(line.ends_with("FOR ORDER BY") &&
           sql.find("ORDER BY SUM(") != std::string::npos);
}

TEST_F(QueryPlanTest, EveryListAndLookupUsesAnIndex) {
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const base::Time now = sqlitetest::At();
  // Each call runs only for the statements it prepares, whose plans the
  // hook records; what it answers over the empty store is not looked at.
  const Case cases[] = {
      {"instances", [&] { (void)instances_->ListInstances(ctx_); }},
      {"version reference",
       [&] { (void)versions_->VersionReference(ctx_, "v1"); }},
      {"versions", [&] { (void)versions_->ListVersions(ctx_); }},
      {"mods of an instance", [&] { (void)mods_->ListMods(ctx_, "a"); }},
      {"mod counts", [&] { (void)mods_->CountModsByInstance(ctx_); }},
      {"favourite mods", [&] { (void)mods_->ListFavoriteModIds(ctx_); }},
      {"sessions", [&] { (void)sessions_->ListSessions(ctx_, "", 10); }},
      {"sessions of an instance",
       [&] { (void)sessions_->ListSessions(ctx_, "a", 10); }},
      {"play time of an instance",
       [&] { (void)sessions_->InstancePlaytime(ctx_, "a"); }},
      {"play time by instance",
       [&] { (void)sessions_->PlaytimeByInstance(ctx_); }},
      {"session statistics",
       [&] { (void)sessions_->SessionStatistics(ctx_); }},
      {"open sessions",
       [&] { (void)sessions_->RecoverOpenSessions(ctx_, now, {}); }},
      {"accounts", [&] { (void)accounts_->ListAccounts(ctx_); }},
      {"operations", [&] { (void)operations_->ListOperations(ctx_, 1000); }},
      {"interrupted operations",
       [&] {
         (void)operations_->ReconcileInterruptedOperations(ctx_, now, "X", "x");
       }},
      {"favourite servers", [&] { (void)servers_->ListFavoriteServers(ctx_); }},
      {"last known good",
       [&] { (void)recovery_->GetLastKnownGood(ctx_, "a"); }},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> prepared = PreparedBy(c.call);
    EXPECT_FALSE(prepared.empty()) << c.name;
    for (const std::string& sql : prepared) {
      if (sql.starts_with("INSERT") || sql == "BEGIN IMMEDIATE" ||
          sql == "COMMIT" || sql == "ROLLBACK") {
        continue;
      }
      for (const std::string& line : Plan(sql)) {
        EXPECT_FALSE(WalksWholeTable(line)) << c.name << ": " << sql;
        EXPECT_FALSE(SortsOrGroupsApart(sql, line)) << c.name << ": " << sql;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::platform::sqlite
