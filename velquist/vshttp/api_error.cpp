/*
 * Turns an ApiError into message text and log attributes and decides which sentinels it matches. A
 * match can come from the client's own sentinel, set by WithLegacy, or from the kind, so one error
 * can answer to both.
 */
#include "velquist/vshttp/api_error.hpp"

#include <fmt/format.h>

#include <utility>

namespace velquist::vshttp {

void ApiError::AppendLogAttrs(std::vector<base::log::Attr>& attrs) const {
  if (!kind.empty()) attrs.emplace_back("kind", kind);
  if (!endpoint.empty()) attrs.emplace_back("endpoint", endpoint);
  if (status_code != 0) attrs.emplace_back("status", status_code);
  attrs.emplace_back("retryable", retryable);
  if (retry_after > base::Duration::zero()) {
    attrs.emplace_back("retry_after", base::FormatDuration(retry_after));
  }
}

// Matching is by identity, so another error with the same text does not match these objects.
const base::Error kErrRateLimited = base::Sentinel("rate limited");
const base::Error kErrResponseTooLarge = base::Sentinel("response too large");
const base::Error kErrInvalidResponse = base::Sentinel("invalid response");
const base::Error kErrUnauthorized = base::Sentinel("unauthorized");
const base::Error kErrForbidden = base::Sentinel("forbidden");
const base::Error kErrNotFound = base::Sentinel("not found");
const base::Error kErrServerError = base::Sentinel("server error");

namespace {

// Picks the most telling detail first: the sizes, then the cause, then the status, then the bare
// kind. A 404 without a cause reads "HTTP 404".
std::string Detail(const ApiError& e) {
  if (e.kind == kKindResponseTooLarge) {
    return fmt::format("response exceeds limit of {} bytes (read {})", e.limit,
                       e.body_size);
  }
  if (e.cause) return e.cause.Text();
  if (e.status_code != 0) return fmt::format("HTTP {}", e.status_code);
  return e.kind;
}

bool GenericMatches(std::string_view kind, const base::Error& target) {
  if (target.SameAs(kErrRateLimited)) return kind == kKindRateLimit;
  if (target.SameAs(kErrResponseTooLarge)) return kind == kKindResponseTooLarge;
  // Covers two kinds; an oversized body has its own sentinel and does not match this one.
  if (target.SameAs(kErrInvalidResponse)) {
    return kind == kKindInvalidResponse || kind == kKindInvalidJson;
  }
  if (target.SameAs(kErrUnauthorized)) return kind == kKindUnauthorized;
  if (target.SameAs(kErrForbidden)) return kind == kKindForbidden;
  if (target.SameAs(kErrNotFound)) return kind == kKindNotFound;
  if (target.SameAs(kErrServerError)) return kind == kKindServerError;
  return false;
}

}  // namespace

std::string ApiError::Text() const {
  std::string target = method.empty() ? endpoint : method + " " + endpoint;
  // The conditional makes a temporary string, which the reference keeps alive until the function
  // returns.
  const std::string& name = operation.empty() ? "request" : operation;
  if (target.empty()) return fmt::format("{}: {}", name, Detail(*this));
  return fmt::format("{}: {}: {}", name, target, Detail(*this));
}

bool ApiError::Is(const base::Error& target) const {
  if (!target) return false;
  // An unset sentinel is skipped, leaving the kind to decide.
  if (legacy && legacy.SameAs(target)) return true;
  return GenericMatches(kind, target);
}

base::Error WithLegacy(ApiError err, base::Error sentinel) {
  err.legacy = std::move(sentinel);
  return base::Error(std::move(err));
}

}  // namespace velquist::vshttp
