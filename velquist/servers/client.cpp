/*
 * Fetches the public server listing and single server pages over HTTP, parses their HTML and
 * returns servers with their addresses resolved against the page they came from. List and Get both
 * load pages through FetchHtml, then hand the document to a parser and finish with ResolveUrls.
 * List holds the mutex for its whole run and keeps the last good listing with its fetch time; Get
 * uses neither. Failures leave through Legacy, which attaches one of the two sentinels below.
 */
#include <utility>

#include "base/text.hpp"
#include "base/url.hpp"
#include "velquist/html/html.hpp"
#include "velquist/servers/pages.hpp"
#include "velquist/servers/servers.hpp"

namespace velquist::servers {

const base::Error kErrInvalidPublicServerCatalog =
    base::Sentinel("invalid public server catalog");
const base::Error kErrPublicServerCatalogUnavailable =
    base::Sentinel("public server catalog unavailable");

namespace {

constexpr std::string_view kListOperation = "servers: list catalog";
constexpr std::string_view kGetOperation = "servers: get detail";

// The kind picks the sentinel: invalid_response and response_too_large match the invalid catalog,
// while validation, not_found and cancelled match the unavailable one.
base::Error Legacy(const base::Error& err) {
  return vshttp::AttachLegacyByKind(err, kErrInvalidPublicServerCatalog,
                                    kErrPublicServerCatalogUnavailable);
}

base::Error Failure(std::string_view operation, std::string_view endpoint,
                    std::string_view kind, base::Error cause) {
  vshttp::ApiError e;
  e.operation = operation;
  e.method = "GET";
  e.endpoint = endpoint;
  e.kind = kind;
  e.cause = std::move(cause);
  return Legacy(base::Error(std::move(e)));
}

base::Result<std::string> DetailAddress(std::string_view endpoint,
                                        std::string_view id) {
  // With the endpoint path "/" and the identifier "42" the joined path is "//s/42", which cleaning
  // reduces to "/s/42".
  KST_ASSIGN(base::Url url, base::ParseUrl(endpoint));
  // The identifier stays one segment ("/" as %2F, "." and ".." escaped),
  // so cleaning the path cannot climb out of "/s/".
  url.path =
      base::CleanPath(url.EscapedPath() + "/s/" + base::EscapePathSegment(id));
  // A query or fragment of the endpoint must not carry over to the detail page.
  url.raw_query.clear();
  url.force_query = false;
  url.fragment.clear();
  return url.String();
}

}  // namespace

Client::Client(vshttp::Options options, Clock now)
    : http_client_(vshttp::HttpClientOf(
          options,
          [] { return vshttp::DefaultClient(std::chrono::seconds(15)); })),
      endpoint_(vshttp::BaseUrlOr(options, kEndpoint)),
      user_agent_(vshttp::UserAgentOr(options, "")),
      now_(std::move(now)) {}

base::Result<std::vector<Server>> Client::List(const base::Context& ctx) {
  std::scoped_lock lock(mu_);
  // A listing aged exactly kListingTTL is already stale. The lock stays held during the fetch, so
  // callers that waited find the fresh listing here.
  if (servers_ && now_() - fetched_at_ < kListingTTL) return *servers_;
  KST_ASSIGN(html::Document document, FetchHtml(ctx, endpoint_, kListOperation));
  std::vector<Server> servers = ParseServers(document.Root());
  // A page without servers counts as a failure, so it cannot replace the cached listing.
  if (servers.empty()) {
    return base::Fail(
        Failure(kListOperation, endpoint_, vshttp::kKindInvalidResponse,
                base::Error("catalog contained no server listings")));
  }
  for (Server& server : servers) ResolveUrls(server, endpoint_);
  // Reached only on success: a failed fetch leaves the old listing and its old time, so the next
  // call fetches again.
  servers_ = servers;
  fetched_at_ = now_();
  return servers;
}

base::Result<Server> Client::Get(const base::Context& ctx,
                                 std::string_view id) const {
  if (id.empty()) {
    return base::Fail(Failure(kGetOperation, endpoint_, vshttp::kKindValidation,
                              base::Error("server ID is empty")));
  }
  auto address = DetailAddress(endpoint_, id);
  if (!address) {
    return base::Fail(Failure(kGetOperation, endpoint_, vshttp::kKindValidation,
                              address.error()));
  }
  KST_ASSIGN(html::Document document, FetchHtml(ctx, *address, kGetOperation));
  auto [server, found] = ParseServerDetail(document.Root());
  if (!found) {
    return base::Fail(
        Failure(kGetOperation, *address, vshttp::kKindInvalidResponse,
                base::Error("server detail page contained no server")));
  }
  // The page's own address is the one requested, and relative links such as "thumb.png" resolve
  // against it.
  server.url = *address;
  ResolveUrls(server, *address);
  return server;
}

base::Result<html::Document> Client::FetchHtml(
    const base::Context& ctx, const std::string& address,
    std::string_view operation) const {
  auto request = vshttp::NewRequest("GET", address);
  if (!request) {
    return base::Fail(
        Failure(operation, address, vshttp::kKindValidation, request.error()));
  }
  // An empty user agent adds no header here.
  if (!user_agent_.empty()) {
    request->headers.emplace_back("User-Agent", user_agent_);
  }
  auto response =
      vshttp::Do(ctx, http_client_, retry_, operation, *request, kPageLimit);
  if (!response) return base::Fail(Legacy(response.error()));
  // Checked before parsing, so that an error page is not read as a listing.
  if (auto status = vshttp::CheckStatus(operation, *request, response->reply);
      !status) {
    return base::Fail(Legacy(status.error()));
  }
  auto document = html::Document::Parse(response->body);
  if (!document) {
    // Built by hand because, unlike Failure, it also records the reply's status and content type.
    vshttp::ApiError e;
    e.operation = operation;
    e.method = "GET";
    e.endpoint = address;
    e.status_code = response->reply.status_code;
    e.content_type = response->reply.Header("Content-Type");
    e.kind = vshttp::kKindInvalidResponse;
    e.cause = base::Wrap(document.error(), "parse HTML");
    return base::Fail(Legacy(base::Error(std::move(e))));
  }
  return document;
}

}  // namespace velquist::servers
