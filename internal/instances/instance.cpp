#include "internal/instances/instance.hpp"

namespace kestrune::instances {

std::optional<GameClient> ResolveGameClient(std::string_view client) {
  if (client.empty() || client == kVanilla) return GameClient(kVanilla);
  if (client == kOptimum) return GameClient(kOptimum);
  return std::nullopt;
}

}  // namespace kestrune::instances
