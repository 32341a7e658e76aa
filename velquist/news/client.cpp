/*
 * Fetches the official news feed, first from the blog address and then from the forum address if
 * that fails. List decides between the two, and Fetch does one of them: request, status check,
 * then parsing. Failures in Fetch pass through Legacy, which ties them to the two sentinel errors
 * defined here. The default HTTP client also limits where redirects may lead.
 */
#include <utility>

#include "base/text.hpp"
#include "base/url.hpp"
#include "velquist/news/feed.hpp"
#include "velquist/news/news.hpp"

namespace velquist::news {

const base::Error kErrInvalidOfficialNewsFeed =
    base::Sentinel("invalid official news feed");
const base::Error kErrOfficialNewsUnavailable =
    base::Sentinel("official news unavailable");

namespace {

constexpr std::string_view kOperation = "news: fetch feed";
constexpr std::string_view kAccept =
    "application/rss+xml, application/xml;q=0.9";

base::Error Legacy(const base::Error& err) {
  return vshttp::AttachLegacyByKind(err, kErrInvalidOfficialNewsFeed,
                                    kErrOfficialNewsUnavailable);
}

// Redirects stay on the official website over HTTPS, at most four of them
// (five requests in the chain).
base::Status OfficialRedirect(std::string_view next_url, int requests,
                              std::string_view website_host) {
  auto url = base::ParseUrl(next_url);
  auto website = base::ParseUrl("https://" + std::string(website_host) + "/");
  // Every condition must hold, so a URL that does not parse is refused like one on another host.
  // Host names compare without regard to case.
  if (requests < 5 && url && website && url->scheme == "https" &&
      base::EqualFoldAscii(url->Hostname(), website->Hostname())) {
    return base::Ok();
  }
  return base::Fail("official news redirected to an untrusted URL");
}

vshttp::Client DefaultNewsClient(const std::string& website_host) {
  vshttp::Client client = vshttp::DefaultClient(std::chrono::seconds(15));
  vshttp::ClientOptions options = client.Options();
  // The host is captured by value, since the rule lives on in the client after this function
  // returns.
  options.redirect_rule = [website_host](std::string_view next, int requests) {
    return OfficialRedirect(next, requests, website_host);
  };
  return client.WithOptions(std::move(options));
}

std::string WebsiteHostOr(std::string website_host) {
  return website_host.empty() ? std::string(kOfficialHost) : website_host;
}

}  // namespace

// The factory for the default client reads website_host_, so that member has to be initialised
// before http_client_. Members are initialised in the order the class declares them, not in the
// order of this list.
Client::Client(vshttp::Options options, std::string website_host)
    : website_host_(WebsiteHostOr(std::move(website_host))),
      http_client_(vshttp::HttpClientOf(
          options, [this] { return DefaultNewsClient(website_host_); })),
      primary_url_(vshttp::BaseUrlOr(options, kOfficialBaseUrl) +
                   std::string(kPrimaryPath)),
      fallback_url_(vshttp::BaseUrlOr(options, kOfficialBaseUrl) +
                    std::string(kFallbackPath)),
      user_agent_(vshttp::UserAgentOr(options, kDefaultUserAgent)) {}

base::Result<std::vector<Item>> Client::List(const base::Context& ctx) const {
  auto blog = Fetch(ctx, primary_url_);
  if (blog) return blog;
  // Once the context is cancelled or past its deadline, a second request would be pointless, so
  // the first error is returned as it is.
  if (ctx.Err()) return blog;
  auto forum = Fetch(ctx, fallback_url_);
  if (forum) return forum;
  // Both attempts failed: the message joins both texts and both errors are kept as causes, so a
  // caller can still see why each address failed.
  base::Error both = base::Join({blog.error(), forum.error()});
  return base::Fail(base::Error::Make(
      kErrOfficialNewsUnavailable.Text() + ": " + both.Text(),
      kErrOfficialNewsUnavailable, {blog.error(), forum.error()}, nullptr));
}

base::Result<std::vector<Item>> Client::Fetch(
    const base::Context& ctx, const std::string& address) const {
  auto request = vshttp::NewRequest("GET", address);
  if (!request) {
    return base::Fail(Legacy(
        vshttp::ValidationError(kOperation, "GET", address, request.error())));
  }
  request->headers = {{"Accept", std::string(kAccept)},
                      {"User-Agent", user_agent_}};
  auto response =
      vshttp::Do(ctx, http_client_, retry_, kOperation, *request, kFeedLimit);
  if (!response) return base::Fail(Legacy(response.error()));
  // Comes before parsing, so an error page is reported by its status and not as a malformed feed.
  if (auto status = vshttp::CheckStatus(kOperation, *request, response->reply);
      !status) {
    return base::Fail(Legacy(status.error()));
  }
  // Parse also gets the website host that the default client's redirect rule uses.
  auto items = Parse(response->body, website_host_);
  if (!items) {
    // The exchange itself succeeded, so there is no transport error to pass on. This one is built
    // by hand from the reply, with the size of the body instead of its content, and the parse
    // error as its cause.
    vshttp::ApiError e;
    e.operation = kOperation;
    e.method = "GET";
    e.endpoint = address;
    e.status_code = response->reply.status_code;
    e.content_type = response->reply.Header("Content-Type");
    e.kind = vshttp::kKindInvalidResponse;
    e.body_size = static_cast<int64_t>(response->body.size());
    e.cause = items.error();
    return base::Fail(Legacy(base::Error(std::move(e))));
  }
  return items;
}

}  // namespace velquist::news
