// Test kit of the self-update: minisign keys and signatures made with
// OpenSSL (the same files `minisign -G` and `-S` write), release archives
// in the layout the update helper takes, and a loopback HTTPS release
// server that answers the release list of one repository and serves the
// releases' assets, optionally through chains of redirects.
//
// The server's web host is "localhost" and its content domain "localhost":
// assets are addressed on https://localhost:PORT, redirects may lead to
// https://objects.localhost:PORT (both resolve to the loopback address and
// the test certificate names both).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/updater/release_source.hpp"
#include "testing/fake_server.hpp"

namespace kestrune::platform::updater::testkit {

inline constexpr char kRepository[] = "Dornvalesco/Kestrune-launcher";

// An Ed25519 key pair with a random minisign key id.
class TestKey {
 public:
  TestKey();
  // The public key's base64 line, as KESTRUNE_UPDATE_PUBLIC_KEY_* holds it.
  std::string PublicKeyLine() const;
  // The "<path>.minisig" text for `content`: prehashed ("ED") or the older
  // form ("Ed").
  std::string Sign(std::string_view content, bool prehashed = true,
                   std::string trusted_comment = "timestamp:0") const;
  const std::array<uint8_t, 8>& KeyId() const { return key_id_; }

 private:
  std::array<uint8_t, 8> key_id_{};
  std::array<uint8_t, 32> public_{};
  std::shared_ptr<void> pkey_;  // EVP_PKEY
};

// A gzip-compressed tar of one top folder `top` holding `kestrune` (mode
// 0755) with `launcher`, the install marker, and the other files given as
// (relative path, content).
std::string ReleaseArchive(
    const std::string& top, const std::string& launcher,
    const std::vector<std::pair<std::string, std::string>>& files = {});

std::string Sha256Hex(std::string_view data);

// Where a redirect chain ends up for the last hop.
enum class FinalHop { kContentHost, kPlainHttp, kForeignHost };

struct FakeAsset {
  std::string name = {};
  std::string body = {};
  // The listed address; empty: the server's own address for the asset.
  std::string url = {};
  // The listed size; -1: the body's.
  int64_t size = -1;
  // Redirects before the body is served (each to the content host).
  int redirects = 0;
  FinalHop final_hop = FinalHop::kContentHost;
  // The status the body is served with.
  int status = 200;
};

struct FakeRelease {
  std::string tag = {};
  bool draft = false;
  bool prerelease = false;
  std::string body = {};
  // Empty: the release's page on the web host.
  std::string html_url = {};
  std::vector<FakeAsset> assets = {};
};

// A release with the Linux archive of `version` (the tag without "v"), its
// SHA256SUMS and its signature by `key`.
FakeRelease SignedRelease(const std::string& tag, const std::string& archive,
                          const TestKey& key, bool prerelease = false);

class ReleaseServer {
 public:
  ReleaseServer();
  ~ReleaseServer();

  // Thread-safe; takes effect for the next request.
  void SetReleases(std::vector<FakeRelease> releases);
  // Answers the release list with this status and body instead.
  void SetListReply(int status, std::string body);

  // "https://localhost:PORT".
  std::string ApiUrl() const;
  std::string WebOrigin() const { return ApiUrl(); }
  std::string AssetUrl(const std::string& tag, const std::string& name) const;
  ReleaseHosts Hosts() const { return {"localhost", "localhost"}; }
  // A source configuration for this server with a fixed installation mode.
  SourceConfig Config(std::string mode = "installed") const;
  velquist::vshttp::Client Client() const;
  const std::string& CertificatePEM() const { return server_.CertificatePEM(); }
  testsupport::FakeServer& Server() { return server_; }

 private:
  struct State;
  void Serve(const httplib::Request& req, httplib::Response& res);

  std::shared_ptr<State> state_;
  testsupport::FakeServer server_;
};

}  // namespace kestrune::platform::updater::testkit
