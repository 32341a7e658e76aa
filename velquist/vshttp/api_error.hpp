// The one failure type of every call to an outside web service: what went
// wrong in words that logs and user-facing mappers can branch on. It travels
// as the payload of a base::Error; find it with base::As<ApiError>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace velquist::vshttp {

// The class of a failure, one of the kKind* texts below.
using ErrorKind = std::string;

inline constexpr std::string_view kKindCancelled = "cancelled";
inline constexpr std::string_view kKindDNS = "dns";
inline constexpr std::string_view kKindTls = "tls";
inline constexpr std::string_view kKindNetwork = "network";
inline constexpr std::string_view kKindTimeout = "timeout";
inline constexpr std::string_view kKindHttpStatus = "http_status";
inline constexpr std::string_view kKindUnauthorized = "unauthorized";
inline constexpr std::string_view kKindForbidden = "forbidden";
inline constexpr std::string_view kKindNotFound = "not_found";
inline constexpr std::string_view kKindRateLimit = "rate_limit";
inline constexpr std::string_view kKindServerError = "server_error";
inline constexpr std::string_view kKindInvalidResponse = "invalid_response";
inline constexpr std::string_view kKindInvalidJson = "invalid_json";
inline constexpr std::string_view kKindResponseTooLarge = "response_too_large";
inline constexpr std::string_view kKindBodyRead = "body_read";
// Set by clients only: the request could not be built from their input.
inline constexpr std::string_view kKindValidation = "validation";

// Generic sentinels, compared by identity; each matches every ApiError of
// its kind(s), whatever client sentinel it carries.
extern const base::Error kErrRateLimited;       // "rate limited"
extern const base::Error kErrResponseTooLarge;  // "response too large"
extern const base::Error kErrInvalidResponse;   // "invalid response"
extern const base::Error kErrUnauthorized;      // "unauthorized"
extern const base::Error kErrForbidden;         // "forbidden"
extern const base::Error kErrNotFound;          // "not found"
extern const base::Error kErrServerError;       // "server error"

struct ApiError {
  // The client's name for the call: "news: fetch feed", "auth: login".
  std::string operation;
  std::string method;
  // The address without query, fragment and user information when the
  // shared request functions fill it; a client building its own failure may
  // put its configured address as it stands.
  std::string endpoint;
  // 0 when no reply arrived.
  int status_code = 0;
  // The reply's Content-Type as received; empty when no reply arrived.
  std::string content_type;
  ErrorKind kind;
  bool retryable = false;
  // The wait the service asked for; zero when it asked for none.
  base::Duration retry_after{};
  // Body bytes read or decoded, where the failure concerns the body.
  int64_t body_size = 0;
  // The body limit, where the failure concerns the body size or reading.
  int64_t limit = 0;
  // The raising client's own sentinel; the ApiError then matches it.
  base::Error legacy;
  base::Error cause;

  // "operation: METHOD endpoint: detail".
  std::string Text() const;
  base::Error Unwrap() const { return cause; }
  // Matches `legacy` and the generic sentinel of its kind.
  bool Is(const base::Error& target) const;
  // In log records: "kind", "endpoint" and "status" when set, "retryable"
  // always and "retry_after" (a duration text) when positive.
  void AppendLogAttrs(std::vector<base::log::Attr>& attrs) const;
};

// A copy of err with `legacy` set to the sentinel (replacing any earlier).
base::Error WithLegacy(ApiError err, base::Error sentinel);

// When err is, or wraps, an ApiError without a client sentinel, that
// ApiError with the sentinel chosen by `pick` from its kind; else err as is.
template <typename Pick>
base::Error AttachLegacy(const base::Error& err, Pick pick) {
  const ApiError* api = base::As<ApiError>(err);
  if (api == nullptr || api->legacy) return err;
  return WithLegacy(*api, pick(std::string_view(api->kind)));
}

// The kinds where the service answered with a body no client can use:
// "invalid_json", "invalid_response" and "response_too_large".
inline bool IsInvalidBodyKind(std::string_view kind) {
  return kind == kKindInvalidJson || kind == kKindInvalidResponse ||
         kind == kKindResponseTooLarge;
}

// AttachLegacy with `invalid` for the invalid-body kinds and `unavailable`
// for every other kind.
inline base::Error AttachLegacyByKind(const base::Error& err,
                                      const base::Error& invalid,
                                      const base::Error& unavailable) {
  return AttachLegacy(err, [&](std::string_view kind) {
    return IsInvalidBodyKind(kind) ? invalid : unavailable;
  });
}

}  // namespace velquist::vshttp
