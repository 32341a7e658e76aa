/*
 * Makes signed releases and serves them over HTTPS on the loopback interface. A TestKey signs in
 * minisign's format, SignedRelease puts archive, checksum manifest and signature together, and
 * ReleaseServer answers the release list, the downloads and their redirects from whatever releases
 * were set last. The releases and the canned list reply are shared between the test and the
 * request handler, so both sides take the same mutex. A failing crypto or archive step ends the
 * process, since no test result would mean anything after it.
 */
#include "internal/platform/updater/updater_testing.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>

#include "base/json.hpp"
#include "internal/platform/filesystem/filesystem_testing.hpp"
#include "internal/platform/updater/installation_mode.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::updater::testkit {

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "updater testkit: %s\n", what);
  std::abort();
}

std::string Base64(std::string_view bytes) {
  // EVP_EncodeBlock also writes a terminating zero, hence the extra byte. 42 input bytes need 4 *
  // 14 + 1 = 57; the call returns 56, and the resize drops the zero.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Ed25519Sign(EVP_PKEY* key, std::string_view message) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  // Tells EVP_DigestSign how much room there is on the way in and receives the signature's length
  // on the way out.
  size_t size = sig.size();
  if (md == nullptr ||
      EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    Die("sign");
  }
  EVP_MD_CTX_free(md);
  return sig;
}

std::string Blake2b512(std::string_view data) {
  std::string out(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(),
                 reinterpret_cast<unsigned char*>(out.data()), &size,
                 EVP_blake2b512(), nullptr) != 1) {
    Die("blake2b");
  }
  return out;
}

std::string Bytes(const auto& array) {
  return std::string(reinterpret_cast<const char*>(array.data()), array.size());
}

}  // namespace

TestKey::TestKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) Die("keygen");
  // Held as a void pointer, so the deleter has to cast back to the OpenSSL type before freeing.
  pkey_ = std::shared_ptr<void>(
      key, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
  size_t size = public_.size();
  // The key id is random and not derived from the key; it only has to be the same in the public
  // key line and in the signatures.
  if (EVP_PKEY_get_raw_public_key(key, public_.data(), &size) != 1 ||
      RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size())) != 1) {
    Die("key");
  }
}

// Encodes the 42 bytes that ParsePublicKey takes apart: "Ed", the key id and the raw key. That is
// a multiple of three, so the line has 56 characters and no padding.
std::string TestKey::PublicKeyLine() const {
  return Base64("Ed" + Bytes(key_id_) + Bytes(public_));
}

// Returns the whole text of a signature file, four lines with a final newline. `content` is hashed
// first only in the "ED" form.
std::string TestKey::Sign(std::string_view content, bool prehashed,
                          std::string trusted_comment) const {
  auto* key = static_cast<EVP_PKEY*>(pkey_.get());
  const std::string signature =
      Ed25519Sign(key, prehashed ? Blake2b512(content) : std::string(content));
  // Signs the raw signature bytes joined with the comment, before any base64, which is the same
  // message Verify rebuilds.
  const std::string global = Ed25519Sign(key, signature + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" +
         Base64((prehashed ? "ED" : "Ed") + Bytes(key_id_) + signature) +
         "\ntrusted comment: " + trusted_comment + "\n" + Base64(global) + "\n";
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         digest);
  std::string out;
  // Two digits per byte keep leading zeros: 0x0a becomes "0a", and the result is 64 characters
  // long.
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

// Puts everything below one top folder: the folder entry (tar type '5'), the empty install marker,
// the extra files, and last the launcher with its executable bits set. The gzip writer works on a
// path, so the archive goes through a temporary folder and is read back as bytes.
std::string ReleaseArchive(
    const std::string& top, const std::string& launcher,
    const std::vector<std::pair<std::string, std::string>>& files) {
  namespace fstest = filesystem::testkit;
  std::vector<fstest::TarEntry> entries = {
      {.name = top + "/", .type = '5', .mode = 0755},
      {.name = top + "/" + kInstallMarker, .data = ""},
  };
  for (const auto& [path, content] : files) {
    entries.push_back({.name = top + "/" + path, .data = content});
  }
  entries.push_back(
      {.name = top + "/kestrune", .data = launcher, .mode = 0755});
  testsupport::TempDir dir("kestrune-release");
  const std::string path = (dir / "release.tar.gz").string();
  if (!fstest::WriteGzip(path, fstest::Tar(entries))) Die("gzip");
  return testsupport::ReadFile(path);
}

FakeRelease SignedRelease(const std::string& tag, const std::string& archive,
                          const TestKey& key, bool prerelease) {
  const std::string version = CanonicalVersion(tag).substr(1);
  // Dereferenced without a test, so the version must be one that has an asset name for linux on
  // amd64.
  const std::string name = *AssetNameForPlatform(version, "linux", "amd64", "");
  // Tests reach the assets by position, with the signature last so that pop_back removes it; keep
  // this order. Manifest and signature are computed from the archive given here, so changing the
  // archive's body afterwards makes both of them wrong.
  return FakeRelease{
      .tag = tag,
      .prerelease = prerelease,
      .body = "## " + tag + "\n\nTest release.\n",
      .assets =
          {
              {.name = name, .body = archive},
              {.name = kChecksumManifest,
               .body = Sha256Hex(archive) + "  " + name + "\n"},
              {.name = name + ".minisig", .body = key.Sign(archive)},
          },
  };
}

// `list_reply` replaces the answer to the list request only; downloads are still served from
// `releases`.
struct ReleaseServer::State {
  std::mutex mu;
  std::vector<FakeRelease> releases;
  std::optional<std::pair<int, std::string>> list_reply;
};

ReleaseServer::ReleaseServer()
    : state_(std::make_shared<State>()), server_(testsupport::Scheme::kHttps) {
  // One handler takes every GET path and Serve tells them apart. It captures `this`, so the object
  // must stay where it is while the server runs.
  server_.Get(".*", [this](const httplib::Request& req,
                           httplib::Response& res) { Serve(req, res); });
  server_.Start();
}

// Stops the server before the members go, because a request still running would use them through
// the captured pointer.
ReleaseServer::~ReleaseServer() { server_.Stop(); }

void ReleaseServer::SetReleases(std::vector<FakeRelease> releases) {
  std::scoped_lock lock(state_->mu);
  state_->releases = std::move(releases);
}

// Stays in force for later list requests and wins over the releases. The body is sent as it is, so
// it may also be broken JSON.
void ReleaseServer::SetListReply(int status, std::string body) {
  std::scoped_lock lock(state_->mu);
  state_->list_reply.emplace(status, std::move(body));
}

std::string ReleaseServer::ApiUrl() const {
  return "https://localhost:" + std::to_string(server_.Port());
}

// Builds the path that Serve recognises as a download and splits into tag and name.
std::string ReleaseServer::AssetUrl(const std::string& tag,
                                    const std::string& name) const {
  return fmt::format("{}/{}/releases/download/{}/{}", WebOrigin(), kRepository,
                     tag, name);
}

SourceConfig ReleaseServer::Config(std::string mode) const {
  return SourceConfig{
      .endpoint = ReleaseListUrl(ApiUrl(), kRepository),
      .repository = kRepository,
      .hosts = Hosts(),
      .installation_mode = [mode] { return mode; },
  };
}

velquist::vshttp::Client ReleaseServer::Client() const {
  return NewHttpClient(Hosts(), CertificatePEM());
}

void ReleaseServer::Serve(const httplib::Request& req, httplib::Response& res) {
  // Held for the whole reply, so one answer never mixes two sets of releases and the references
  // into the list stay valid.
  std::scoped_lock lock(state_->mu);
  const std::string port = std::to_string(server_.Port());
  if (req.path == fmt::format("/repos/{}/releases", kRepository)) {
    if (state_->list_reply) {
      res.status = state_->list_reply->first;
      res.set_content(state_->list_reply->second, "application/json");
      return;
    }
    base::json::Json list = base::json::Json::array();
    for (const FakeRelease& r : state_->releases) {
      base::json::Json assets = base::json::Json::array();
      for (const FakeAsset& a : r.assets) {
        // An empty url and a negative size mean "not set" and fall back to the server's own
        // address and the body's real length. Setting them lets a test announce a foreign address
        // or a wrong size.
        assets.push_back(
            {{"name", a.name},
             {"browser_download_url",
              a.url.empty() ? AssetUrl(r.tag, a.name) : a.url},
             {"size",
              a.size >= 0 ? a.size : static_cast<int64_t>(a.body.size())}});
      }
      list.push_back(
          {{"tag_name", r.tag},
           {"html_url", r.html_url.empty()
                            ? fmt::format("{}/{}/releases/tag/{}", WebOrigin(),
                                          kRepository, r.tag)
                            : r.html_url},
           {"body", r.body},
           {"draft", r.draft},
           {"prerelease", r.prerelease},
           {"assets", assets}});
    }
    res.set_content(base::json::Dump(list), "application/json");
    return;
  }
  // "/<repo>/releases/download/<tag>/<name>" or "/hop/<n>/<tag>/<name>".
  std::string tag;
  std::string name;
  // -1 marks a first request, where the asset's own redirect count applies; a hop carries its
  // remaining count in the path.
  int hops_left = -1;
  const std::string download =
      fmt::format("/{}/releases/download/", kRepository);
  std::string_view rest = req.path;
  if (rest.starts_with(download)) {
    rest.remove_prefix(download.size());
  } else if (rest.starts_with("/hop/")) {
    rest.remove_prefix(5);
    const size_t slash = rest.find('/');
    // "/hop/2/v1.1.0/a.tar.gz" gives 2 here and leaves "v1.1.0/a.tar.gz", the same form a direct
    // download has after its prefix is cut.
    hops_left = std::atoi(std::string(rest.substr(0, slash)).c_str());
    rest.remove_prefix(slash == std::string_view::npos ? rest.size()
                                                       : slash + 1);
  } else {
    res.status = 404;
    return;
  }
  const size_t slash = rest.find('/');
  tag = std::string(rest.substr(0, slash));
  name = slash == std::string_view::npos ? ""
                                         : std::string(rest.substr(slash + 1));
  for (const FakeRelease& r : state_->releases) {
    if (r.tag != tag) continue;
    for (const FakeAsset& a : r.assets) {
      if (a.name != name) continue;
      // With `redirects` at 2, the first request gets next = 1 and is sent to /hop/1, that one
      // gets 0 and is sent to /hop/0, and there next is -1 and the body is served. With 0 the
      // first request is served directly.
      const int next = hops_left < 0 ? a.redirects - 1 : hops_left - 1;
      if (next >= 0) {
        std::string origin = "https://objects.localhost:" + port;
        // Only the redirect to the last hop changes scheme or host. Earlier ones stay on https and
        // objects.localhost, so a client has to check each target and not just the first.
        if (next == 0 && a.final_hop == FinalHop::kPlainHttp) {
          origin = "http://objects.localhost:" + port;
        } else if (next == 0 && a.final_hop == FinalHop::kForeignHost) {
          origin = "https://127.0.0.1:" + port;
        }
        res.status = 302;
        res.set_header("Location",
                       fmt::format("{}/hop/{}/{}/{}", origin, next, tag, name));
        return;
      }
      res.status = a.status;
      res.set_content(a.body, "application/octet-stream");
      return;
    }
  }
  // Reached when no release has the tag or the release has no asset of that name.
  res.status = 404;
}

}  // namespace kestrune::platform::updater::testkit
