#include "internal/sessions/service.hpp"

namespace kestrune::sessions {

Service::Service(Repository& repository, Clock now)
    : repository_(repository), now_(std::move(now)) {}

base::Status Service::RecoverOpen(const base::Context& ctx) {
  return repository_.RecoverOpenSessions(ctx, now_());
}

}  // namespace kestrune::sessions
