/*
 * Answers a page address with an instance's cover picture. The instance id is cut out of the
 * address and looked up through the query service, the stored cover path is checked against the
 * instance's folder, and the reader fetches the file by its path relative to that folder. The
 * picture type comes from the bytes read, not from the file name. A step that fails ends the
 * request at once, so later steps can rely on what earlier ones established.
 */
#include "internal/transport/bridge/instance_cover_handler.hpp"

#include <string>

#include "base/path.hpp"
#include "internal/transport/bridge/instance_dto.hpp"

namespace kestrune::bridge {

namespace {

// The content type by the signatures of the standard sniffing rules, for
// the three picture formats served; empty for anything else.
std::string_view SniffedPictureType(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) {
    return "image/gif";
  }
  return "";
}

std::optional<std::string> InstanceId(std::string_view path) {
  // Without "?" or "#" the search gives npos and the whole path stays. "/instance-covers/i1?v=5"
  // is cut to "/instance-covers/i1" and yields "i1"; "/instance-covers/" and
  // "/instance-covers/a/b" yield nothing.
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.starts_with(kCoverPathPrefix)) return std::nullopt;
  std::string_view id = path.substr(kCoverPathPrefix.size());
  if (id.empty() || id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

}  // namespace

AssetResponse NotFoundResponse() {
  return AssetResponse{.status = 404,
                       .content_type = "text/plain; charset=utf-8",
                       .body = "404 page not found"};
}

std::optional<AssetResponse> InstanceCoverHandler::Serve(
    std::string_view path) {
  std::optional<std::string> id = InstanceId(path);
  if (!id) return NotFoundResponse();
  base::Result<instances::Instance> instance =
      queries_.Get(base::Context::Background(), *id);
  if (!instance || !instance->cover_path) return NotFoundResponse();
  // Relative paths are refused: only a stored absolute path names a file.
  if (!instance->directory.starts_with('/') ||
      !instance->cover_path->starts_with('/')) {
    return NotFoundResponse();
  }
  std::optional<std::string> rel =
      base::RelativeInside(instance->directory, *instance->cover_path);
  if (!rel) return NotFoundResponse();
  std::optional<std::string> data =
      files_.ReadRegularFile(instance->directory, *rel, kCoverServeLimit);
  if (!data) return NotFoundResponse();
  std::string_view type = SniffedPictureType(
      std::string_view(*data).substr(0, std::min<size_t>(data->size(), 512)));
  if (type.empty()) return NotFoundResponse();
  // `type` views a string literal, not `data`, so it stays valid when the body is moved out.
  return AssetResponse{.status = 200,
                       .content_type = std::string(type),
                       .body = std::move(*data),
                       .cache_control = std::string(kCoverCacheControl)};
}

}  // namespace kestrune::bridge
