// The play-session service: what start-up needs of it so far, closing the
// sessions a previous run left open.
#pragma once

#include <functional>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/sessions/repository.hpp"

namespace kestrune::sessions {

class Service {
 public:
  using Clock = std::function<base::Time()>;

  explicit Service(Repository& repository, Clock now = base::Now);

  // Ends the sessions that were still open when the previous run ended
  // (crashed and recovered, with their duration up to now) and sets the
  // instances still marked running back to ready, in one transaction.
  base::Status RecoverOpen(const base::Context& ctx);

 private:
  Repository& repository_;
  Clock now_;
};

}  // namespace kestrune::sessions
