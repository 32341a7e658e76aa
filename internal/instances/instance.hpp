// The game instance record and its game client.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"

namespace kestrune::instances {

// The game client an instance launches; the empty text means kVanilla.
using GameClient = std::string;
inline constexpr std::string_view kVanilla = "vanilla";
inline constexpr std::string_view kOptimum = "optimum";

// The client an instance really uses: "" reads as vanilla, the two known
// names pass unchanged (letter case included), anything else is nullopt.
std::optional<GameClient> ResolveGameClient(std::string_view client);

inline constexpr std::string_view kStatusReady = "ready";
inline constexpr std::string_view kStatusRunning = "running";
// A clone or import still filling the instance's folder: not usable until
// it turns ready; a start finding one removes it (a crash interrupted it).
inline constexpr std::string_view kStatusImporting = "importing";

struct Instance {
  std::string id;
  std::string name;
  std::string description;
  std::string game_version_id;
  GameClient game_client;
  std::optional<std::string> default_account_id;
  std::string directory;
  std::optional<std::string> cover_path;
  std::string status;  // kStatusReady, kStatusRunning or kStatusImporting
  std::vector<std::string> launch_arguments;
  std::map<std::string, std::string> environment_variables;
  bool is_pinned = false;
  std::optional<base::Time> last_played_at;
  base::Time created_at{};
  base::Time updated_at{};
};

// SNAPSHOT_IN_PROGRESS while the instance is still being filled.
base::Status RefuseWhileImporting(const Instance& instance);

}  // namespace kestrune::instances
