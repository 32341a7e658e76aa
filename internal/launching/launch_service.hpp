// The narrow port through which the page launches, checks and stops games.
// `Coordinator` provides it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/play_session.hpp"

namespace kestrune::launching {

struct Validation {
  bool valid = true;
  std::vector<std::string> issues;    // stop a launch, in check order
  std::vector<std::string> warnings;  // do not
};

class LaunchService {
 public:
  virtual ~LaunchService();
  virtual base::Result<sessions::PlaySession> Launch(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id) = 0;
  // The trimmed address must be 1 to 255 bytes without blanks, "/", "?"
  // or "#"; VALIDATION_ERROR "Enter a valid server address" otherwise.
  virtual base::Result<sessions::PlaySession> LaunchServer(
      const base::Context& ctx, std::string_view instance_id,
      std::optional<std::string> account_id, std::string_view address) = 0;
  // Fails only when the instance cannot be read.
  virtual base::Result<Validation> ValidateLaunch(
      const base::Context& ctx, std::string_view instance_id,
      const std::optional<std::string>& account_id) = 0;
  // Ends the game at once (force or not); the exit handling follows.
  virtual base::Status Stop(const base::Context& ctx,
                            std::string_view instance_id, bool force) = 0;
  // Sorted ascending.
  virtual std::vector<std::string> RunningInstanceIds() const = 0;
};

}  // namespace kestrune::launching
