// The conventions every game-service client shares: sending with bounded
// retries, reading reply bodies under a size limit, checking the status and
// decoding JSON, each failure an ApiError (api_error.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "velquist/vshttp/api_error.hpp"
#include "velquist/vshttp/client.hpp"

namespace velquist::vshttp {

// Values of zero or less take the defaults: 1 attempt, 300 ms, 2 s, 10 s.
struct RetryPolicy {
  // Sends including the first; only GET and HEAD without a body are resent.
  int max_attempts = 0;
  base::Duration base_delay{};
  base::Duration max_delay{};
  // The cap on a wait the server asks for with Retry-After.
  base::Duration max_wait{};
};

RetryPolicy Normalize(RetryPolicy policy);

// The policy of the catalog, mod database, server list and news clients.
inline constexpr RetryPolicy kStandardRetry{3, std::chrono::milliseconds(300),
                                            std::chrono::seconds(2),
                                            std::chrono::seconds(10)};

struct Response {
  Reply reply;
  std::string body;
};

// Sends the request, retrying as the policy allows, and reads the whole body
// of the final reply under `limit` bytes. Returns the reply whatever its
// status; every failure is an ApiError.
base::Result<Response> Do(const base::Context& ctx, const Client& client,
                          const RetryPolicy& policy, std::string_view operation,
                          const Request& request, int64_t limit);

// An ApiError of kind by status when the status lies outside 200 to 299.
base::Status CheckStatus(std::string_view operation, const Request& request,
                         const Reply& reply);

// Reads the decoded document into the caller's record; a failure means the
// document does not fit it (a member of the wrong type, a refused value).
using JsonReader = std::function<base::Status(const base::json::Json&)>;

// Parses the body (exactly one JSON value) and hands it to the reader.
// Failures: "invalid_response" for an empty or blank body and for a reader
// failure, "invalid_json" for malformed JSON.
base::Status DecodeJson(std::string_view operation, const Request& request,
                        const Reply& reply, std::string_view body,
                        const JsonReader& read);

// Do, CheckStatus, DecodeJson.
base::Status FetchJson(const base::Context& ctx, const Client& client,
                       const RetryPolicy& policy, std::string_view operation,
                       const Request& request, int64_t limit,
                       const JsonReader& read);

// The address without query, fragment and user information; scheme, host,
// port and path stay as they were.
std::string SanitizeUrl(std::string_view address);

// Escapes a text for a query or form component: letters, digits and "-_.~"
// stay, a blank becomes "+", every other byte %XX.
std::string QueryEscape(std::string_view text);

// Form fields as "application/x-www-form-urlencoded": sorted by key (fields
// of one key keep their order), keys and values query-escaped.
using Form = std::vector<std::pair<std::string, std::string>>;
std::string EncodeForm(Form form);

// An ApiError for a request that could not be built (kind "validation").
base::Error ValidationError(std::string_view operation, std::string_view method,
                            std::string_view endpoint, base::Error cause);

// The retry building blocks, exposed for tests.
namespace detail {

// The wait a Retry-After header asks for: seconds or an HTTP date (the three
// forms HTTP/1.1 allows); zero for anything else or a time in the past.
base::Duration ParseRetryAfter(std::string_view header, base::Time now);

// The wait before resend number attempt + 1: a server's retry-after capped at
// max_wait, else base_delay << attempt capped at max_delay, jittered to
// [0.75, 1.25) of itself.
base::Duration Backoff(const RetryPolicy& normalized, int attempt,
                       base::Duration retry_after);

// 429 and 502 to 504.
bool RetryableStatus(int code);

}  // namespace detail

}  // namespace velquist::vshttp
