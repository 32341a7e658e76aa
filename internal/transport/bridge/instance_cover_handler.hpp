// Serves an instance's cover picture to the page at
// "/instance-covers/<instance id>": only a small PNG, JPEG or GIF that is a
// regular file inside the instance's own folder, reached without any link.
// Every refusal is the same 404, and nothing is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/instances/services.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace kestrune::bridge {

inline constexpr int64_t kCoverServeLimit = 8 * 1024 * 1024;
inline constexpr std::string_view kCoverCacheControl =
    "private, max-age=31536000, immutable";

// What a shell answers when no handler serves a page address.
AssetResponse NotFoundResponse();

// Keeps no state; requests may be served concurrently.
class InstanceCoverHandler final : public AssetHandler {
 public:
  explicit InstanceCoverHandler(instances::QueryService& queries)
      : queries_(queries) {}

  // The query ("?v=…") is ignored. Anything that is no servable cover,
  // other addresses included, answers NotFoundResponse().
  std::optional<AssetResponse> Serve(std::string_view path) override;

 private:
  instances::QueryService& queries_;
};

}  // namespace kestrune::bridge
