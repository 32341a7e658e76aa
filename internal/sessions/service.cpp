#include "internal/sessions/service.hpp"

namespace kestrune::sessions {

SessionRecorder::~SessionRecorder() = default;
SessionReader::~SessionReader() = default;

Service::Service(Repository& repository, Clock now)
    : repository_(repository), now_(std::move(now)) {}

base::Status Service::Create(const base::Context& ctx,
                             const PlaySession& session) {
  return repository_.SaveSession(ctx, session);
}

base::Status Service::Finish(const base::Context& ctx, std::string_view id,
                             std::optional<int64_t> exit_code, bool crashed,
                             int64_t duration_sec) {
  return repository_.FinishSession(ctx, id, now_(), exit_code, crashed,
                                   duration_sec);
}

base::Status Service::RecoverOpen(const base::Context& ctx,
                                  const std::set<std::string>& keep) {
  return repository_.RecoverOpenSessions(ctx, now_(), keep);
}

base::Result<StatisticsTotals> Service::SessionStatistics(
    const base::Context& ctx) {
  return repository_.SessionStatistics(ctx);
}

base::Result<std::vector<PlaySession>> Service::ListSessions(
    const base::Context& ctx, std::string_view instance_id, int64_t limit) {
  return repository_.ListSessions(ctx, instance_id, limit);
}

base::Result<int64_t> Service::InstancePlaytime(const base::Context& ctx,
                                                std::string_view instance_id) {
  return repository_.InstancePlaytime(ctx, instance_id);
}

base::Result<std::map<std::string, int64_t>> Service::PlaytimeByInstance(
    const base::Context& ctx) {
  return repository_.PlaytimeByInstance(ctx);
}

}  // namespace kestrune::sessions
