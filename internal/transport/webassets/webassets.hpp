// The built web interface, compiled into the executable.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kestrune::webassets {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::span<const unsigned char> data;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> Files();

struct Asset {
  std::span<const unsigned char> data;
  std::string_view content_type;
  bool immutable = false;  // content-hashed: cacheable for good
};

// The file for a request path ("/" and "" serve "/index.html"); the query
// and fragment are ignored.
std::optional<Asset> Find(std::string_view path);

// The content type for a file name by its extension.
std::string_view ContentTypeFor(std::string_view path);

// The content security policy every page response carries; `connect_src`
// adds sources for fetch and WebSocket beyond the page's own origin.
std::string ContentSecurityPolicy(std::string_view connect_src = {});

}  // namespace kestrune::webassets
