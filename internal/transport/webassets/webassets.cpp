/*
 * Looks up files of the embedded web interface by request path and gives each its content type and
 * cache rule. Find normalises the path, searches the sorted table from Files and fills an Asset
 * whose data points into the executable, without a copy. ContentSecurityPolicy builds the header
 * text for pages separately and shares no state with the lookup.
 */
#include "internal/transport/webassets/webassets.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace kestrune::webassets {

namespace {

// Shown when the executable was built before the interface was.
constexpr std::string_view kMissingInterface =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Kestrune Launcher</title></head>"
    "<body style=\"background:#0d0d10;color:#e9e7e2;font-family:sans-serif\">"
    "<p>The interface was not built into this launcher: run "
    "scripts/build-frontend, then build again.</p></body></html>";

std::string_view StripQuery(std::string_view path) {
  // Without a '?' or '#', find_first_of returns npos and substr keeps the whole path. "/?token=x"
  // becomes "/".
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

std::string_view ContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13>
      kTypes{{
          {".html", "text/html; charset=utf-8"},
          {".js", "text/javascript; charset=utf-8"},
          {".mjs", "text/javascript; charset=utf-8"},
          {".css", "text/css; charset=utf-8"},
          {".json", "application/json"},
          {".svg", "image/svg+xml"},
          {".png", "image/png"},
          {".jpg", "image/jpeg"},
          {".ico", "image/x-icon"},
          {".woff2", "font/woff2"},
          {".woff", "font/woff"},
          {".txt", "text/plain; charset=utf-8"},
          {".wasm", "application/wasm"},
      }};
  // Each extension includes its dot, so ".mjs" does not match ".js", nor ".woff2" match ".woff".
  // The comparison is case-sensitive, and a name that matches nothing is served as plain bytes.
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::optional<Asset> Find(std::string_view path) {
  path = StripQuery(path);
  // This follows the stripping, so "/?token=x" also ends up as "/index.html".
  if (path.empty() || path == "/") path = "/index.html";
  std::span<const EmbeddedFile> files = Files();
  if (files.empty() && path == "/index.html") {
    return Asset{std::span(reinterpret_cast<const unsigned char*>(
                               kMissingInterface.data()),
                           kMissingInterface.size()),
                 ContentTypeFor(path), false};
  }
  // The binary search relies on Files being sorted by path in the same byte order as operator<. An
  // unsorted table would make existing files look missing.
  auto it = std::lower_bound(
      files.begin(), files.end(), path,
      [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not less than the one asked for, which may be a different
  // file, so equality is tested as well.
  if (it == files.end() || it->path != path) return std::nullopt;
  return Asset{it->data, ContentTypeFor(path), path.starts_with("/assets/")};
}

std::string ContentSecurityPolicy(std::string_view connect_src) {
  std::string connect = "'self'";
  if (!connect_src.empty()) {
    // The text is added as it stands, so several sources need spaces between them and none may
    // contain a ';', which would end the directive.
    connect.append(" ").append(connect_src);
  }
  // Covers and screenshots of mods come from outside over https; scripts
  // only ever from the page itself.
  return "default-src 'self'; script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https:; "
         "font-src 'self' data:; connect-src " +
         connect +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace kestrune::webassets
