// The steps from a feed's bytes to news items, each usable on its own (the
// client, its tests and the fuzzer call them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "velquist/news/news.hpp"

namespace velquist::news {

// One "item" element of the feed, as text.
struct FeedEntry {
  std::string title;
  std::string link;
  std::string description;
  std::string pub_date;
};

// Reads the items of an RSS document: a root element of any name with
// "channel" children holding "item" elements. The XML must be well formed
// UTF-8 with only the predefined entities and character references;
// entities a document type declares are never expanded, and nothing outside
// the document is loaded.
base::Result<std::vector<FeedEntry>> DecodeFeed(std::string_view body);

// The usable items of a feed, de-duplicated by address (first wins) and
// sorted newest first, equal moments by address. Fails (matching
// kErrInvalidOfficialNewsFeed) on malformed XML or when no item is usable.
base::Result<std::vector<Item>> Parse(
    std::string_view body, std::string_view website_host = kOfficialHost);

// The item of an entry; nullopt when it has no title, no official article
// address or no readable date.
std::optional<Item> Normalize(const FeedEntry& entry,
                              std::string_view website_host = kOfficialHost);

struct Description {
  std::string summary;
  std::string image_url;    // the first usable image
  std::string article_url;  // the last usable article link
};
Description ParseDescription(std::string_view html,
                             std::string_view website_host = kOfficialHost);

// The official article address (https, the website host, a path under
// "/blog.html/news/", no user information, query or fragment) with the host
// written as configured; empty for anything else. A website host with a
// port (a test's loopback fake) takes only that port.
std::string CanonicalArticleUrl(std::string_view text,
                                std::string_view website_host = kOfficialHost);
// An https address on the media host ("//" gets "https:" in front), without
// user information, with the host written as configured; else empty.
std::string CanonicalImageUrl(std::string_view text);

Category CategoryOf(std::string_view title);

// At most n code points; a longer text is cut, trimmed at its end and given
// "…".
std::string Truncate(std::string_view text, size_t n);

// RSS dates: "Mon, 02 Jan 2006 15:04:05 -0700", else the same with a zone
// name ("UTC", "GMT", another name counts as the local zone's when it knows
// it, else as offset zero).
std::optional<base::Time> ParseRSSDate(std::string_view text);

}  // namespace velquist::news
