#include "internal/sessions/play_session.hpp"

namespace kestrune::sessions {

namespace {

template <typename T>
base::json::Json OrNull(const std::optional<T>& value) {
  return value ? base::json::Json(*value) : base::json::Json(nullptr);
}

base::json::Json TimeOrNull(const std::optional<base::Time>& value) {
  return value ? base::json::Json(base::FormatRFC3339Nano(*value))
               : base::json::Json(nullptr);
}

}  // namespace

base::json::Json ToJson(const PlaySession& session) {
  return base::json::Json{
      {"ID", session.id},
      {"InstanceID", session.instance_id},
      {"AccountID", OrNull(session.account_id)},
      {"VersionID", session.version_id},
      {"ProcessID", OrNull(session.process_id)},
      {"StartedAt", base::FormatRFC3339Nano(session.started_at)},
      {"EndedAt", TimeOrNull(session.ended_at)},
      {"DurationSec", session.duration_sec},
      {"ExitCode", OrNull(session.exit_code)},
      {"Crashed", session.crashed},
      {"Recovered", session.recovered},
  };
}

}  // namespace kestrune::sessions
