// A loopback HTTPS file server for download tests: one body served under
// routes that honour, ignore or botch range requests, cut the connection,
// redirect, or hold a transfer open until released, with a count of the
// transfers open at once.
//
//   /file         honours "Range: bytes=N-" (206), 416 from the end on
//   /cut          the first answer stops after `cut_at` bytes; later ones as /file
//   /ignore       always the whole body with 200
//   /wrong-range  a range request gets 206 from byte 0
//   /no-length    the whole body, chunked, without a stated length
//   /empty        200 with an empty body
//   /held/<name>  as /file, but a whole-body answer holds after `held_first`
//                 bytes until Release()
//   /to-http      a redirect to the plain-HTTP address of /file
//   /to-file      a redirect to /file
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "testing/fake_server.hpp"
#include "velquist/vshttp/client.hpp"

namespace kestrune::platform::downloader::testkit {

// Bytes that do not repeat at short distances, so a wrong offset shows.
inline std::string Pattern(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

class FileServer {
 public:
  explicit FileServer(std::string body, size_t cut_at = 0,
                      size_t held_first = 64 * 1024)
      : body_(std::make_shared<std::string>(std::move(body))),
        cut_at_(cut_at),
        held_first_(held_first),
        server_(testsupport::Scheme::kHttps) {
    // The handlers read "Range" themselves: the library would apply it to
    // every answer, the deliberately wrong ones included.
    server_.Native().set_pre_routing_handler(
        [](const httplib::Request& req, httplib::Response&) {
          const_cast<httplib::Request&>(req).ranges.clear();
          return httplib::Server::HandlerResponse::Unhandled;
        });
    server_.Get("/file", [this](const auto& req, auto& res) { Serve(req, res, true); });
    server_.Get("/cut", [this](const auto& req, auto& res) {
      if (!cut_done_.exchange(true)) {
        Provide(res, 200, 0, body_->size(), cut_at_);
        return;
      }
      Serve(req, res, true);
    });
    server_.Get("/ignore", [this](const auto& req, auto& res) { Serve(req, res, false); });
    server_.Get("/wrong-range", [this](const auto& req, auto& res) {
      if (RangeOf(req) > 0) {
        res.set_header("Content-Range", "bytes 0-" + std::to_string(body_->size() - 1) +
                                            "/" + std::to_string(body_->size()));
        Provide(res, 206, 0, body_->size(), body_->size());
        return;
      }
      Serve(req, res, true);
    });
    server_.Get("/no-length", [this](const auto&, auto& res) {
      auto body = body_;
      res.set_chunked_content_provider(
          "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            const size_t n = std::min<size_t>(16 * 1024, body->size() - offset);
            return sink.write(body->data() + offset, n);
          });
    });
    server_.Get("/empty", testsupport::Respond(200, "", "application/octet-stream"));
    server_.Get("/held/.*", [this](const auto& req, auto& res) {
      const int64_t from = RangeOf(req);
      if (from > 0) {
        Serve(req, res, true);
        return;
      }
      Provide(res, 200, 0, body_->size(), body_->size(), held_first_);
    });
    server_.Get("/to-http", [this](const auto&, auto& res) {
      res.status = 302;
      res.set_header("Location",
                     "http://127.0.0.1:" + std::to_string(server_.Port()) + "/file");
    });
    server_.Get("/to-file", [](const auto&, auto& res) {
      res.status = 302;
      res.set_header("Location", "/file");
    });
    server_.Start();
  }
  ~FileServer() {
    Release();
    server_.Stop();
  }

  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  velquist::vshttp::ClientOptions TrustingOptions(
      velquist::vshttp::ClientOptions options) const {
    options.extra_ca_pem = server_.CertificatePEM();
    return options;
  }
  testsupport::FakeServer& Server() { return server_; }
  const std::string& Body() const { return *body_; }

  // Lets every held transfer finish.
  void Release() {
    {
      std::scoped_lock lock(state_->mu);
      state_->released = true;
    }
    state_->cv.notify_all();
  }
  int Open() const { return state_->open.load(); }
  int MostOpen() const { return state_->most_open.load(); }
  // Waits until `count` transfers are open at once.
  void AwaitOpen(int count) const {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, std::chrono::seconds(60),
                        [&] { return state_->open.load() >= count; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> open{0};
    std::atomic<int> most_open{0};
  };

  static int64_t RangeOf(const httplib::Request& req) {
    const std::string range = req.get_header_value("Range");
    if (!range.starts_with("bytes=")) return 0;
    return std::stoll(range.substr(6));
  }

  void Serve(const httplib::Request& req, httplib::Response& res, bool ranges) {
    const int64_t size = static_cast<int64_t>(body_->size());
    const int64_t from = ranges ? RangeOf(req) : 0;
    if (from >= size && from > 0) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    if (from > 0) {
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(size - 1) + "/" +
                                          std::to_string(size));
      Provide(res, 206, static_cast<size_t>(from), body_->size(), body_->size());
      return;
    }
    Provide(res, 200, 0, body_->size(), body_->size(), SIZE_MAX,
            /*counted=*/req.method != "HEAD");
  }

  // Sends body[from, end) with its length stated, stopping (a cut) after
  // `stop_at` bytes of the body and holding after `hold_at` until released.
  // A HEAD request is not counted as a transfer.
  void Provide(httplib::Response& res, int status, size_t from, size_t end,
               size_t stop_at, size_t hold_at = SIZE_MAX, bool counted = true) {
    res.status = status;
    auto body = body_;
    auto state = state_;
    auto closed = std::make_shared<std::atomic<bool>>(!counted);
    if (counted) {
      const int now_open = ++state->open;
      int most = state->most_open.load();
      while (now_open > most &&
             !state->most_open.compare_exchange_weak(most, now_open)) {
      }
      state->cv.notify_all();
    }
    // Closed just before the last bytes go out, so that the client, which
    // counts a transfer as running until it has them, never sees more open.
    auto close = [state, closed] {
      if (closed->exchange(true)) return;
      --state->open;
      state->cv.notify_all();
    };
    res.set_content_provider(
        end - from, "application/octet-stream",
        [body, state, from, end, stop_at, hold_at, close](
            size_t offset, size_t length, httplib::DataSink& sink) {
          const size_t at = from + offset;
          if (at >= stop_at) return false;
          if (at >= hold_at) {
            std::unique_lock lock(state->mu);
            state->cv.wait_for(lock, std::chrono::seconds(60),
                               [&] { return state->released; });
          }
          size_t n = std::min<size_t>({length, 16 * 1024, stop_at - at});
          if (at < hold_at) n = std::min(n, hold_at - at);
          if (at + n == end) close();
          return sink.write(body->data() + at, n);
        },
        [close](bool) { close(); });
  }

  std::shared_ptr<std::string> body_;
  size_t cut_at_;
  size_t held_first_;
  std::atomic<bool> cut_done_{false};
  std::shared_ptr<State> state_ = std::make_shared<State>();
  testsupport::FakeServer server_;
};

}  // namespace kestrune::platform::downloader::testkit
