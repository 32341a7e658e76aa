// The HTTP client every game-service client sends through: libcurl, with
// one pool per client that all its copies use for connections, DNS answers
// and TLS sessions. A Client is a cheap value, safe to use from many threads
// at once; copies share the pool and may differ in their options (a copy
// without redirects, say).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace velquist::vshttp {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of the named header (names compare without letter case),
// or empty.
std::string HeaderValue(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Requests with a body are never resent.
  std::optional<std::string> body;

  std::string Header(std::string_view name) const {
    return HeaderValue(headers, name);
  }
};

// Checks the address (an absolute http or https address) and makes a
// request without headers or body; fails when the address is malformed.
base::Result<Request> NewRequest(std::string method, std::string url,
                                 std::optional<std::string> body = {});

// The head of the final reply.
struct Reply {
  int status_code = 0;
  // The code, a blank and the reason phrase: "503 Service Unavailable" (the
  // standard phrase where the server sent none, as HTTP/2 does).
  std::string status;
  Headers headers;
  // The address of the final reply, after any redirects.
  std::string url;

  std::string Header(std::string_view name) const {
    return HeaderValue(headers, name);
  }
  // The Content-Length the server announced, or -1.
  int64_t ContentLength() const;
};

// Wrapped by a redirect rule's refusal that no resend can change: the
// failure is not retryable.
extern const base::Error kErrRedirectRefusedForGood;

struct ClientOptions {
  // The whole exchange, redirects and body included; zero means no limit.
  base::Duration timeout = std::chrono::seconds(30);
  // Connecting, the TLS handshake included.
  base::Duration connect_timeout = std::chrono::seconds(10);
  // From the request being sent until the reply's headers have arrived.
  base::Duration response_header_timeout = std::chrono::seconds(15);
  // Idle pooled connections older than this are closed instead of reused.
  base::Duration idle_connection_timeout = std::chrono::seconds(90);
  // Idle connections kept in the pool all copies share; beyond this the
  // oldest idle one is closed when a transfer ends. Zero keeps none.
  long max_idle_connections = 20;
  base::Duration tcp_keepalive = std::chrono::seconds(30);
  base::Duration expect_continue_timeout = std::chrono::seconds(1);
  // When false a redirect reply is handed back as the final reply.
  bool follow_redirects = true;
  int max_redirects = 10;
  // When set, decides before each redirect is followed: `next_url` is the
  // address the redirect leads to and `requests` the number of requests
  // made in the chain so far. A failure ends the exchange as a transport
  // failure (kind "network") with that failure's text, which may be sent
  // again unless the failure wraps kErrRedirectRefusedForGood.
  std::function<base::Status(std::string_view next_url, int requests)>
      redirect_rule;
  // Asks for compressed replies and decodes them; size limits count the
  // decoded bytes.
  bool accept_compressed = true;
  // An extra trust anchor in PEM form, besides the system's store.
  std::string extra_ca_pem;
};

// Receives a reply's body as it arrives.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Called once, before the first Write, with the final reply's head.
  virtual void Begin(const Reply& /*head*/) {}
  // False stops the transfer.
  virtual bool Write(std::string_view chunk) = 0;
};

// A transport failure: the text is libcurl's explanation. `code` is the
// libcurl result code; `cause` is the context's failure when the caller's
// context ended the transfer.
struct TransportFailure {
  int code = 0;
  std::string message;
  base::Error cause;

  std::string Text() const { return message; }
  base::Error Unwrap() const { return cause; }
};

// How a transport failure reads: one of the kinds of api_error.hpp
// ("cancelled", "timeout", "dns", "tls" or "network") and whether resending
// may help.
struct Classification {
  std::string_view kind;
  bool retryable = false;
};
Classification Classify(const base::Error& failure);

// The outcome of one exchange. `error` is empty on success. With a failure,
// `reply.status_code` is 0 when no reply arrived, else the failure came
// while reading the body (or the sink stopped it).
struct Transfer {
  Reply reply;
  base::Error error;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  const ClientOptions& Options() const { return options_; }
  // A copy on the same connection pool with other options.
  Client WithOptions(ClientOptions options) const;

  // Sends the request once and streams the body into the sink. Returns
  // promptly when ctx is cancelled, with the cancellation in the failure.
  Transfer Send(const base::Context& ctx, const Request& request,
                BodySink& sink) const;

  struct Pool;

 private:
  Client(std::shared_ptr<Pool> pool, ClientOptions options)
      : pool_(std::move(pool)), options_(std::move(options)) {}

  std::shared_ptr<Pool> pool_;
  ClientOptions options_;
};

// A client with the standard options whose whole exchange is limited to
// `timeout`.
Client DefaultClient(base::Duration timeout);

}  // namespace velquist::vshttp
