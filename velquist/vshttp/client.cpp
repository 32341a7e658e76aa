#include "velquist/vshttp/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <mutex>

#include "base/shared_library.hpp"
#include "base/url.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace velquist::vshttp {

const base::Error kErrRedirectRefusedForGood =
    base::Sentinel("redirect refused for good");

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// libcurl, and the TLS, LDAP and SSH libraries it brings, are opened at the
// first transfer rather than with the process, so that a start does not
// wait for them.
constexpr char kCurlLibrary[] = "libcurl.so.4";

// Every function of libcurl the client calls, each found as curl_<name>.
#define KST_CURL_FUNCTIONS(X) \
  X(global_init)              \
  X(easy_init)                \
  X(easy_cleanup)             \
  X(easy_setopt)              \
  X(easy_getinfo)             \
  X(easy_strerror)            \
  X(multi_init)               \
  X(multi_cleanup)            \
  X(multi_setopt)             \
  X(multi_add_handle)         \
  X(multi_remove_handle)      \
  X(multi_perform)            \
  X(multi_poll)               \
  X(multi_wakeup)             \
  X(multi_info_read)          \
  X(multi_strerror)           \
  X(share_init)               \
  X(share_cleanup)            \
  X(share_setopt)             \
  X(slist_append)             \
  X(slist_free_all)

struct CurlApi {
#define KST_CURL_POINTER(name) decltype(&curl_##name) name = nullptr;
  KST_CURL_FUNCTIONS(KST_CURL_POINTER)
#undef KST_CURL_POINTER
};

struct LoadedCurl {
  CurlApi api;
  std::string failure;  // empty when loaded
};

LoadedCurl LoadCurl() {
  LoadedCurl out;
  base::Result<void*> opened = base::OpenSharedLibrary(kCurlLibrary);
  if (!opened) {
    out.failure = opened.error().Text();
    return out;
  }
  void* library = *opened;
  CurlApi& c = out.api;
  bool complete = true;
#define KST_FIND_CURL(name) \
  complete = complete && base::FindFunction(library, "curl_" #name, c.name);
  KST_CURL_FUNCTIONS(KST_FIND_CURL)
#undef KST_FIND_CURL
#undef KST_CURL_FUNCTIONS
  if (!complete) {
    out.failure = fmt::format("load {}: a function is missing", kCurlLibrary);
    return out;
  }
  if (CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    out.failure =
        fmt::format("initialise {}: {}", kCurlLibrary, c.easy_strerror(code));
  }
  return out;
}

const LoadedCurl& Loaded() {
  static const LoadedCurl loaded = LoadCurl();
  return loaded;
}

// Only called once a transfer found the library loaded.
const CurlApi& Curl() { return Loaded().api; }

long Millis(base::Duration d) {
  return static_cast<long>(duration_cast<milliseconds>(d).count());
}

long Seconds(base::Duration d) {
  return static_cast<long>(
      std::max<int64_t>(1, duration_cast<seconds>(d).count()));
}

std::string_view StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Request Entity Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

bool EqualFold(std::string_view a, std::string_view b) {
  return base::EqualFoldAscii(a, b);
}

struct EasyDeleter {
  void operator()(CURL* h) const { Curl().easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { Curl().multi_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* h) const { Curl().slist_free_all(h); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// Everything one exchange's callbacks touch.
struct Exchange {
  const ClientOptions* options = nullptr;
  BodySink* sink = nullptr;
  std::atomic<bool> cancelled{false};

  Reply current;            // the header block being received
  bool final_head = false;  // `current` is complete and is the final reply
  bool began = false;       // the sink has seen Begin
  bool sink_stopped = false;

  std::string url;         // the address of the request in flight
  int requests = 1;        // requests made in the redirect chain so far
  base::Error refused;     // why the redirect rule stopped the chain
  bool downgrade = false;  // the refusal is of a redirect from HTTPS to HTTP
};

bool IsIntermediate(const Exchange& ex) {
  int code = ex.current.status_code;
  if (code >= 100 && code < 200) return true;
  return ex.options->follow_redirects && code >= 300 && code < 400 &&
         !ex.current.Header("Location").empty();
}

void ParseStatusLine(std::string_view line, Reply& reply) {
  reply = Reply{};
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = base::TrimSpace(line.substr(space + 1));
  int code = 0;
  std::from_chars(rest.data(), rest.data() + std::min<size_t>(3, rest.size()),
                  code);
  std::string_view reason =
      rest.size() > 3 ? base::TrimSpace(rest.substr(3)) : std::string_view();
  if (reason.empty()) reason = StatusText(code);
  reply.status_code = code;
  reply.status = std::to_string(code);
  if (!reason.empty()) {
    reply.status += ' ';
    reply.status += reason;
  }
}

// Checks the redirect `ex.current` asks for; false (with `ex.refused` set)
// stops the exchange. No client follows a redirect from HTTPS to plain
// HTTP: what was asked for privately would go out in the clear. The
// client's own rule then decides about the rest.
bool CheckRedirect(Exchange& ex) {
  int code = ex.current.status_code;
  if (code < 300 || code >= 400) return true;
  auto current = base::ParseUrl(ex.url);
  auto location = base::ParseUrl(ex.current.Header("Location"));
  if (!current || !location) {
    if (!ex.options->redirect_rule) return true;  // libcurl refuses it
    ex.refused = base::Error("redirect to an unreadable address");
    return false;
  }
  base::Url next_url = current->ResolveReference(*location);
  if (base::ToLowerAscii(current->scheme) == "https" &&
      base::ToLowerAscii(next_url.scheme) != "https") {
    ex.refused = base::Error(fmt::format("redirect from HTTPS to {} refused",
                                         base::ToLowerAscii(next_url.scheme)));
    ex.downgrade = true;
    return false;
  }
  std::string next = next_url.String();
  if (ex.options->redirect_rule) {
    if (auto allowed = ex.options->redirect_rule(next, ex.requests); !allowed) {
      ex.refused = allowed.error();
      return false;
    }
  }
  ex.url = std::move(next);
  ++ex.requests;
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ParseStatusLine(line, ex.current);
    ex.final_head = false;
    return line.size();
  }
  std::string_view trimmed = base::TrimSpace(line);
  if (trimmed.empty()) {
    ex.final_head = !IsIntermediate(ex);
    if (!ex.final_head && !CheckRedirect(ex)) return 0;
    return line.size();
  }
  size_t colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    ex.current.headers.emplace_back(
        std::string(base::TrimSpace(trimmed.substr(0, colon))),
        std::string(base::TrimSpace(trimmed.substr(colon + 1))));
  }
  return line.size();
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  size_t n = size * count;
  if (ex.cancelled.load(std::memory_order_relaxed)) return 0;
  if (!ex.began) {
    ex.began = true;
    ex.final_head = true;
    ex.sink->Begin(ex.current);
  }
  if (!ex.sink->Write(std::string_view(data, n))) {
    ex.sink_stopped = true;
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& ex = *static_cast<Exchange*>(user);
  return ex.cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// Scheme, host and port: what decides whether a pooled connection can carry
// a request.
std::string Origin(std::string_view url) {
  auto parsed = base::ParseUrl(url);
  if (!parsed) return {};
  return parsed->scheme + "://" + base::ToLowerAscii(parsed->host);
}

base::Error Failure(int code, std::string message, base::Error cause = {}) {
  return base::Error(
      TransportFailure{code, std::move(message), std::move(cause)});
}

}  // namespace

// What every copy of a client shares: one share handle for DNS answers and
// TLS sessions, which libcurl guards with the lock functions below whichever
// thread runs a transfer, and the idle multi handles that hold the pooled
// connections.
//
// Connections stay out of the share handle: libcurl does not support using
// a shared connection cache from concurrent threads. Each transfer instead
// borrows a multi handle, runs it on the calling thread alone and hands it
// back, so the connections in that handle's own cache are only ever touched
// by one thread at a time. An idle handle keeps at most one connection, and
// at most `max_idle_connections` handles wait idle: every connection of a
// parallel burst up to that many stays reusable, and never more are kept.
struct Client::Pool {
  Pool() = default;
  ~Pool() {
    // The idle handles' connections go first: they were made through the
    // share handle.
    idle.clear();
    if (share != nullptr) Curl().share_cleanup(share);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[Index(data)].unlock();
  }
  static size_t Index(curl_lock_data data) {
    return std::min(static_cast<size_t>(data), kLocks - 1);
  }

  struct IdleMulti {
    MultiPtr multi;
    std::string origin;  // where its connection, if any, leads
  };

  // The most recently returned idle handle whose connection leads to
  // `origin`, else a new handle; null when libcurl cannot make one.
  MultiPtr Borrow(std::string_view origin) {
    {
      std::lock_guard lock(idle_mu);
      for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (it->origin != origin) continue;
        MultiPtr multi = std::move(it->multi);
        idle.erase(std::next(it).base());
        return multi;
      }
    }
    MultiPtr multi(Curl().multi_init());
    if (multi) Curl().multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, 1L);
    return multi;
  }

  // Keeps the handle for reuse and closes the oldest idle ones beyond
  // `max_idle`, outside the lock: closing may talk to the server.
  void Return(MultiPtr multi, std::string origin, long max_idle) {
    std::vector<IdleMulti> closing;
    {
      std::lock_guard lock(idle_mu);
      idle.push_back({std::move(multi), std::move(origin)});
      size_t keep = static_cast<size_t>(std::max(0L, max_idle));
      if (idle.size() <= keep) return;
      auto first_kept = idle.end() - static_cast<ptrdiff_t>(keep);
      closing.assign(std::make_move_iterator(idle.begin()),
                     std::make_move_iterator(first_kept));
      idle.erase(idle.begin(), first_kept);
    }
  }

  // Made at the first transfer, once libcurl is loaded.
  CURLSH* Share() {
    std::call_once(share_made, [this] {
      share = Curl().share_init();
      Curl().share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::Lock);
      Curl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::Unlock);
      Curl().share_setopt(share, CURLSHOPT_USERDATA, this);
      Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    });
    return share;
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST + 1;
  std::once_flag share_made;
  CURLSH* share = nullptr;
  std::array<std::mutex, kLocks> locks;

  std::mutex idle_mu;
  std::vector<IdleMulti> idle;  // oldest first
};

std::string HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

int64_t Reply::ContentLength() const {
  std::string text = Header("Content-Length");
  int64_t n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return -1;
  return n;
}

base::Result<Request> NewRequest(std::string method, std::string url,
                                 std::optional<std::string> body) {
  if (method.empty() || method.find_first_of(" \r\n") != std::string::npos) {
    return base::Fail(fmt::format("invalid method {}", base::Quote(method)));
  }
  KST_ASSIGN(base::Url parsed, base::ParseUrl(url));
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return base::Fail(fmt::format("parse {}: unsupported scheme {}",
                                  base::Quote(url),
                                  base::Quote(parsed.scheme)));
  }
  if (parsed.host.empty()) {
    return base::Fail(fmt::format("parse {}: no host", base::Quote(url)));
  }
  return Request{std::move(method), std::move(url), {}, std::move(body)};
}

Classification Classify(const base::Error& failure) {
  if (base::Is(failure, base::kCanceled)) return {kKindCancelled, false};
  if (base::Is(failure, base::kDeadlineExceeded)) return {kKindTimeout, true};
  const TransportFailure* transport = base::As<TransportFailure>(failure);
  if (transport == nullptr) return {kKindNetwork, true};
  switch (transport->code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {kKindDNS, true};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return {kKindTls, false};
    // A redirect loop or a redirect to plain HTTP answers the same way
    // however often the request is sent.
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {kKindNetwork, false};
    case CURLE_OPERATION_TIMEDOUT:
      // A name that did not resolve in time is still a DNS failure.
      if (transport->message.starts_with("Resolving timed out")) {
        return {kKindDNS, true};
      }
      return {kKindTimeout, true};
    default:
      return {kKindNetwork, true};
  }
}

Client::Client(ClientOptions options)
    : pool_(std::make_shared<Pool>()), options_(std::move(options)) {}

Client Client::WithOptions(ClientOptions options) const {
  return Client(pool_, std::move(options));
}

namespace {

ListPtr HeaderList(const Request& request) {
  curl_slist* list = nullptr;
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    has_expect = has_expect || EqualFold(name, "Expect");
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = Curl().slist_append(list, line.c_str());
  }
  // libcurl would add "Expect: 100-continue" to larger bodies on its own.
  if (!has_expect) list = Curl().slist_append(list, "Expect:");
  return ListPtr(list);
}

void SetMethodAndBody(CURL* easy, const Request& request) {
  const std::string& method = request.method;
  if (request.body) {
    // libcurl sends a request again when the reused connection it went out
    // on turns out dead before any answer: a form (a sign-in with its
    // one-time code) would reach the server twice. A connection of its own
    // has nothing to retry on.
    Curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    Curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    Curl().easy_setopt(easy, CURLOPT_POST, 1L);
    Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
    if (method != "POST") {
      Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (method == "HEAD") {
    Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void SetCallbacks(CURL* easy, Exchange& ex) {
  Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  Curl().easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
  Curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Curl().easy_setopt(easy, CURLOPT_XFERINFODATA, &ex);
  Curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

void SetOptions(CURL* easy, const ClientOptions& options) {
  Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT would otherwise reach the header callback
  // as if it were the server's reply.
  Curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (options.timeout > base::Duration::zero()) {
    Curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, Millis(options.timeout));
  }
  if (options.connect_timeout > base::Duration::zero()) {
    Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       Millis(options.connect_timeout));
  }
  Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION,
                     options.follow_redirects ? 1L : 0L);
  Curl().easy_setopt(easy, CURLOPT_MAXREDIRS,
                     static_cast<long>(options.max_redirects));
  if (options.accept_compressed) {
    Curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  }
  Curl().easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  Curl().easy_setopt(easy, CURLOPT_TCP_KEEPIDLE,
                     Seconds(options.tcp_keepalive));
  Curl().easy_setopt(easy, CURLOPT_TCP_KEEPINTVL,
                     Seconds(options.tcp_keepalive));
  Curl().easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                     Seconds(options.idle_connection_timeout));
  Curl().easy_setopt(easy, CURLOPT_EXPECT_100_TIMEOUT_MS,
                     Millis(options.expect_continue_timeout));
  Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  if (!options.extra_ca_pem.empty()) {
    curl_blob blob{const_cast<char*>(options.extra_ca_pem.data()),
                   options.extra_ca_pem.size(), CURL_BLOB_COPY};
    Curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
}

// How long the request has waited for its reply's headers since it was
// sent; nullopt while it is not yet on its way.
std::optional<base::Duration> HeaderWaitSoFar(
    CURL* easy, std::chrono::steady_clock::time_point start) {
  curl_off_t pretransfer_us = 0;
  Curl().easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
  if (pretransfer_us <= 0) return std::nullopt;
  auto sent_at = start + std::chrono::microseconds(pretransfer_us);
  return std::chrono::steady_clock::now() - sent_at;
}

base::Error Cancelled(const base::Context& ctx) {
  base::Error err = ctx.Err();
  return Failure(CURLE_ABORTED_BY_CALLBACK, err.Text(), err);
}

// Runs the transfer until it ends, the caller cancels or the reply's headers
// are overdue. Returns the failure that stopped it early, if any.
base::Error Drive(const base::Context& ctx, CURLM* multi, CURL* easy,
                  Exchange& ex) {
  const base::Duration header_timeout = ex.options->response_header_timeout;
  const auto start = std::chrono::steady_clock::now();
  // Wakes the poll the moment the caller cancels, so a transfer waiting for
  // bytes ends at once rather than at its next progress tick.
  base::OnCancel on_cancel(ctx, [&ex, multi] {
    ex.cancelled.store(true);
    Curl().multi_wakeup(multi);
  });
  for (;;) {
    int running = 0;
    if (CURLMcode mc = Curl().multi_perform(multi, &running); mc != CURLM_OK) {
      return Failure(CURLE_FAILED_INIT, Curl().multi_strerror(mc));
    }
    if (running == 0) return {};
    if (ex.cancelled.load()) return Cancelled(ctx);
    long wait_ms = 1000;
    if (!ex.final_head && header_timeout > base::Duration::zero()) {
      if (auto waited = HeaderWaitSoFar(easy, start)) {
        base::Duration left = header_timeout - *waited;
        if (left <= base::Duration::zero()) {
          return Failure(CURLE_OPERATION_TIMEDOUT,
                         "timeout awaiting response headers");
        }
        wait_ms = std::clamp<long>(Millis(left) + 1, 1, wait_ms);
      }
    }
    Curl().multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
}

// The failure libcurl reported for the finished transfer, if any.
base::Error Outcome(const base::Context& ctx, CURLM* multi,
                    const char* error_buffer, const Exchange& ex) {
  base::Error failure;
  int queued = 0;
  while (CURLMsg* msg = Curl().multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE || msg->data.result == CURLE_OK) continue;
    CURLcode code = msg->data.result;
    std::string text = error_buffer[0] != '\0' ? std::string(error_buffer)
                                               : Curl().easy_strerror(code);
    base::Error cause = ex.cancelled.load() ? ctx.Err() : base::Error();
    if (ex.refused) {
      text = ex.refused.Text();
      cause = ex.refused;
      // Sending again would only be redirected the same way.
      if (ex.downgrade) code = CURLE_UNSUPPORTED_PROTOCOL;
      if (base::Is(ex.refused, kErrRedirectRefusedForGood)) {
        code = CURLE_TOO_MANY_REDIRECTS;
      }
    }
    failure = Failure(code, std::move(text), std::move(cause));
  }
  return failure;
}

}  // namespace

Transfer Client::Send(const base::Context& ctx, const Request& request,
                      BodySink& sink) const {
  Transfer result;
  if (ctx.Done()) {
    result.error = Cancelled(ctx);
    return result;
  }
  if (const std::string& failure = Loaded().failure; !failure.empty()) {
    result.error = Failure(CURLE_FAILED_INIT, failure);
    return result;
  }
  EasyPtr easy(Curl().easy_init());
  MultiPtr multi = pool_->Borrow(Origin(request.url));
  if (!easy || !multi) {
    result.error = Failure(CURLE_OUT_OF_MEMORY, "cannot create a transfer");
    return result;
  }
  Exchange ex;
  ex.options = &options_;
  ex.sink = &sink;
  ex.url = request.url;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  ListPtr headers = HeaderList(request);

  CURL* h = easy.get();
  Curl().easy_setopt(h, CURLOPT_SHARE, pool_->Share());
  Curl().easy_setopt(h, CURLOPT_URL, request.url.c_str());
  Curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
  Curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  SetMethodAndBody(h, request);
  SetOptions(h, options_);
  SetCallbacks(h, ex);
  Curl().multi_add_handle(multi.get(), h);
  base::Error failure = Drive(ctx, multi.get(), h, ex);
  if (!failure) failure = Outcome(ctx, multi.get(), error_buffer.data(), ex);
  Curl().multi_remove_handle(multi.get(), h);

  char* effective = nullptr;
  Curl().easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  std::string final_url = effective != nullptr ? effective : request.url;
  // The easy handle goes before the multi handle may pass to another
  // thread. The connection left in the multi is the one to the last address.
  easy.reset();
  pool_->Return(std::move(multi), Origin(final_url),
                options_.max_idle_connections);
  if (ex.final_head) {
    result.reply = std::move(ex.current);
    result.reply.url = std::move(final_url);
  }
  result.error = std::move(failure);
  return result;
}

Client DefaultClient(base::Duration timeout) {
  ClientOptions options;
  options.timeout = timeout;
  return Client(std::move(options));
}

}  // namespace velquist::vshttp
