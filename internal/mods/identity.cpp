#include "internal/mods/identity.hpp"

namespace kestrune::mods {

std::optional<ModDbRelease> ParseModDbSource(std::string_view source) {
  const size_t first = source.find(':');
  if (first == std::string_view::npos || source.substr(0, first) != "moddb") {
    return std::nullopt;
  }
  const size_t second = source.find(':', first + 1);
  if (second == std::string_view::npos ||
      source.find(':', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  ModDbRelease release{
      std::string(source.substr(first + 1, second - first - 1)),
      std::string(source.substr(second + 1))};
  if (release.mod_id.empty() || release.release_id.empty()) return std::nullopt;
  return release;
}

std::string ModDbSource(std::string_view mod_id, std::string_view release_id) {
  return "moddb:" + std::string(mod_id) + ":" + std::string(release_id);
}

}  // namespace kestrune::mods
