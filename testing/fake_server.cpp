#include "testing/fake_server.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testsupport {

namespace {

constexpr const char* kHost = "127.0.0.1";

// Loads the generated certificate into the server's TLS context.
bool UseCertificate(SSL_CTX& ctx, const SelfSignedCertificate& certificate) {
  BIO* cert_bio =
      BIO_new_mem_buf(certificate.cert_pem.data(),
                      static_cast<int>(certificate.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(),
                                 static_cast<int>(certificate.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr && key != nullptr &&
            SSL_CTX_use_certificate(&ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(&ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  return ok;
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "testsupport: fake server: %s\n", what);
  std::abort();
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return {};
}

FakeServer::FakeServer(Scheme scheme) : scheme_(scheme) {
  if (scheme_ == Scheme::kHttps) {
    certificate_ = GenerateSelfSignedCertificate();
    server_ = std::make_unique<httplib::SSLServer>(
        [this](SSL_CTX& ctx) { return UseCertificate(ctx, certificate_); });
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) Die("invalid server");
}

FakeServer::~FakeServer() { Stop(); }

FakeServer& FakeServer::Get(const std::string& pattern, Handler handler) {
  server_->Get(pattern, Recording(std::move(handler)));
  return *this;
}

FakeServer& FakeServer::Post(const std::string& pattern, Handler handler) {
  server_->Post(pattern, Recording(std::move(handler)));
  return *this;
}

Handler FakeServer::Recording(Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req,
                                              httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    recorded.target = req.target;
    recorded.headers = req.headers;
    recorded.body = req.body;
    recorded.received_at = Clock::now();
    recorded.remote_port = req.remote_port;
    {
      std::scoped_lock lock(mu_);
      requests_.push_back(std::move(recorded));
    }
    handler(req, res);
  };
}

void FakeServer::Start() {
  port_ = server_->bind_to_any_port(kHost);
  if (port_ <= 0) Die("cannot bind 127.0.0.1");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FakeServer::Stop() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
}

std::string FakeServer::BaseUrl() const {
  const char* scheme = scheme_ == Scheme::kHttps ? "https" : "http";
  return std::string(scheme) + "://" + kHost + ":" + std::to_string(port_);
}

size_t FakeServer::RequestCount() const {
  std::scoped_lock lock(mu_);
  return requests_.size();
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::scoped_lock lock(mu_);
  return requests_;
}

void FakeServer::HoldUntilStopped(Clock::duration limit) const {
  std::unique_lock lock(mu_);
  stop_cv_.wait_for(lock, limit, [this] { return stopping_.load(); });
}

Handler Respond(int status, std::string body, std::string content_type,
                httplib::Headers headers) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    for (const auto& [key, value] : headers) res.set_header(key, value);
    res.set_content(body, content_type);
  };
}

Handler Sequence(std::vector<Handler> handlers) {
  if (handlers.empty()) Die("Sequence needs at least one handler");
  auto next = std::make_shared<std::atomic<size_t>>(0);
  return [handlers = std::move(handlers), next](const httplib::Request& req,
                                                httplib::Response& res) {
    size_t i = next->fetch_add(1);
    handlers[std::min(i, handlers.size() - 1)](req, res);
  };
}

Handler EndlessBody(const FakeServer& server, size_t chunk) {
  return [&server, chunk](const httplib::Request&, httplib::Response& res) {
    auto data = std::make_shared<std::string>(chunk, 'x');
    res.set_chunked_content_provider(
        "application/octet-stream",
        [&server, data](size_t, httplib::DataSink& sink) {
          if (server.Stopping()) return false;
          return sink.write(data->data(), data->size());
        });
  };
}

Handler StallingBody(const FakeServer& server, std::string first,
                     Clock::duration hold) {
  return
      [&server, first, hold](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [&server, first, hold](size_t offset, httplib::DataSink& sink) {
              if (offset == 0) return sink.write(first.data(), first.size());
              server.HoldUntilStopped(hold);
              return false;
            });
      };
}

Handler NeverAnswer(const FakeServer& server) {
  return [&server](const httplib::Request&, httplib::Response& res) {
    server.HoldUntilStopped();
    res.status = 503;
  };
}

}  // namespace testsupport
