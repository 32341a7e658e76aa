/*
 * Turns parsed list-site pages into Server records by walking the tree and letting each element's
 * tag decide which fields it fills. For a listing, ParseServers finds the items and ParseServer
 * walks each one's subtree; for a detail page, ParseServerDetail walks the whole document. The
 * rules share one Server that starts empty, so a later element overwrites an earlier one unless
 * the rule first tests that the field is empty. Addresses are stored as written, and ResolveUrls
 * is a separate step for the caller to run afterwards.
 */
#include "velquist/servers/pages.hpp"

#include <gumbo.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/text.hpp"
#include "base/url.hpp"

namespace velquist::servers {
namespace {

using html::Attribute;
using html::HasClass;
using html::IsElement;
using html::NextElementText;
using html::NodeText;
using html::ParentElement;
using html::RenderHtml;
using html::Visit;

// Compiled once, on the first call, and then shared. The anchors make the whole text count: "1
// player" and "12 players" match, "12 players online" does not.
const RE2& PlayersPattern() {
  static const RE2 re(R"(^(\d+)\s+players?$)");
  return re;
}
const RE2& RatioPattern() {
  static const RE2 re(R"(^(\d+)\s*/\s*(\d+)$)");
  return re;
}
const RE2& ModsPattern() {
  static const RE2 re(R"(^(\d+)\s+mods?\s+installed$)");
  return re;
}

// Decimal digits; too many for 64 bits give the largest value.
int64_t Count(std::string_view digits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t n = 0;
  for (char c : digits) {
    int d = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With n = 922337203685477580, a
    // next digit of 7 gives exactly the largest value, while 8 makes the limit 922337203685477579
    // and returns kMax. The patterns capture ASCII digits, so d stays within 0 to 9.
    if (n > (kMax - d) / 10) return kMax;
    n = n * 10 + d;
  }
  return n;
}

// Copies no characters: the piece points into `text`, which must outlive it and whatever is
// captured from it.
re2::StringPiece Piece(std::string_view text) {
  return re2::StringPiece(text.data(), text.size());
}
std::string_view View(re2::StringPiece piece) {
  return std::string_view(piece.data(), piece.size());
}

// Leaves `out` alone when the text does not match, so a caller can try it on unrelated elements
// without losing a value read earlier.
bool MatchOne(const RE2& re, std::string_view text, int64_t& out) {
  re2::StringPiece digits;
  if (!RE2::FullMatch(Piece(text), re, &digits)) return false;
  out = Count(View(digits));
  return true;
}

bool MatchRatio(std::string_view text, int64_t& first, int64_t& second) {
  re2::StringPiece a, b;
  if (!RE2::FullMatch(Piece(text), RatioPattern(), &a, &b)) return false;
  first = Count(View(a));
  second = Count(View(b));
  return true;
}

// Reads the element part of Gumbo's node union, so the node must already be known to be an
// element.
GumboTag Tag(const GumboNode* node) { return node->v.element.tag; }

bool StartsItem(const GumboNode* node) {
  if (!IsElement(node)) return false;
  if (Tag(node) == GUMBO_TAG_DIV) return HasClass(node, "server");
  return Tag(node) == GUMBO_TAG_LI && HasClass(node, "section") &&
         !Attribute(node, "data-sid").empty();
}

bool ParentHasClass(const GumboNode* node, std::string_view name) {
  const GumboNode* parent = ParentElement(node);
  return parent != nullptr && HasClass(parent, name);
}

void ReadJoinLink(std::string_view href, Server& s) {
  // The caller must have checked the prefix. A link that is nothing but the scheme still marks the
  // server joinable, with an empty address.
  s.address = href.substr(kJoinScheme.size());
  s.joinable = true;
}

void ApplyListingSpan(const GumboNode* span, Server& s) {
  std::string text = NodeText(span);
  std::string_view title = Attribute(span, "title");
  constexpr std::string_view kLocation = "Physical server location: ";
  bool labels = ParentHasClass(span, "labels");
  if (labels && MatchRatio(text, s.players, s.max_players)) return;
  // The first dotted label, such as "1.20.4", becomes the version; later ones fall through to the
  // title tests.
  if (labels && s.game_version.empty() && text.find('.') != std::string::npos) {
    s.game_version = std::move(text);
  } else if (title.starts_with(kLocation)) {
    s.location = base::TrimSpace(title.substr(kLocation.size()));
  } else if (HasClass(span, "tag") && !title.empty() &&
             title.find(':') == std::string_view::npos) {
    // Titles with a colon are not taken as languages here, whereas ApplyDetailSpan keeps
    // "Language: en" whole.
    s.languages.emplace_back(title);
  }
}

// One element of a listing item.
void ApplyListingRule(const GumboNode* el, bool sectioned, Server& s) {
  switch (Tag(el)) {
    case GUMBO_TAG_A: {
      std::string_view href = Attribute(el, "href");
      // `sectioned` keeps the two layouts apart: there the name comes from the h3 heading, while a
      // plain item is named by the text of its join link.
      if (sectioned && href.starts_with("/s/")) s.url = href;
      if (href.starts_with(kJoinScheme)) {
        ReadJoinLink(href, s);
        if (!sectioned) s.name = NodeText(el);
      }
      break;
    }
    case GUMBO_TAG_B:
      MatchOne(PlayersPattern(), NodeText(el), s.players);
      break;
    case GUMBO_TAG_I:
      if (!sectioned) break;
      // The modded marker is a class on the icon's parent; the other two flags are classes on the
      // icon itself.
      if (ParentHasClass(el, "modded-marker")) s.modified = true;
      if (HasClass(el, "fa-scroll")) s.requires_whitelist = true;
      if (HasClass(el, "fa-lock")) s.password_protected = true;
      break;
    case GUMBO_TAG_H3:
      if (sectioned) s.name = NodeText(el);
      break;
    case GUMBO_TAG_DIV:
      if (HasClass(el, "serverdesc") ||
          (sectioned && HasClass(el, "summary"))) {
        s.description = NodeText(el);
      }
      break;
    case GUMBO_TAG_IMG:
      if (sectioned && s.image_url.empty()) s.image_url = Attribute(el, "src");
      MatchOne(ModsPattern(), Attribute(el, "title"), s.mod_count);
      break;
    case GUMBO_TAG_ABBR: {
      // Fills in for an item that has no name so far; a heading or join link met later still
      // replaces it.
      if (s.name.empty()) s.name = NodeText(el);
      std::string title = base::ToLowerAscii(Attribute(el, "title"));
      if (title == "password protected") s.password_protected = true;
      if (title == "whitelisted players only") s.requires_whitelist = true;
      break;
    }
    case GUMBO_TAG_SPAN:
      if (sectioned) ApplyListingSpan(el, s);
      break;
    default:
      break;
  }
}

// The link text of a mod: "name@version", split at the last at sign.
Mod ReadMod(const GumboNode* link) {
  Mod mod;
  mod.url = Attribute(link, "href");
  std::string text = NodeText(link);
  size_t at = text.rfind('@');
  // An at sign in first place belongs to the name, so "@weird" keeps its text and gets no version.
  if (at == std::string::npos || at == 0) {
    mod.name = std::move(text);
  } else {
    mod.name = text.substr(0, at);
    mod.version = text.substr(at + 1);
  }
  return mod;
}

void ApplyDetailSpan(const GumboNode* span, Server& s) {
  std::string next = NextElementText(span);
  // Detail pages pair a label span with the element after it: "Players:" followed by "7/64" sets 7
  // players of 64. Labels must match exactly, colon included.
  if (!next.empty()) {
    std::string label = NodeText(span);
    if (label == "Players:") {
      MatchRatio(next, s.players, s.max_players);
    } else if (label == "Location:") {
      s.location = std::move(next);
    } else if (label == "Game Version:") {
      s.game_version = std::move(next);
    }
  }
  std::string_view title = Attribute(span, "title");
  if (HasClass(span, "tag") && !title.empty()) s.languages.emplace_back(title);
}

void ApplyDetailRule(const GumboNode* el, Server& s) {
  switch (Tag(el)) {
    case GUMBO_TAG_MAIN:
      s.id = Attribute(el, "data-sid");
      break;
    case GUMBO_TAG_H1:
      if (s.name.empty()) s.name = NodeText(el);
      break;
    case GUMBO_TAG_A: {
      std::string_view href = Attribute(el, "href");
      if (href.starts_with(kJoinScheme)) {
        ReadJoinLink(href, s);
      } else if (href.starts_with("/u/")) {
        s.operator_url = href;
        s.operator_name = NodeText(el);
      }
      // Tested apart from the address, so a link can be both a mod and one of the kinds above.
      if (HasClass(el, "external")) s.mods.push_back(ReadMod(el));
      break;
    }
    case GUMBO_TAG_DIV:
      if (HasClass(el, "text-section")) {
        s.full_description = NodeText(el);
        // Clearing makes a later section replace an earlier one instead of adding to it. Rendering
        // just the children leaves the section's own div out.
        s.description_html.clear();
        const GumboVector& children = el->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
          RenderHtml(static_cast<const GumboNode*>(children.data[i]),
                     s.description_html);
        }
      }
      break;
    case GUMBO_TAG_IMG: {
      std::string_view alt = Attribute(el, "alt");
      if (alt == "Banner") s.banner_url = Attribute(el, "src");
      if (alt == "Thumbnail") s.image_url = Attribute(el, "src");
      break;
    }
    case GUMBO_TAG_SPAN:
      ApplyDetailSpan(el, s);
      break;
    default:
      break;
  }
}

void TrimNameAndAddress(Server& s) {
  s.name = base::TrimSpace(s.name);
  s.address = base::TrimSpace(s.address);
}

void Resolve(const base::Url& base, std::string& address) {
  // Resolving an empty reference would give the base address itself, so a missing image would turn
  // into a link to the page.
  if (address.empty()) return;
  auto ref = base::ParseUrl(address);
  if (ref) address = base.ResolveReference(*ref).String();
}

}  // namespace

std::pair<Server, bool> ParseServer(const GumboNode* item) {
  Server s;
  s.id = Attribute(item, "data-sid");
  // The item must be an element, as Tag requires. Its walk also enters nested items, whose
  // elements therefore feed the outer server too.
  bool sectioned = Tag(item) == GUMBO_TAG_LI;
  Visit(item, [&](const GumboNode* node) {
    if (IsElement(node)) ApplyListingRule(node, sectioned, s);
  });
  TrimNameAndAddress(s);
  // Read after trimming, so a name of blanks counts as missing, and before `s` is moved from.
  bool found = !s.name.empty();
  return {std::move(s), found};
}

std::vector<Server> ParseServers(const GumboNode* document) {
  std::vector<Server> servers;
  Visit(document, [&](const GumboNode* node) {
    if (!StartsItem(node)) return;
    auto [server, found] = ParseServer(node);
    if (found) servers.push_back(std::move(server));
  });
  std::stable_sort(
      servers.begin(), servers.end(),
      [](const Server& a, const Server& b) { return a.players > b.players; });
  return servers;
}

std::pair<Server, bool> ParseServerDetail(const GumboNode* document) {
  Server s;
  Visit(document, [&](const GumboNode* node) {
    if (IsElement(node)) ApplyDetailRule(node, s);
  });
  TrimNameAndAddress(s);
  // Counts the mod links gathered here; a listing has just the number in an image title.
  s.mod_count = static_cast<int64_t>(s.mods.size());
  bool found = !s.name.empty();
  return {std::move(s), found};
}

void ResolveUrls(Server& server, std::string_view base) {
  auto parsed = base::ParseUrl(base);
  if (!parsed) return;
  Resolve(*parsed, server.url);
  Resolve(*parsed, server.image_url);
  Resolve(*parsed, server.banner_url);
  Resolve(*parsed, server.operator_url);
  for (Mod& mod : server.mods) Resolve(*parsed, mod.url);
}

}  // namespace velquist::servers
