/*
 * Turns the bytes of an RSS feed into sorted, de-duplicated news items. Parse runs the whole path:
 * DecodeFeed checks the characters, loads the XML, checks its references and reads raw entries,
 * then Normalize turns each entry into an item or drops it. Normalize relies on ParseDescription
 * for the summary, image and a spare article link, and on the two canonical URL functions, which
 * decide what counts as official. The reference check must precede the reading of entries, because
 * OwnText takes its success for granted. No state is kept between calls.
 */
#include "velquist/news/feed.hpp"

#include <fmt/format.h>
#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <pugixml.hpp>
#include <unordered_set>
#include <vector>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "velquist/html/html.hpp"

namespace velquist::news {
namespace {

// ---- XML ------------------------------------------------------------------

bool IsXmlChar(char32_t r) {
  // Leaves out most control characters, the surrogates, U+FFFE and U+FFFF. Raw characters and
  // numeric references both pass through this test, so "&#0;" is refused just as a raw NUL byte
  // is.
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

// Runs over the whole body before parsing, since pugixml does not reject bad UTF-8 or forbidden
// characters itself. Decode gives the length of the character at offset, or 0 when the bytes are
// invalid: a stray 0xFF right after "<rss><channel><item><title>" fails as "invalid UTF-8 at byte
// 27".
base::Status CheckCharacters(std::string_view body) {
  size_t offset = 0;
  while (offset < body.size()) {
    char32_t r = 0;
    size_t n = base::utf8::Decode(body, offset, r);
    if (n == 0) {
      return base::Fail(fmt::format("invalid UTF-8 at byte {}", offset));
    }
    if (!IsXmlChar(r)) {
      return base::Fail(fmt::format("illegal character code U+{:04X}",
                                    static_cast<uint32_t>(r)));
    }
    offset += n;
  }
  return base::Ok();
}


// Takes what stands between "&" and ";". "#x263A" is read as hexadecimal and "#9731" as decimal,
// giving U+263A and U+2603. Only a small "x" marks hexadecimal; with "#X41" the "X" is taken for a
// decimal digit and refused.
std::optional<char32_t> CharacterReference(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  // Eight digits are the most that cannot overflow 32 bits: the largest hexadecimal value is then
  // 0xFFFFFFFF. "#" and "#x" without digits are refused as well.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9')          ? c - '0'
            : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                            : -1;
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  if (!IsXmlChar(value)) return std::nullopt;
  return value;
}

// Resolves the five predefined entities and character references; any other
// reference (one a document type declares included) is refused.
base::Result<std::string> ResolveEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Copies the plain run before each "&", adds the resolved character and goes on after the ";".
  // Output is never scanned again, so "&amp;lt;" becomes the text "&lt;" and not "<".
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, amp - i);
    size_t semi = text.find(';', amp);
    // Names of up to 31 bytes pass. A semicolon further away is taken to belong to later text, and
    // the "&" is reported as having none.
    if (semi == std::string_view::npos || semi - amp > 32) {
      return base::Fail("invalid character entity & (no semicolon)");
    }
    std::string_view name = text.substr(amp + 1, semi - amp - 1);
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "apos") {
      out += '\'';
    } else if (name == "quot") {
      out += '"';
    } else if (auto r = CharacterReference(name)) {
      base::utf8::Append(out, *r);
    } else {
      return base::Fail(fmt::format("invalid character entity &{};",
                                    base::ToValidUtf8(name)));
    }
    i = semi + 1;
  }
  return out;
}

// Every text and attribute of the document must hold only references that
// resolve, as a strict XML reader demands; the walk keeps its own stack so
// that deep documents cannot exhaust the thread's.
base::Status CheckReferences(const pugi::xml_node& root) {
  // Siblings come off the stack last first. That affects only which bad reference gets reported,
  // not whether the document passes.
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node node = stack.back();
    stack.pop_back();
    if (node.type() == pugi::node_pcdata) {
      // The resolved text is thrown away; only the success counts here, and OwnText resolves the
      // text again when it is needed.
      KST_TRY(ResolveEntities(node.value()));
      continue;
    }
    // CDATA nodes also get this far, but have neither attributes nor children. Their values go
    // unchecked because "&" is a literal character there.
    for (const pugi::xml_attribute& a : node.attributes()) {
      KST_TRY(ResolveEntities(a.value()));
    }
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      stack.push_back(c);
    }
  }
  return base::Ok();
}

// Namespace prefixes are dropped without looking at what they are bound to, so "media:title" is
// read as "title".
std::string_view LocalName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The element's own character data, CDATA included; nested elements are
// not part of it.
std::string OwnText(const pugi::xml_node& element) {
  std::string out;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata) {
      out += *ResolveEntities(c.value());  // checked by CheckReferences
    } else if (c.type() == pugi::node_cdata) {
      // Added as it stands: "&amp;" inside CDATA stays five characters here, and the HTML parser
      // resolves it later if it is in a description.
      out += c.value();
    }
  }
  return out;
}

// Looks at direct children only. A missing element leaves its field empty, which is no error here;
// Normalize decides whether the entry is usable.
FeedEntry ReadEntry(const pugi::xml_node& item) {
  FeedEntry entry;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = LocalName(c.name());
    // A repeated element replaces the earlier one.
    if (name == "title") {
      entry.title = OwnText(c);
    } else if (name == "link") {
      entry.link = OwnText(c);
    } else if (name == "description") {
      entry.description = OwnText(c);
    } else if (name == "pubDate") {
      entry.pub_date = OwnText(c);
    }
  }
  return entry;
}

// ---- HTML -----------------------------------------------------------------

bool IsSkippedElement(const GumboNode* node) {
  // The node must be an element, as v.element is one member of a union. The HTML parser keeps
  // scripts and style sheets as text, which would otherwise end up in the summary.
  GumboTag tag = node->v.element.tag;
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE;
}

// Ignores the port and the case of ASCII letters, so "CDN.vintagestory.at:8443" matches the media
// host.
bool HostIs(const base::Url& url, std::string_view host) {
  return base::EqualFoldAscii(url.Hostname(), host);
}

// The website's host; when the configured host names a port, that port.
bool OnWebsite(const base::Url& url, std::string_view website_host) {
  auto website = base::ParseUrl("https://" + std::string(website_host) + "/");
  if (!website || !HostIs(url, website->Hostname())) return false;
  // Without a configured port, any port in the address is accepted; CanonicalArticleUrl then drops
  // it when it overwrites the host.
  return website->Port().empty() || url.Port() == website->Port();
}

}  // namespace

base::Result<std::vector<FeedEntry>> DecodeFeed(std::string_view body) {
  KST_TRY(CheckCharacters(body));
  pugi::xml_document doc;
  // Entities stay unresolved here: ResolveEntities decides which exist. A
  // document type is skipped, its declarations never read as definitions.
  unsigned options = pugi::parse_default & ~pugi::parse_escapes;
  // The bytes are known to be UTF-8 by now, so the encoding is fixed and pugixml does not guess
  // one from the content or the XML declaration.
  pugi::xml_parse_result parsed =
      doc.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    return base::Fail(
        fmt::format("{} at byte {}", parsed.description(), parsed.offset));
  }
  pugi::xml_node root = doc.document_element();
  if (!root) return base::Fail("no root element");
  // Covers the whole tree, so a bad reference fails the feed even in an element that nobody reads.
  // Without this step OwnText could dereference a failed result.
  KST_TRY(CheckReferences(root));
  std::vector<FeedEntry> entries;
  for (pugi::xml_node channel = root.first_child(); channel;
       channel = channel.next_sibling()) {
    if (channel.type() != pugi::node_element ||
        LocalName(channel.name()) != "channel") {
      continue;
    }
    for (pugi::xml_node item = channel.first_child(); item;
         item = item.next_sibling()) {
      if (item.type() == pugi::node_element &&
          LocalName(item.name()) == "item") {
        entries.push_back(ReadEntry(item));
      }
    }
  }
  // A document without items is a success with an empty list; Parse is what turns that into an
  // error.
  return entries;
}

base::Result<std::vector<Item>> Parse(std::string_view body,
                                      std::string_view website_host) {
  auto entries = DecodeFeed(body);
  if (!entries) {
    // Matches the sentinel and keeps the decoder's error as a cause, so its detail appears in the
    // text as well.
    return base::Fail(base::Error::Make(
        fmt::format("decode official news feed: {}: {}",
                    kErrInvalidOfficialNewsFeed.Text(), entries.error().Text()),
        kErrInvalidOfficialNewsFeed, {entries.error()}, nullptr));
  }
  std::vector<Item> items;
  // A set, not a scan of the kept items: a 4 MiB feed holds tens of
  // thousands of items.
  std::unordered_set<std::string> seen;
  for (const FeedEntry& entry : *entries) {
    std::optional<Item> item = Normalize(entry, website_host);
    // The address is recorded only for usable items, so a broken entry does not block a later good
    // one with the same address. The set copies the id before the item is moved.
    if (item && seen.insert(item->id).second) items.push_back(std::move(*item));
  }
  // Well-formed XML with nothing usable is a failure too, so a successful result holds at least
  // one item.
  if (items.empty()) {
    return base::Fail(
        base::Errorf(kErrInvalidOfficialNewsFeed,
                     "official news feed contained no usable posts: {}",
                     kErrInvalidOfficialNewsFeed.Text()));
  }
  // Addresses are unique after the de-duplication, so the comparison settles every tie and the
  // order in the feed does not show through.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) {
                     if (a.published_at != b.published_at)
                       return a.published_at > b.published_at;
                     return a.id < b.id;
                   });
  return items;
}

std::optional<Item> Normalize(const FeedEntry& entry,
                              std::string_view website_host) {
  std::string title(base::TrimSpace(entry.title));
  std::optional<base::Time> published = ParseRSSDate(entry.pub_date);
  Description description = ParseDescription(entry.description, website_host);
  std::string address = CanonicalArticleUrl(entry.link, website_host);
  // An entry whose own link is not a blog article, as with a forum post, can still be used when
  // its description links to one.
  if (address.empty()) address = description.article_url;
  // Title, address and date are required; the summary and image may stay empty.
  if (title.empty() || address.empty() || !published) return std::nullopt;
  Item item;
  item.id = address;
  item.url = std::move(address);
  // Must come before the title is moved on the next line.
  item.category = CategoryOf(title);
  item.title = std::move(title);
  item.summary = std::move(description.summary);
  item.image_url = std::move(description.image_url);
  item.published_at = *published;
  return item;
}

Description ParseDescription(std::string_view html,
                             std::string_view website_host) {
  Description result;
  auto document = html::Document::ParseFragment(html);
  if (!document) return result;
  std::string text;
  // Returning false keeps the walk out of a node's children, and true lets it go on into them.
  html::Walk(document->Root(), [&](const GumboNode* node) {
    if (html::IsText(node)) {
      text += html::Text(node);
      // The space keeps text from neighbouring elements apart: "<p>one</p>four" would otherwise
      // read "onefour". CollapseSpace removes any surplus.
      text += ' ';
      return false;
    }
    if (!html::IsElement(node)) return true;
    if (IsSkippedElement(node)) return false;
    if (node->v.element.tag == GUMBO_TAG_IMG && result.image_url.empty()) {
      if (std::string_view src = html::Attribute(node, "src"); !src.empty()) {
        // A refused source leaves the field empty, so the next image gets its chance.
        result.image_url = CanonicalImageUrl(src);
      }
    } else if (node->v.element.tag == GUMBO_TAG_A) {
      std::string article =
          CanonicalArticleUrl(html::Attribute(node, "href"), website_host);
      if (!article.empty()) result.article_url = std::move(article);
    }
    return true;
  });
  // White space is collapsed before the cut, so that runs of it do not use up the summary's
  // length.
  result.summary = Truncate(base::CollapseSpace(text), kSummaryLength);
  return result;
}

std::string CanonicalArticleUrl(std::string_view text,
                                std::string_view website_host) {
  auto url = base::ParseUrl(base::TrimSpace(text));
  // The path is compared in its escaped form, so "/blog.html/%6Eews/a/" is refused although it
  // decodes to the right prefix.
  if (!url || url->scheme != "https" || !url->opaque.empty() ||
      !OnWebsite(*url, website_host) || url->has_user ||
      !url->raw_query.empty() || url->force_query || !url->fragment.empty() ||
      !url->EscapedPath().starts_with("/blog.html/news/")) {
    return {};
  }
  // Gives one spelling of the host, so that the same article in different letter case or with a
  // port is seen as a duplicate. The path is left alone: "a-r1" and "a-r1/" remain two addresses.
  url->host = std::string(website_host);
  return url->String();
}

std::string CanonicalImageUrl(std::string_view text) {
  std::string candidate(base::TrimSpace(text));
  // Trimming comes first, or " //cdn..." would not be recognised. Unlike article links, image
  // addresses may keep a query and a fragment.
  if (candidate.starts_with("//")) candidate.insert(0, "https:");
  auto url = base::ParseUrl(candidate);
  if (!url || url->scheme != "https" || !url->opaque.empty() ||
      !HostIs(*url, kMediaHost) || url->has_user) {
    return {};
  }
  url->host = kMediaHost;
  return url->String();
}

Category CategoryOf(std::string_view title) {
  std::string lower = base::ToLowerAscii(base::TrimSpace(title));
  // Tested before the version, so a title that has both counts as development.
  if (lower.find("development update") != std::string::npos) {
    return Category(kCategoryDevelopment);
  }
  std::string_view word = lower;
  if (word.starts_with('v')) word.remove_prefix(1);
  // Without a space, find gives npos and the whole title is the word. The word must start with a
  // digit and hold a dot: "v1.21.0 is here" gives "1.21.0", a release, while "1 year of rivers"
  // gives "1", which is news.
  word = word.substr(0, word.find(' '));
  if (!word.empty() && word[0] >= '0' && word[0] <= '9' &&
      word.find('.') != std::string_view::npos) {
    return Category(kCategoryRelease);
  }
  return Category(kCategoryNews);
}

std::string Truncate(std::string_view text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (base::utf8::IsContinuation(text[i])) continue;
    // Reached only when another character follows the first n, so a text of exactly n comes back
    // unchanged. With n = 3, "ab c" stops at "c", cuts to "ab " and returns "ab…".
    if (count == n) {
      std::string_view cut = text.substr(0, i);
      std::string_view trimmed = base::TrimSpace(cut);
      // TrimSpace also strips the front, so the end is measured from the start of the cut; leading
      // space stays and only trailing space goes.
      size_t end =
          trimmed.empty() ? 0 : trimmed.data() - cut.data() + trimmed.size();
      return std::string(cut.substr(0, end)) + "\u2026";
    }
    ++count;
  }
  return std::string(text);
}

bool IsOfficialArticleUrl(std::string_view address,
                          std::string_view website_host) {
  // Shares the rule with the canonical form, so the two cannot disagree about an address.
  return !CanonicalArticleUrl(address, website_host).empty();
}

}  // namespace velquist::news
