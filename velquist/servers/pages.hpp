// Reading Server records out of the list site's two kinds of page. The
// rules follow the site's markup element by element; no input or output
// happens here, and addresses stay as the page writes them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velquist/html/html.hpp"
#include "velquist/servers/servers.hpp"

namespace velquist::servers {

// The servers of a listing page (plain "div.server" items or sectioned
// "li.section[data-sid]" items), most players first, page order kept among
// equals. Items without a name are left out.
std::vector<Server> ParseServers(const html::Node* document);

// One item of the listing; false when it has no name.
std::pair<Server, bool> ParseServer(const html::Node* item);

// The server of a detail page; false when the page yields no name.
std::pair<Server, bool> ParseServerDetail(const html::Node* document);

// Makes the record's page, image, banner, operator and mod addresses
// absolute against `base`; values that do not parse stay.
void ResolveUrls(Server& server, std::string_view base);

}  // namespace velquist::servers
