#include "internal/errs/errs.hpp"

#include "base/text.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace kestrune::errs {

std::vector<base::log::Attr> FailureAttrs(const base::Error& err) {
  std::vector<base::log::Attr> attrs;
  attrs.emplace_back("error", err);
  const auto* api = base::As<velquist::vshttp::ApiError>(err);
  if (api == nullptr) return attrs;
  if (!api->kind.empty()) attrs.emplace_back("kind", api->kind);
  if (!api->endpoint.empty()) attrs.emplace_back("endpoint", api->endpoint);
  if (api->status_code != 0) attrs.emplace_back("status", api->status_code);
  attrs.emplace_back("retryable", api->retryable);
  if (api->retry_after > base::Duration::zero()) {
    attrs.emplace_back("retry_after", base::FormatDuration(api->retry_after));
  }
  return attrs;
}

void LogFailure(std::string message, const base::Error& err) {
  base::log::Warn(std::move(message), FailureAttrs(err));
}

}  // namespace kestrune::errs
