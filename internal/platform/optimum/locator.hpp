// Optimum installations on this system: the folder's layout and the lock
// file a running Optimum game holds. Detection looks at
// $XDG_DATA_HOME/Optimum (~/.local/share/Optimum by default), then
// ~/Games/Optimum.
#pragma once

#include <string>
#include <vector>

#include "internal/optimum/service.hpp"

namespace kestrune::platform::optimum {

inline constexpr char kExecutable[] = "Optimum";
inline constexpr char kGameExecutable[] = "Vintagestory";
inline constexpr char kStateFolder[] = ".optimum";
inline constexpr char kCompletionMark[] = "package-complete";
inline constexpr char kLockFile[] = "game.lock";

class Locator final : public kestrune::optimum::Locator {
 public:
  // Empty: the usual places of this user.
  explicit Locator(std::vector<std::string> candidates = {});

  base::Result<kestrune::optimum::Installation> Detect() override;
  std::string GameVersion(const std::string& folder) override;
  // Opens the lock file (creating it) and tries an exclusive lock without
  // waiting: held elsewhere means in use; any other failure fails.
  base::Result<bool> InUse(
      const kestrune::optimum::Installation& installation) override;
  base::Result<kestrune::optimum::Installation> Inspect(
      const std::string& path) override;

 private:
  std::vector<std::string> candidates_;
};

// $XDG_DATA_HOME/Optimum (default ~/.local/share), then ~/Games/Optimum.
std::vector<std::string> DefaultCandidates();

}  // namespace kestrune::platform::optimum
