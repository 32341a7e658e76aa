// Serves an instance's cover picture to the page at
// "/instance-covers/<instance id>": only a small PNG, JPEG or GIF that is a
// regular file inside the instance's own folder, reached without any link.
// Every refusal is the same 404, and nothing is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/instances/services.hpp"
#include "internal/transport/bridge/shell_ports.hpp"

namespace kestrune::bridge {

inline constexpr int64_t kCoverServeLimit = 8 * 1024 * 1024;
inline constexpr std::string_view kCoverCacheControl =
    "private, max-age=31536000, immutable";

// What a shell answers when no handler serves a page address.
AssetResponse NotFoundResponse();

// Reads files below a folder without following any link, so that a linked
// sub-folder cannot lead outside. Calls may run concurrently.
class ConfinedReader {
 public:
  virtual ~ConfinedReader() = default;
  // The whole of `rel` below `folder` when the opened file itself is a
  // regular file of at most `limit` bytes; nullopt otherwise, for any
  // failure.
  virtual std::optional<std::string> ReadRegularFile(const std::string& folder,
                                                     const std::string& rel,
                                                     int64_t limit) const = 0;
};

// Keeps no state; requests may be served concurrently. The services must
// outlive it.
class InstanceCoverHandler final : public AssetHandler {
 public:
  InstanceCoverHandler(instances::QueryService& queries,
                       const ConfinedReader& files)
      : queries_(queries), files_(files) {}

  // The query ("?v=…") is ignored. Anything that is no servable cover,
  // other addresses included, answers NotFoundResponse().
  std::optional<AssetResponse> Serve(std::string_view path) override;

 private:
  instances::QueryService& queries_;
  const ConfinedReader& files_;
};

}  // namespace kestrune::bridge
