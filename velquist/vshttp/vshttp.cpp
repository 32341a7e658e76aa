#include "velquist/vshttp/vshttp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <random>

namespace velquist::vshttp {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

ApiError RequestError(std::string_view operation, const Request& request) {
  ApiError e;
  e.operation = std::string(operation);
  e.method = request.method;
  e.endpoint = SanitizeUrl(request.url);
  return e;
}

ApiError ReplyError(std::string_view operation, const Request& request,
                    const Reply& reply) {
  ApiError e = RequestError(operation, request);
  e.status_code = reply.status_code;
  e.content_type = reply.Header("Content-Type");
  return e;
}

base::Duration RetryAfterIn(const base::Error& failure) {
  const ApiError* api = base::As<ApiError>(failure);
  return api != nullptr ? api->retry_after : base::Duration::zero();
}

base::Error TransportError(std::string_view operation, const Request& request,
                           base::Error failure) {
  ApiError e = RequestError(operation, request);
  Classification c = Classify(failure);
  e.kind = std::string(c.kind);
  e.retryable = c.retryable;
  e.cause = std::move(failure);
  return base::Error(std::move(e));
}

base::Error StatusError(std::string_view operation, const Request& request,
                        const Reply& reply) {
  ApiError e = ReplyError(operation, request, reply);
  e.cause = base::Error("unexpected HTTP status " + reply.status);
  int code = reply.status_code;
  if (code == 401) {
    e.kind = kKindUnauthorized;
  } else if (code == 403) {
    e.kind = kKindForbidden;
  } else if (code == 404) {
    e.kind = kKindNotFound;
  } else if (code == 408) {
    e.kind = kKindTimeout;
    e.retryable = true;
  } else if (code == 429) {
    e.kind = kKindRateLimit;
    e.retryable = true;
    e.retry_after =
        detail::ParseRetryAfter(reply.Header("Retry-After"), base::Now());
  } else if (code >= 500) {
    e.kind = kKindServerError;
    e.retryable = detail::RetryableStatus(code);
  } else {
    e.kind = kKindHttpStatus;
  }
  return base::Error(std::move(e));
}

// Keeps at most limit + 1 bytes: one byte past the limit is enough to know
// the body is too large, and an endless body costs no more.
class LimitedBody final : public BodySink {
 public:
  explicit LimitedBody(int64_t limit) : limit_(std::max<int64_t>(limit, 0)) {}

  void Begin(const Reply& head) override {
    int64_t expected = head.ContentLength();
    if (expected > 0 && expected <= limit_) {
      body_.reserve(static_cast<size_t>(expected));
    }
  }

  bool Write(std::string_view chunk) override {
    auto room = static_cast<size_t>(limit_ + 1) - body_.size();
    body_.append(chunk.substr(0, std::min(room, chunk.size())));
    return static_cast<int64_t>(body_.size()) <= limit_;
  }

  bool Overflowed() const {
    return static_cast<int64_t>(body_.size()) > limit_;
  }
  int64_t Size() const { return static_cast<int64_t>(body_.size()); }
  int64_t Limit() const { return limit_; }
  std::string Take() { return std::move(body_); }

 private:
  int64_t limit_;
  std::string body_;
};

base::Error TooLargeError(std::string_view operation, const Request& request,
                          const Reply& reply, const LimitedBody& body) {
  ApiError e = ReplyError(operation, request, reply);
  e.kind = kKindResponseTooLarge;
  e.body_size = body.Size();
  e.limit = body.Limit();
  e.cause = base::Error(
      fmt::format("response exceeds limit of {} bytes", body.Limit()));
  return base::Error(std::move(e));
}

// A failure while the body streamed in. When the caller's context ended it,
// the failure says so ("cancelled" or "timeout") rather than blaming the
// body, so callers can tell a user's cancellation from a broken reply.
base::Error BodyReadError(std::string_view operation, const Request& request,
                          const Reply& reply, const LimitedBody& body,
                          base::Error failure) {
  ApiError e = ReplyError(operation, request, reply);
  e.body_size = body.Size();
  e.limit = body.Limit();
  if (base::IsCancellation(failure)) {
    Classification c = Classify(failure);
    e.kind = std::string(c.kind);
    e.retryable = c.retryable;
  } else {
    e.kind = kKindBodyRead;
    e.retryable = true;
  }
  e.cause = std::move(failure);
  return base::Error(std::move(e));
}

// Waits for the back-off; a cancelled context ends the wait at once.
base::Error Sleep(const base::Context& ctx, base::Duration delay,
                  std::string_view operation, const Request& request) {
  if (delay > base::Duration::zero() && ctx.SleepFor(delay)) return {};
  base::Error err = ctx.Err();
  if (!err) return {};
  ApiError e = RequestError(operation, request);
  e.kind = kKindCancelled;
  e.cause = std::move(err);
  return base::Error(std::move(e));
}

bool Resendable(const Request& request) {
  return !request.body && (request.method == "GET" || request.method == "HEAD");
}

base::Error InvalidResponse(std::string_view operation, const Request& request,
                            const Reply& reply, std::string_view kind,
                            int64_t body_size, base::Error cause) {
  ApiError e = ReplyError(operation, request, reply);
  e.kind = std::string(kind);
  e.body_size = body_size;
  e.cause = std::move(cause);
  return base::Error(std::move(e));
}

bool ParseHttpDate(std::string_view text, base::Time& out) {
  static constexpr const char* kForms[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // RFC 7231 preferred
      "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  std::string s(text);
  for (const char* form : kForms) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), form, &tm);
    if (end == nullptr || *end != '\0') continue;
    std::time_t t = timegm(&tm);
    out = std::chrono::time_point_cast<base::Duration>(
        std::chrono::system_clock::from_time_t(t));
    return true;
  }
  return false;
}

}  // namespace

RetryPolicy Normalize(RetryPolicy p) {
  if (p.max_attempts <= 0) p.max_attempts = 1;
  if (p.base_delay <= base::Duration::zero()) p.base_delay = milliseconds(300);
  if (p.max_delay <= base::Duration::zero()) p.max_delay = seconds(2);
  if (p.max_wait <= base::Duration::zero()) p.max_wait = seconds(10);
  return p;
}

namespace detail {

bool RetryableStatus(int code) {
  return code == 429 || (code >= 502 && code <= 504);
}

base::Duration ParseRetryAfter(std::string_view header, base::Time now) {
  std::string_view text = base::TrimSpace(header);
  if (text.empty()) return {};
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end == digits.data() + digits.size() && !digits.empty()) {
    if (ec == std::errc::result_out_of_range) {
      return digits.front() == '-' ? base::Duration::zero()
                                   : base::Duration::max();
    }
    if (ec == std::errc() && value > 0) {
      constexpr int64_t kMaxSeconds =
          base::Duration::max().count() / 1'000'000'000;
      return value >= kMaxSeconds ? base::Duration::max() : seconds(value);
    }
    return {};
  }
  base::Time at;
  if (!ParseHttpDate(text, at) || at <= now) return {};
  return at - now;
}

base::Duration Backoff(const RetryPolicy& policy, int attempt,
                       base::Duration retry_after) {
  if (retry_after > base::Duration::zero())
    return std::min(retry_after, policy.max_wait);
  int64_t d = 0;
  int64_t base_ns = policy.base_delay.count();
  if (attempt >= 0 && attempt < 63 && base_ns <= (INT64_MAX >> attempt)) {
    d = base_ns << attempt;
  } else {
    d = INT64_MAX;  // overflowed: the cap below applies
  }
  d = std::min(d, policy.max_delay.count());
  // Jitter needs a delay of at least 2 ns to have a range to draw from.
  d = std::max<int64_t>(d, 2);
  thread_local std::mt19937_64 rng(std::random_device{}());
  std::uniform_int_distribution<int64_t> jitter(0, d / 2 - 1);
  return base::Duration(d - d / 4 + jitter(rng));
}

}  // namespace detail

std::string SanitizeUrl(std::string_view address) {
  if (address.empty()) return {};
  std::string_view rest = address.substr(0, address.find_first_of("?#"));
  size_t scheme_end = rest.find("://");
  if (scheme_end == std::string_view::npos) return std::string(rest);
  size_t authority_start = scheme_end + 3;
  size_t path_start = rest.find('/', authority_start);
  std::string_view authority =
      rest.substr(authority_start, path_start == std::string_view::npos
                                       ? std::string_view::npos
                                       : path_start - authority_start);
  size_t at = authority.rfind('@');
  std::string out(rest.substr(0, authority_start));
  out += at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (path_start != std::string_view::npos) out += rest.substr(path_start);
  return out;
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // ASCII only: isalnum follows the process locale, which the desktop
    // sets, and would let a single-byte locale's letters through unescaped.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EncodeForm(Form form) {
  std::stable_sort(form.begin(), form.end(), [](const auto& a, const auto& b) {
    return a.first < b.first;
  });
  std::string out;
  for (const auto& [key, value] : form) {
    if (!out.empty()) out += '&';
    out += QueryEscape(key);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

base::Error ValidationError(std::string_view operation, std::string_view method,
                            std::string_view endpoint, base::Error cause) {
  ApiError e;
  e.operation = std::string(operation);
  e.method = std::string(method);
  e.endpoint = std::string(endpoint);
  e.kind = kKindValidation;
  e.cause = std::move(cause);
  return base::Error(std::move(e));
}

base::Result<Response> Do(const base::Context& ctx, const Client& client,
                          const RetryPolicy& policy, std::string_view operation,
                          const Request& request, int64_t limit) {
  RetryPolicy p = Normalize(policy);
  int attempts = Resendable(request) ? p.max_attempts : 1;
  base::Error last;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) {
      base::Duration delay = detail::Backoff(p, i - 1, RetryAfterIn(last));
      if (base::Error err = Sleep(ctx, delay, operation, request)) {
        return base::Fail(std::move(err));
      }
    }
    LimitedBody body(limit);
    Transfer transfer = client.Send(ctx, request, body);
    const Reply& reply = transfer.reply;
    if (transfer.error || body.Overflowed()) {
      if (reply.status_code == 0) {
        last = TransportError(operation, request, transfer.error);
      } else if (body.Overflowed()) {
        last = TooLargeError(operation, request, reply, body);
      } else {
        last = BodyReadError(operation, request, reply, body, transfer.error);
      }
      if (ctx.Done() || !base::As<ApiError>(last)->retryable) {
        return base::Fail(std::move(last));
      }
      continue;
    }
    if (detail::RetryableStatus(reply.status_code) && i + 1 < attempts) {
      last = StatusError(operation, request, reply);
      continue;
    }
    return Response{std::move(transfer.reply), body.Take()};
  }
  return base::Fail(std::move(last));
}

base::Status CheckStatus(std::string_view operation, const Request& request,
                         const Reply& reply) {
  if (reply.status_code >= 200 && reply.status_code <= 299) return base::Ok();
  return base::Fail(StatusError(operation, request, reply));
}

base::Status DecodeJson(std::string_view operation, const Request& request,
                        const Reply& reply, std::string_view body,
                        const JsonReader& read) {
  if (base::TrimSpace(body).empty()) {
    return base::Fail(InvalidResponse(operation, request, reply,
                                      kKindInvalidResponse, 0,
                                      base::Error("empty response body")));
  }
  auto size = static_cast<int64_t>(body.size());
  base::Result<base::json::Json> doc = base::json::Parse(body);
  if (!doc) {
    return base::Fail(InvalidResponse(operation, request, reply,
                                      kKindInvalidJson, size, doc.error()));
  }
  if (base::Status ok = read(*doc); !ok) {
    return base::Fail(InvalidResponse(operation, request, reply,
                                      kKindInvalidResponse, size, ok.error()));
  }
  return base::Ok();
}

base::Status FetchJson(const base::Context& ctx, const Client& client,
                       const RetryPolicy& policy, std::string_view operation,
                       const Request& request, int64_t limit,
                       const JsonReader& read) {
  KST_ASSIGN(Response response,
             Do(ctx, client, policy, operation, request, limit));
  KST_TRY(CheckStatus(operation, request, response.reply));
  return DecodeJson(operation, request, response.reply, response.body, read);
}

}  // namespace velquist::vshttp
