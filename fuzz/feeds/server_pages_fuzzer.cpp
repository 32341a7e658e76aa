// The server list's page scrapers on arbitrary HTML: both page kinds are
// read from the same document, and their addresses resolved as the client
// does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velquist/html/html.hpp"
#include "velquist/servers/pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velquist::servers;
  std::string_view html(reinterpret_cast<const char*>(data), size);
  auto document = velquist::html::Document::Parse(html);
  if (!document) return 0;
  for (Server& server : ParseServers(document->Root())) {
    ResolveUrls(server, "https://servers.example/");
  }
  auto [detail, found] = ParseServerDetail(document->Root());
  if (found) ResolveUrls(detail, "https://servers.example/s/1");
  return 0;
}
