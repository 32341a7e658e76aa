// Boost 1.74's Asio needs <utility> ahead of it under C++23.
#include "cmd/kestrune-testhost/ws_host.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "internal/transport/webassets/webassets.hpp"
#include "internal/transport/bridge/call_runner.hpp"

namespace kestrune::testhost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = base::json::Json;

// Compares in a time that does not depend on where the first difference lies. CRYPTO_memcmp reads
// the same number of bytes from both sides, so lengths must be checked first; an empty token
// matches nothing, not even another empty one.
bool TokensEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Turns 32 random bytes into 64 hex digits. Hex needs no escaping in a URL, which lets PageUrl
// insert the token as it is and QueryValue return it undecoded.
base::Result<std::string> NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    return base::Fail(base::Error("no random source for the session token"));
  }
  std::string hex;
  // Two digits per byte, with a leading zero where needed: 10 becomes "0a".
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

namespace {

// Returns the first value given for `key`, without percent-decoding. For "/ws?a=1&token=ab" and
// "token" it passes over "a=1" and returns "ab". A missing key and an empty value both give "",
// which TokensEqual refuses.
std::string QueryValue(std::string_view target, std::string_view key) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The '=' must follow the key directly, so "tokens=x" does not count as "token". The length
    // check comes first to keep the index inside the pair.
    if (pair.size() > key.size() && pair.starts_with(key) &&
        pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string_view PathOf(std::string_view target) {
  // Without a '?' or '#' the search gives npos, and substr then returns the whole target.
  return target.substr(0, target.find_first_of("?#"));
}

}  // namespace

// What the connections share. The dispatcher and the event adapter are held by reference and must
// outlive the host. Member order matters: `acceptor` is built from `io` and `calls` from
// `dispatcher`, so those have to be declared earlier.
struct WsHost::Impl {
  const bridge::Dispatcher& dispatcher;
  bridge::EventAdapter& events;
  std::string token;
  WsHost::CallObserver observer;
  // Atomic because SetExtraAssets stores it from the caller's thread when the I/O thread is
  // already serving requests.
  std::atomic<bridge::AssetHandler*> extra{nullptr};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  bridge::CallRunner calls{dispatcher};
  std::thread thread;
  // Set in Start before the I/O thread exists and not changed afterwards, so reading it takes no
  // lock.
  uint16_t port = 0;

  Impl(const bridge::Dispatcher& d, bridge::EventAdapter& e, std::string t,
       WsHost::CallObserver o)
      : dispatcher(d), events(e), token(std::move(t)), observer(std::move(o)) {}

  std::string Origin() const {
    return fmt::format("http://127.0.0.1:{}", port);
  }

  void Accept();
};

namespace {

class Socket;

// One WebSocket connection: reads calls, writes replies and events. All of
// its state is touched on the I/O thread only.
class Socket : public std::enable_shared_from_this<Socket>,
               public bridge::EventSink {
 public:
  Socket(WsHost::Impl& host, tcp::socket socket)
      : host_(host), ws_(std::move(socket)) {}

  void Open(http::request<http::string_body> request) {
    ws_.async_accept(request,
                     [self = shared_from_this()](beast::error_code ec) {
                       if (ec) return;
                       // An event emitted right after Attach is posted and has to wait until this
                       // handler returns, while the hello is queued directly. The hello is
                       // therefore the first frame the page gets.
                       self->host_.events.Attach(self);
                       self->Send(self->Hello());
                       self->Read();
                     });
  }

  // The name goes through Dump to be quoted and escaped; the payload is inserted unchanged. Event
  // "news" with payload [1] becomes {"type":"event","name":"news","data":[1]}.
  void Emit(std::string_view event, std::string payload_json) override {
    // Built as text: the payload is JSON already.
    std::string frame = fmt::format(
        R"({{"type":"event","name":{},"data":{}}})",
        base::json::Dump(base::json::Json(std::string(event))), payload_json);
    Post(std::move(frame));
  }

 private:
  std::string Hello() const {
    Json controllers = Json::array();
    for (const auto& bound : host_.dispatcher.Controllers()) {
      controllers.push_back(
          {{"name", bound.controller}, {"methods", bound.methods}});
    }
    return base::json::Dump(
        Json{{"type", "hello"}, {"controllers", std::move(controllers)}});
  }

  // Keeps one read pending, whose handler holds the reference that keeps the socket alive between
  // messages. A failed or closed connection detaches from the events and starts no further read,
  // letting that reference go.
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec,
                                                        std::size_t) {
      if (ec) {
        self->host_.events.Detach(self.get());
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // async_read appends to the buffer, so without this the next message would arrive glued to
      // this one.
      self->buffer_.consume(self->buffer_.size());
      self->HandleCall(text);
      self->Read();
    });
  }

  // Answers each message with one reply frame carrying its id. The id is read before the call is
  // parsed, so that a malformed call can still be matched to its error; it stays 0 when the
  // message is not an object.
  void HandleCall(const std::string& text) {
    base::Result<Json> message = base::json::Parse(text);
    int64_t id = 0;
    if (message && message->is_object()) {
      (void)base::json::Read(*message, "id", id);
    }
    base::Result<bridge::Call> call =
        message ? bridge::ParseCall(*message) : base::Fail(message.error());
    // A weak reference, so a long call does not keep a closed connection alive; its reply is then
    // dropped. The reply goes through Post because it may come from another thread than the I/O
    // thread.
    auto reply = [weak = weak_from_this(), id](bridge::Reply answer) {
      if (auto self = weak.lock()) self->Post(ReplyFrame(id, answer));
    };
    if (!call) {
      reply(bridge::Reply{false, bridge::ErrorText(call.error())});
      return;
    }
    // Runs on the I/O thread before the call is submitted, so calls are observed in arrival order
    // and before their replies. Messages that failed to parse are not observed.
    if (host_.observer) host_.observer(*call);
    // `reply` is passed as a copy, leaving this one usable when the runner refuses the call.
    if (!host_.calls.Submit(std::move(*call), reply)) {
      reply(bridge::Reply{false, "the test host is shutting down"});
    }
  }

  // A successful body is JSON already and is inserted as it is: id 7 with body [1] gives
  // "result":[1]. An error body is plain text, so Dump has to quote and escape it.
  static std::string ReplyFrame(int64_t id, const bridge::Reply& answer) {
    if (answer.ok) {
      return fmt::format(R"({{"type":"reply","id":{},"ok":true,"result":{}}})",
                         id, answer.body);
    }
    return base::json::Dump(Json{
        {"type", "reply"}, {"id", id}, {"ok", false}, {"error", answer.body}});
  }

  // From any thread: frames leave in the order they were posted.
  void Post(std::string frame) {
    // Moves the work to the I/O thread, since `outbox_` has no lock. The captured reference keeps
    // the socket alive until the frame is queued.
    asio::post(ws_.get_executor(),
               [self = shared_from_this(), frame = std::move(frame)]() mutable {
                 self->Send(std::move(frame));
               });
  }

  // I/O thread only. A size of 1 after the push means no write was running, so one is started;
  // otherwise the running write's handler carries on. With A, B and C sent in a row, A starts
  // writing and B and C wait, as the stream allows one write at a time.
  void Send(std::string frame) {
    outbox_.push_back(std::move(frame));
    if (outbox_.size() == 1) WriteNext();
  }

  void WriteNext() {
    ws_.text(true);
    // The buffer points into the front string, which therefore stays queued until the write ends.
    // Adding to the back of a deque does not move it.
    ws_.async_write(
        asio::buffer(outbox_.front()),
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return;
          self->outbox_.pop_front();
          if (!self->outbox_.empty()) self->WriteNext();
        });
  }

  WsHost::Impl& host_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
};

// One HTTP connection: serves the embedded files, or hands a checked
// upgrade request to a Socket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WsHost::Impl& host, tcp::socket socket)
      : host_(host), stream_(std::move(socket)) {}

  void Read() {
    // Starts from an empty request so no fields of the previous one remain. `buffer_` is kept, as
    // it may already hold the start of the next request.
    request_ = {};
    http::async_read(
        stream_, buffer_, request_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (!ec) self->Handle();
        });
  }

 private:
  void Handle() {
    if (websocket::is_upgrade(request_)) {
      if (!UpgradeAllowed()) {
        Respond(http::status::forbidden, "text/plain", "forbidden");
        return;
      }
      // The TCP socket moves over to the new Socket. This session starts no further operation, so
      // it ends with the current handler.
      std::make_shared<Socket>(host_, stream_.release_socket())
          ->Open(std::move(request_));
      return;
    }
    if (request_.method() != http::verb::get &&
        request_.method() != http::verb::head) {
      Respond(http::status::method_not_allowed, "text/plain", "GET only");
      return;
    }
    std::string_view target(request_.target().data(), request_.target().size());
    // Embedded files come first; the extra handler is asked only for targets not found among them.
    std::optional<webassets::Asset> asset = webassets::Find(target);
    if (!asset) {
      RespondExtra(target);
      return;
    }
    Respond(http::status::ok, asset->content_type,
            std::string(asset->data.begin(), asset->data.end()));
  }

  // Files read on this socket's thread: the host serves one test page.
  void RespondExtra(std::string_view target) {
    // Null until SetExtraAssets has run; requests in that time get a 404.
    bridge::AssetHandler* extra = host_.extra.load();
    std::optional<bridge::AssetResponse> served =
        extra != nullptr ? extra->Serve(target) : std::nullopt;
    if (!served) {
      Respond(http::status::not_found, "text/plain", "not found");
      return;
    }
    Respond(static_cast<http::status>(served->status), served->content_type,
            std::move(served->body), served->cache_control);
  }

  // Requires the path /ws, this host's own origin and the session token together. Browsers set
  // Origin themselves, so script on another site's page cannot claim this one; a request without
  // the header is refused too.
  bool UpgradeAllowed() const {
    std::string_view target(request_.target().data(), request_.target().size());
    auto origin = request_.find(http::field::origin);
    const bool origin_ok =
        origin != request_.end() &&
        std::string_view(origin->value().data(), origin->value().size()) ==
            host_.Origin();
    // Both checks are evaluated before the decision, so the warning shows which of them failed.
    // The token itself is not logged.
    const bool token_ok = TokensEqual(QueryValue(target, "token"), host_.token);
    if (PathOf(target) != "/ws" || !origin_ok || !token_ok) {
      base::log::Warn("testhost: refused a WebSocket connection",
                      {{"origin_ok", origin_ok}, {"token_ok", token_ok}});
      return false;
    }
    return true;
  }

  void Respond(http::status status, std::string_view type, std::string body,
               std::string_view cache_control = "no-cache") {
    // Shared with the completion handler because async_write refers to the message until it is
    // done.
    auto response = std::make_shared<http::response<http::string_body>>(
        status, request_.version());
    response->set(http::field::content_type, std::string(type));
    response->set(http::field::cache_control, std::string(cache_control));
    // Names this host's WebSocket address with its actual port, which is not known before Start
    // has bound it.
    response->set("Content-Security-Policy",
                  webassets::ContentSecurityPolicy(
                      fmt::format("ws://127.0.0.1:{}", host_.port)));
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(request_.keep_alive() &&
                         status != http::status::forbidden);
    if (request_.method() != http::verb::head)
      response->body() = std::move(body);
    // Derives the Content-Length from the body, so it has to come after the body is set.
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](
                          beast::error_code ec, std::size_t) {
                        if (ec) return;
                        // Reading on happens after the response is out, so one connection handles
                        // its requests in turn. Otherwise the sending side is shut down, and the
                        // last reference to the session goes with this handler.
                        if (response->keep_alive()) {
                          self->Read();
                        } else {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(
                              tcp::socket::shutdown_send, ignored);
                        }
                      });
  }

  WsHost::Impl& host_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

}  // namespace

// Takes one connection and then queues the next accept. The handler holds a plain `this`, so Impl
// must stay alive until the I/O thread has been joined.
void WsHost::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;  // closed by Stop
    // Replies are small writes answered by the next request: without this,
    // Nagle's algorithm waits for the peer's delayed acknowledgement.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<HttpSession>(*this, std::move(socket))->Read();
    Accept();
  });
}

base::Result<std::unique_ptr<WsHost>> WsHost::Start(
    const bridge::Dispatcher& dispatcher, bridge::EventAdapter& events,
    std::string token, CallObserver observer) {
  auto impl = std::make_unique<Impl>(dispatcher, events, std::move(token),
                                     std::move(observer));
  try {
    // Port 0 lets the system pick a free one, which is read back after binding. The loopback
    // address keeps the listener unreachable from other machines.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl->acceptor.open(endpoint.protocol());
    impl->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl->acceptor.bind(endpoint);
    impl->acceptor.listen();
    impl->port = impl->acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    return base::Fail(
        base::Error(fmt::format("listen on 127.0.0.1: {}", e.what())));
  }
  // Must come before the thread starts: run() returns at once when the context has no work.
  impl->Accept();
  // Stays valid when `impl` is moved into the WsHost, since that moves the pointer and not the
  // object.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<WsHost>(new WsHost(std::move(impl)));
}

WsHost::WsHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stores a pointer without taking ownership, so the handler must outlive the requests served
// through it.
void WsHost::SetExtraAssets(bridge::AssetHandler* extra) {
  impl_->extra.store(extra);
}

uint16_t WsHost::Port() const { return impl_->port; }

std::string WsHost::PageUrl() const {
  return fmt::format("{}/?token={}", impl_->Origin(), impl_->token);
}

// Runs once: after the join the thread is no longer joinable, so the destructor's call following
// an explicit one returns at once. Must not be called on the I/O thread, which would be joining
// itself.
void WsHost::Stop() {
  if (!impl_->thread.joinable()) return;
  // Comes first, while the I/O thread is still running, so replies of calls that are finishing can
  // still be posted to it.
  impl_->calls.Close();
  // The adapter must not keep a socket alive past its I/O context.
  impl_->events.Attach(nullptr);
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // Makes run() return without waiting for open connections, whose pending reads could otherwise
  // hold up the join indefinitely.
  impl_->io.stop();
  impl_->thread.join();
}

WsHost::~WsHost() { Stop(); }

}  // namespace kestrune::testhost
