// SessionRows: the play_sessions table. Every method runs inside the
// database's locked section; the adapter keeps the database alive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/sessions/repository.hpp"

namespace kestrune::platform::sqlite {

class SessionRows final : public sessions::Repository {
 public:
  explicit SessionRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  base::Status SaveSession(const base::Context& ctx,
                           const sessions::PlaySession& session) override;

  base::Status FinishSession(const base::Context& ctx, std::string_view id,
                             base::Time ended_at,
                             std::optional<int64_t> exit_code, bool crashed,
                             int64_t duration_sec) override;

  base::Result<std::vector<sessions::PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) override;

  base::Result<sessions::StatisticsTotals> SessionStatistics(
      const base::Context& ctx) override;

  base::Result<int64_t> InstancePlaytime(const base::Context& ctx,
                                         std::string_view instance_id) override;

  base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context& ctx) override;

  base::Status RecoverOpenSessions(
      const base::Context& ctx, base::Time now,
      const std::set<std::string>& keep) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
