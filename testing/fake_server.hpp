// Fake web services for tests: a cpp-httplib server on 127.0.0.1 with a
// port the kernel picks, over plain HTTP or over HTTPS with a certificate
// generated for the run. Every request that reaches a registered handler is
// recorded, so tests can check what a client sent and when.
//
//   testsupport::FakeServer server(testsupport::Scheme::kHttps);
//   server.Get("/catalog.json", testsupport::Respond(200, R"({})"));
//   server.Start();
//   client.SetBaseUrl(server.BaseUrl());     // "https://127.0.0.1:41234"
//   trust(server.CertificatePEM());
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/certificate.hpp"

namespace testsupport {

enum class Scheme { kHttp, kHttps };

using Handler = httplib::Server::Handler;
using Clock = std::chrono::steady_clock;

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent on the request line, query included
  httplib::Headers headers;
  std::string body;
  Clock::time_point received_at;
  // The client's port: equal ports mean one reused connection.
  int remote_port = 0;

  // The first value of the header (names compare without letter case), or
  // empty.
  std::string Header(std::string_view name) const;
};

class FakeServer {
 public:
  explicit FakeServer(Scheme scheme = Scheme::kHttp);
  ~FakeServer();  // stops
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Handlers are registered before Start; patterns are cpp-httplib's regular
  // expressions over the path.
  FakeServer& Get(const std::string& pattern, Handler handler);
  FakeServer& Post(const std::string& pattern, Handler handler);
  // The underlying server, for settings this class does not wrap.
  httplib::Server& Native() { return *server_; }

  // Binds 127.0.0.1 on a free port and serves until Stop.
  void Start();
  // Releases every handler waiting in HoldUntilStopped, then stops serving.
  // Safe to call twice.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a slash.
  std::string BaseUrl() const;
  // The PEM of the server's certificate (a trust anchor for clients); empty
  // for plain HTTP.
  const std::string& CertificatePEM() const { return certificate_.cert_pem; }

  size_t RequestCount() const;
  std::vector<RecordedRequest> Requests() const;

  // For handlers that stall: blocks until Stop begins or `limit` passes.
  void HoldUntilStopped(Clock::duration limit = std::chrono::seconds(60)) const;
  bool Stopping() const { return stopping_.load(); }

 private:
  Handler Recording(Handler handler);

  Scheme scheme_;
  SelfSignedCertificate certificate_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;
  mutable std::condition_variable stop_cv_;
  std::vector<RecordedRequest> requests_;
};

// A handler that answers with the status, body and content type.
Handler Respond(int status, std::string body,
                std::string content_type = "application/json",
                httplib::Headers headers = {});

// A handler that runs the handlers in turn, one per request; the last one
// answers every request after the list is used up.
Handler Sequence(std::vector<Handler> handlers);

// A handler whose body never ends: chunks of `chunk` bytes until the client
// goes away or the server stops.
Handler EndlessBody(const FakeServer& server, size_t chunk = 64 * 1024);

// A handler that sends its headers and `first` as the start of a chunked
// body, then stalls until the server stops or `hold` passes, and then ends
// the connection without finishing the body.
Handler StallingBody(const FakeServer& server, std::string first = "partial",
                     Clock::duration hold = std::chrono::seconds(60));

// A handler that never sends a status line or header: it waits until the
// server stops.
Handler NeverAnswer(const FakeServer& server);

}  // namespace testsupport
