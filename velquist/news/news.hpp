// The game's official news: the blog's RSS feed, with the forum's news feed
// as fallback, turned into clean items whose links and images all live on
// the official website and its media host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "velquist/vshttp/client.hpp"
#include "velquist/vshttp/options.hpp"
#include "velquist/vshttp/vshttp.hpp"

namespace velquist::news {

inline constexpr std::string_view kOfficialBaseUrl =
    "https://www.vintagestory.at";
inline constexpr std::string_view kOfficialHost = "www.vintagestory.at";
inline constexpr std::string_view kMediaHost = "cdn.vintagestory.at";
inline constexpr std::string_view kPrimaryPath = "/blog.html/?rss=1";
inline constexpr std::string_view kFallbackPath = "/forums/forum/7-news.xml/";
inline constexpr std::string_view kDefaultUserAgent = "velquist";
inline constexpr int64_t kFeedLimit = 4 * 1024 * 1024;
inline constexpr size_t kSummaryLength = 320;

// "development", "release" or "news".
using Category = std::string;
inline constexpr std::string_view kCategoryDevelopment = "development";
inline constexpr std::string_view kCategoryRelease = "release";
inline constexpr std::string_view kCategoryNews = "news";

struct Item {
  // The canonical article address, unique within one list.
  std::string id;
  std::string title;
  std::string url;  // the same canonical address
  // Plain text, white space collapsed, at most 320 characters plus "…".
  std::string summary;
  // The first image of the description on the media host, or empty.
  std::string image_url;
  base::Time published_at{};
  Category category;

  friend bool operator==(const Item&, const Item&) = default;
};

// Matches failures of kinds "invalid_json", "invalid_response" and
// "response_too_large": the feed answered with something unusable.
extern const base::Error kErrInvalidOfficialNewsFeed;
// Matches every other failure, and the failure of List.
extern const base::Error kErrOfficialNewsUnavailable;

class Client {
 public:
  // Without an HTTP client the client makes one with a 15 s time-out that
  // follows redirects only to the website host over HTTPS. A blank user
  // agent becomes "velquist". The base address is the official website's,
  // kOfficialBaseUrl when empty (tests point it at a local fake).
  // `website_host` is the official website's host its articles must lie
  // on (kOfficialHost when empty; with a port for a test's loopback fake).
  explicit Client(vshttp::Options options = {}, std::string website_host = {});

  // The items of the blog feed, else of the forum feed; newest first.
  base::Result<std::vector<Item>> List(const base::Context& ctx) const;

  void SetRetryPolicy(vshttp::RetryPolicy policy) { retry_ = policy; }

  const std::string& PrimaryUrl() const { return primary_url_; }
  const std::string& FallbackUrl() const { return fallback_url_; }
  const std::string& UserAgent() const { return user_agent_; }
  const std::string& WebsiteHost() const { return website_host_; }

 private:
  base::Result<std::vector<Item>> Fetch(const base::Context& ctx,
                                        const std::string& address) const;

  std::string website_host_;  // first: the default client's rule reads it
  vshttp::Client http_client_;
  std::string primary_url_;
  std::string fallback_url_;
  std::string user_agent_;
  vshttp::RetryPolicy retry_ = vshttp::kStandardRetry;
};

// True when the address is an article on the official website's blog.
bool IsOfficialArticleUrl(std::string_view address,
                          std::string_view website_host = kOfficialHost);

}  // namespace velquist::news
