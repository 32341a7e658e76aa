#include "testing/fake_server.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>

namespace testsupport {
namespace {

X509_STORE* StoreTrusting(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  X509_STORE_add_cert(store, cert);
  X509_free(cert);
  BIO_free(bio);
  return store;
}

TEST(FakeServerTest, ServesRecordsAndRunsSequencesOverHttp) {
  FakeServer server;
  server.Get("/items", Sequence({Respond(503, "busy"), Respond(200, "[1]")}));
  server.Post("/form", Respond(201, "ok", "text/plain"));
  server.Start();
  ASSERT_GT(server.Port(), 0);
  EXPECT_EQ(server.BaseUrl(),
            "http://127.0.0.1:" + std::to_string(server.Port()));

  httplib::Client client(server.BaseUrl());
  EXPECT_EQ(client.Get("/items?page=2")->status, 503);
  EXPECT_EQ(client.Get("/items")->status, 200);
  EXPECT_EQ(client.Get("/items")->body, "[1]");
  auto posted =
      client.Post("/form", "a=1", "application/x-www-form-urlencoded");
  EXPECT_EQ(posted->status, 201);

  ASSERT_EQ(server.RequestCount(), 4u);
  std::vector<RecordedRequest> requests = server.Requests();
  EXPECT_EQ(requests[0].path, "/items");
  EXPECT_EQ(requests[0].target, "/items?page=2");
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].body, "a=1");
  EXPECT_EQ(requests[3].Header("content-type"),
            "application/x-www-form-urlencoded");
  EXPECT_LE(requests[0].received_at, requests[1].received_at);
}

TEST(FakeServerTest, HttpsIsTrustedOnlyThroughTheGeneratedCertificate) {
  FakeServer server(Scheme::kHttps);
  server.Get("/", Respond(200, "secure"));
  server.Start();
  ASSERT_NE(server.CertificatePEM().find("BEGIN CERTIFICATE"),
            std::string::npos);

  httplib::SSLClient trusting("127.0.0.1", server.Port());
  trusting.set_ca_cert_store(StoreTrusting(server.CertificatePEM()));
  trusting.enable_server_certificate_verification(true);
  auto ok = trusting.Get("/");
  ASSERT_TRUE(ok) << httplib::to_string(ok.error());
  EXPECT_EQ(ok->body, "secure");

  FakeServer other(Scheme::kHttps);
  httplib::SSLClient untrusting("127.0.0.1", server.Port());
  untrusting.set_ca_cert_store(StoreTrusting(other.CertificatePEM()));
  untrusting.enable_server_certificate_verification(true);
  EXPECT_FALSE(untrusting.Get("/"));
}

TEST(FakeServerTest, StopReleasesStalledHandlers) {
  FakeServer server;
  server.Get("/hang", NeverAnswer(server));
  server.Start();
  std::thread caller([&] {
    httplib::Client client(server.BaseUrl());
    client.Get("/hang");
  });
  while (server.RequestCount() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server.Stop();
  caller.join();
  server.Stop();
}

}  // namespace
}  // namespace testsupport
