// The launcher's release feed: the release list of its repository on the
// code-hosting service's REST API. Picks the best release of a channel,
// compares it with the running version, finds the Linux archive with its
// SHA-256 digest from the release's "SHA256SUMS" manifest and its detached
// signature, and checks that every address it hands on points into that
// repository on the code-hosting web host. Also the redirect policy of the
// self-update's HTTP client, which its downloads use as well.
//
// Nothing is cached: every check reads the list again. Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/updates/updates.hpp"
#include "velquist/vshttp/client.hpp"

namespace kestrune::platform::updater {

inline constexpr char kUserAgent[] = "Kestrune-Launcher-Updater";
inline constexpr char kChecksumManifest[] = "SHA256SUMS";
inline constexpr int64_t kMaxReleaseListBytes = 2 * 1024 * 1024;
inline constexpr int64_t kMaxManifestBytes = 1024 * 1024;

// Where releases may come from.
struct ReleaseHosts {
  // The code-hosting web host: release pages and asset addresses.
  std::string web_host = "github.com";
  // Downloads may be redirected to hosts under this domain.
  std::string content_domain = "githubusercontent.com";
};

// Refuses a redirect after 4 earlier requests ("too many update download
// redirects") and one that leaves https or goes anywhere but the web host
// or a host under the content domain ("update download redirected to an
// untrusted host").
base::Status CheckUpdateRedirect(const ReleaseHosts& hosts,
                                 std::string_view next_url, int requests);

// The self-update's client: 30 minutes per request, CheckUpdateRedirect on
// every redirect; `extra_ca_pem` is one more trust anchor (tests).
velquist::vshttp::Client NewHttpClient(const ReleaseHosts& hosts,
                                       std::string extra_ca_pem = {});

// "<api>/repos/<owner/name>/releases?per_page=100".
std::string ReleaseListUrl(std::string_view api_url,
                           std::string_view repository);

struct SourceConfig {
  std::string endpoint = {};    // ReleaseListUrl
  std::string repository = {};  // "owner/name"
  ReleaseHosts hosts = {};
  // The asset the running build takes: AssetNameForPlatform's inputs.
  std::string platform = "linux";
  std::string architecture = "amd64";
  std::string package_kind = {};
  // "installed" or "portable"; DetectInstallationMode when empty.
  std::function<std::string()> installation_mode = {};
};

class Source final : public updates::Source {
 public:
  Source(velquist::vshttp::Client client, SourceConfig config);

  // Plain errors with the texts the self-update service logs; see the
  // helpers below for the selection and the address checks.
  base::Result<updates::Update> Check(const base::Context& ctx,
                                      std::string_view current_version,
                                      std::string_view channel) override;

 private:
  struct Release;
  base::Result<std::vector<Release>> Releases(const base::Context& ctx) const;
  base::Result<std::string> Checksum(const base::Context& ctx,
                                     const std::string& manifest_url,
                                     const std::string& name) const;

  velquist::vshttp::Client client_;
  SourceConfig config_;
};

// "v" MAJOR.MINOR.PATCH with missing parts as 0 and the prerelease part,
// without build metadata, for a text that is a version with or without its
// leading "v"; empty otherwise.
std::string CanonicalVersion(std::string_view text);

// One published release as selection sees it.
struct ReleaseInfo {
  std::string tag;
  bool draft = false;
  bool prerelease = false;
};

// The index of the best release of the channel and its canonical version:
// drafts and tags that are no version are skipped, "stable" skips
// prereleases (marked or by version), the highest version wins and the
// earlier of equal ones.
base::Result<std::pair<size_t, std::string>> SelectReleaseForChannel(
    const std::vector<ReleaseInfo>& releases, std::string_view channel);

base::Result<std::string> AssetNameForPlatform(std::string_view version,
                                               std::string_view platform,
                                               std::string_view architecture,
                                               std::string_view package_kind);

// "untrusted GitHub release URL" unless the address is https on the web
// host (any port), without query or fragment, with exactly this path.
base::Status ValidateGitHubUrl(const ReleaseHosts& hosts, std::string_view url,
                               std::string_view expected_path);

// The digest of `name` in a checksum manifest ("<hex>  [*]<name>" lines of
// exactly two fields), lowered; nullopt when no line gives one.
std::optional<std::string> FindChecksum(std::string_view manifest,
                                        std::string_view name);

}  // namespace kestrune::platform::updater
