// The narrow port through which the launch records play sessions.
// `Service` provides it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/play_session.hpp"

namespace kestrune::sessions {

class SessionRecorder {
 public:
  virtual ~SessionRecorder();
  // Stores the session as it stands.
  virtual base::Status Create(const base::Context& ctx,
                              const PlaySession& session) = 0;
  // Closes the session now; an unknown id is no failure.
  virtual base::Status Finish(const base::Context& ctx, std::string_view id,
                              std::optional<int64_t> exit_code, bool crashed,
                              int64_t duration_sec) = 0;
};

}  // namespace kestrune::sessions
