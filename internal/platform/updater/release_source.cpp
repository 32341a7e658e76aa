/*
 * Finds the release a launcher should move to and gathers what is needed to fetch and verify it.
 * Check downloads the release list, picks the highest version for the channel, compares it with
 * the installed one and, for an available update, looks up the platform's asset, its checksum and
 * its signature address. Addresses taken from the list must match the configured host and an exact
 * path before they are requested or returned. Requests go through Get, which limits time and size,
 * and a client from NewHttpClient puts redirects to CheckUpdateRedirect.
 */
#include "internal/platform/updater/release_source.hpp"

#include <chrono>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/buildinfo/semver.hpp"
#include "internal/platform/updater/installation_mode.hpp"
#include "internal/updates/service.hpp"

namespace kestrune::platform::updater {

namespace vshttp = velquist::vshttp;

namespace {

// Get applies this limit to a whole exchange, redirects and body included; the longer one below is
// the client's own.
constexpr auto kExchangeTimeout = std::chrono::seconds(30);
constexpr auto kRequestTimeout = std::chrono::minutes(30);
constexpr int kMaxEarlierRequests = 4;

// Keeps the first `limit` bytes of a body; `cut` tells that more came,
// and the transfer stops there.
class LimitedBody final : public vshttp::BodySink {
 public:
  explicit LimitedBody(int64_t limit) : limit_(static_cast<size_t>(limit)) {}
  bool Write(std::string_view chunk) override {
    // With a limit of 10 and 8 bytes kept, a chunk of 5 adds 2 bytes, sets `cut` and ends the
    // transfer. A body of exactly 10 bytes is not cut, since the chunk then just fits the room.
    const size_t room = limit_ - body.size();
    if (chunk.size() > room) {
      body.append(chunk.substr(0, room));
      cut = true;
      return false;
    }
    body.append(chunk);
    return true;
  }
  std::string body;
  bool cut = false;

 private:
  size_t limit_;
};

// GETs `url` under the exchange's time limit; the reply's status and the
// kept body, or the transport failure unchanged.
base::Result<std::pair<int, LimitedBody>> Get(const base::Context& ctx,
                                              const vshttp::Client& client,
                                              const std::string& url,
                                              vshttp::Headers headers,
                                              int64_t limit) {
  KST_ASSIGN(vshttp::Request request, vshttp::NewRequest("GET", url));
  request.headers = std::move(headers);
  auto [bounded, cancel] = base::Context::WithTimeout(ctx, kExchangeTimeout);
  LimitedBody sink(limit);
  vshttp::Transfer transfer = client.Send(bounded, request, sink);
  cancel();
  // Stopping the sink early may end the transfer with an error. That one is ignored once a status
  // has arrived, so the caller gets the kept bytes and can see `cut`; any other error is passed
  // on.
  if (transfer.error && !(sink.cut && transfer.reply.status_code != 0)) {
    return base::Fail(transfer.error);
  }
  return std::pair<int, LimitedBody>(transfer.reply.status_code,
                                     std::move(sink));
}

bool IsSha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The blank-separated words of a line.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> out;
  // The carriage return counts as a blank, so a manifest with CRLF line ends gives the same words
  // as one with LF.
  constexpr std::string_view kBlanks = " \t\r\v\f";
  size_t at = line.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    const size_t end = line.find_first_of(kBlanks, at);
    out.push_back(line.substr(at, end - at));
    at = end == std::string_view::npos ? end
                                       : line.find_first_not_of(kBlanks, end);
  }
  return out;
}

// Expects CanonicalVersion's form, in which the first '-' opens the prerelease part: "v1.2.0-rc.1"
// has one, "v1.2.0" has none.
bool HasPrerelease(std::string_view canonical) {
  return canonical.find('-') != std::string_view::npos;
}

// The text must not be empty, or substr throws; "v1.2.0" gives "1.2.0".
std::string WithoutV(std::string_view canonical) {
  return std::string(canonical.substr(1));
}

}  // namespace

// One entry of the release list as it was received. Its addresses are unverified text until
// ValidateGitHubUrl has accepted them.
struct Source::Release {
  std::string tag_name;
  std::string html_url;
  std::string body;
  bool draft = false;
  bool prerelease = false;
  struct Asset {
    std::string name;
    std::string browser_download_url;
    int64_t size = 0;
  };
  std::vector<Asset> assets;

  // The pointer refers into `assets` and holds only while that list is unchanged. Of two assets
  // with the same name the first is found.
  const Asset* Find(std::string_view name) const {
    for (const Asset& asset : assets) {
      if (asset.name == name) return &asset;
    }
    return nullptr;
  }
};

base::Status CheckUpdateRedirect(const ReleaseHosts& hosts,
                                 std::string_view next_url, int requests) {
  // A chain leads the same way however often it is asked again.
  auto refused = [](std::string text) {
    return base::WrapText(vshttp::kErrRedirectRefusedForGood, std::move(text));
  };
  // A count of 4 still passes and 5 is refused, before the target is even looked at.
  if (requests > kMaxEarlierRequests) {
    return base::Fail(refused("too many update download redirects"));
  }
  base::Result<base::Url> url = base::ParseUrl(next_url);
  const base::Error untrusted =
      refused("update download redirected to an untrusted host");
  if (!url || url->scheme != "https") return base::Fail(untrusted);
  const std::string host = base::ToLowerAscii(url->Hostname());
  const std::string web_host = base::ToLowerAscii(hosts.web_host);
  // The leading dot ties the match to whole labels: with the content domain "cdn.test",
  // "a.cdn.test" passes, while "mycdn.test" and "cdn.test" itself do not. An empty content domain
  // leaves just ".", and the size check then switches this branch off.
  const std::string domain = "." + base::ToLowerAscii(hosts.content_domain);
  if (host == web_host || (domain.size() > 1 && host.size() > domain.size() &&
                           host.ends_with(domain))) {
    return base::Ok();
  }
  return base::Fail(untrusted);
}

vshttp::Client NewHttpClient(const ReleaseHosts& hosts,
                             std::string extra_ca_pem) {
  vshttp::ClientOptions options;
  options.timeout = kRequestTimeout;
  options.max_redirects = kMaxEarlierRequests + 2;  // the rule decides
  // `hosts` is captured by value, because the client keeps the rule after this call has returned
  // and the reference may be gone.
  options.redirect_rule = [hosts](std::string_view next, int requests) {
    return CheckUpdateRedirect(hosts, next, requests);
  };
  options.extra_ca_pem = std::move(extra_ca_pem);
  return vshttp::Client(std::move(options));
}

std::string ReleaseListUrl(std::string_view api_url,
                           std::string_view repository) {
  while (api_url.ends_with('/')) api_url.remove_suffix(1);
  return fmt::format("{}/repos/{}/releases?per_page=100", api_url, repository);
}

// Brings a tag or version to one spelling: " 1.2.0-rc.1 " becomes "v1.2.0-rc.1". Only the numbers
// and the prerelease part are written back. Text that does not parse gives an empty string, which
// callers must test for before they compare or strip it.
std::string CanonicalVersion(std::string_view text) {
  text = base::TrimSpace(text);
  std::string with_v(text);
  if (!with_v.starts_with('v')) with_v.insert(0, 1, 'v');
  std::optional<buildinfo::SemanticVersion> parsed =
      buildinfo::ParseSemanticVersion(with_v);
  if (!parsed) return {};
  std::string out =
      fmt::format("v{}.{}.{}", parsed->major, parsed->minor, parsed->patch);
  for (size_t i = 0; i < parsed->prerelease.size(); ++i) {
    out += (i == 0 ? '-' : '.');
    out += parsed->prerelease[i];
  }
  return out;
}

// Returns the index of the release with the highest version, and that version in canonical form.
// For v1.1.0 and v1.2.0-rc.1, "stable" picks index 0 and "prerelease" index 1. The prerelease
// channel takes stable releases too, so v1.2.0 would win there once it is listed.
base::Result<std::pair<size_t, std::string>> SelectReleaseForChannel(
    const std::vector<ReleaseInfo>& releases, std::string_view channel) {
  const std::string normalized = base::ToLowerAscii(base::TrimSpace(channel));
  if (normalized != "stable" && normalized != "prerelease") {
    return base::Fail(fmt::format("invalid launcher update channel {}",
                                  base::Quote(normalized)));
  }
  std::optional<size_t> best;
  std::string best_version;
  for (size_t i = 0; i < releases.size(); ++i) {
    const ReleaseInfo& release = releases[i];
    if (release.draft) continue;
    const std::string canonical = CanonicalVersion(release.tag);
    if (canonical.empty()) continue;
    // Either sign is enough to keep a release off the stable channel: its flag or a prerelease
    // part in its tag.
    if (normalized == "stable" &&
        (release.prerelease || HasPrerelease(canonical))) {
      continue;
    }
    // Strictly greater, so of two equal versions the one listed first stays; otherwise the order
    // of the list does not matter.
    if (!best ||
        buildinfo::CompareSemanticVersions(canonical, best_version) > 0) {
      best = i;
      best_version = canonical;
    }
  }
  if (!best) {
    return base::Fail("no trusted launcher release is available for channel " +
                      normalized);
  }
  return std::pair<size_t, std::string>(*best, best_version);
}

// `version` comes without its v, as the names add one: "1.1.0" on Linux gives
// Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz. On Linux a package kind other than deb or rpm, an
// empty one included, means the archive.
base::Result<std::string> AssetNameForPlatform(std::string_view version,
                                               std::string_view platform,
                                               std::string_view architecture,
                                               std::string_view package_kind) {
  if (architecture != "amd64") {
    return base::Fail(fmt::format(
        "launcher updates are unsupported on architecture {}", architecture));
  }
  if (platform == "windows") {
    return fmt::format("Kestrune-Launcher-v{}-windows-amd64-installer.exe",
                       version);
  }
  if (platform == "linux") {
    if (package_kind == "deb" || package_kind == "rpm") {
      return fmt::format("Kestrune-Launcher-v{}-linux-amd64.{}", version,
                         package_kind);
    }
    return fmt::format("Kestrune-Launcher-v{}-linux-amd64.tar.gz", version);
  }
  return base::Fail(
      fmt::format("launcher updates are unsupported on platform {}", platform));
}

base::Status ValidateGitHubUrl(const ReleaseHosts& hosts, std::string_view url,
                               std::string_view expected_path) {
  const base::Error untrusted("untrusted GitHub release URL");
  base::Result<base::Url> parsed = base::ParseUrl(url);
  // The host is compared without regard to case, the path after unescaping and exactly. The text
  // itself is searched for '#' as well, because an address ending in a bare '#' has an empty
  // fragment once parsed.
  if (!parsed || parsed->scheme != "https" || !parsed->opaque.empty() ||
      parsed->has_user ||
      base::ToLowerAscii(parsed->Hostname()) !=
          base::ToLowerAscii(hosts.web_host) ||
      !parsed->raw_query.empty() || parsed->force_query ||
      !parsed->fragment.empty() || url.find('#') != std::string_view::npos ||
      base::PathUnescape(parsed->path) != expected_path) {
    return base::Fail(untrusted);
  }
  return base::Ok();
}

// Looks for a line of two words, a digest and a file name, where a '*' before the name, as
// sha256sum writes for binary mode, is dropped. The name must match exactly; the digest is
// returned in lower case.
std::optional<std::string> FindChecksum(std::string_view manifest,
                                        std::string_view name) {
  while (!manifest.empty()) {
    const size_t end = manifest.find('\n');
    const std::string_view line = manifest.substr(0, end);
    manifest.remove_prefix(end == std::string_view::npos ? manifest.size()
                                                         : end + 1);
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != 2) continue;
    std::string_view file = fields[1];
    if (file.starts_with('*')) file.remove_prefix(1);
    if (file != name) continue;
    std::string digest = base::ToLowerAscii(fields[0]);
    // A line with the right name but a malformed digest does not end the search; a later line may
    // still match.
    if (IsSha256(digest)) return digest;
  }
  return std::nullopt;
}

Source::Source(vshttp::Client client, SourceConfig config)
    : client_(std::move(client)), config_(std::move(config)) {
  // The mode is kept as a function, so it is asked during a check and not fixed at construction; a
  // function given by the caller is left in place.
  if (!config_.installation_mode) {
    config_.installation_mode = [] { return DetectInstallationMode(); };
  }
}

base::Result<std::vector<Source::Release>> Source::Releases(
    const base::Context& ctx) const {
  KST_ASSIGN(auto reply, Get(ctx, client_, config_.endpoint,
                             {{"Accept", "application/vnd.github+json"},
                              {"User-Agent", kUserAgent}},
                             kMaxReleaseListBytes));
  auto& [status, body] = reply;
  // The status is tested before `cut`, so an overlong error page is reported by its HTTP code.
  if (status != 200) {
    return base::Fail(fmt::format("GitHub Releases returned HTTP {}", status));
  }
  auto decode_error = [](const base::Error& err) {
    return base::Fail(base::Wrap(err, "decode GitHub Releases response"));
  };
  if (body.cut) {
    return decode_error(base::Error(fmt::format(
        "the response is longer than {} bytes", kMaxReleaseListBytes)));
  }
  base::Result<base::json::Json> doc = base::json::Parse(body.body);
  if (!doc) return decode_error(doc.error());
  if (!doc->is_array()) {
    return decode_error(base::Error("the response is not a list"));
  }
  std::vector<Release> releases;
  for (const base::json::Json& item : *doc) {
    if (!item.is_object()) {
      return decode_error(base::Error("a release is not an object"));
    }
    Release release;
    // KST_TRY leaves only this lambda, so a failure in any field reaches the one place that adds
    // the "decode" prefix. A single malformed release fails the whole list.
    base::Status read = [&]() -> base::Status {
      KST_TRY(base::json::Read(item, "tag_name", release.tag_name));
      KST_TRY(base::json::Read(item, "html_url", release.html_url));
      KST_TRY(base::json::Read(item, "body", release.body));
      KST_TRY(base::json::Read(item, "draft", release.draft));
      KST_TRY(base::json::Read(item, "prerelease", release.prerelease));
      const base::json::Json* assets = base::json::Find(item, "assets");
      // A release without assets stays in the list; Check refuses it only if it is selected and
      // one of its files is needed.
      if (assets == nullptr || assets->is_null()) return base::Ok();
      if (!assets->is_array()) return base::Fail("assets is not a list");
      for (const base::json::Json& a : *assets) {
        if (!a.is_object()) return base::Fail("an asset is not an object");
        Release::Asset asset;
        KST_TRY(base::json::Read(a, "name", asset.name));
        KST_TRY(base::json::Read(a, "browser_download_url",
                                 asset.browser_download_url));
        KST_TRY(base::json::Read(a, "size", asset.size));
        release.assets.push_back(std::move(asset));
      }
      return base::Ok();
    }();
    if (!read) return decode_error(read.error());
    releases.push_back(std::move(release));
  }
  return releases;
}

base::Result<std::string> Source::Checksum(const base::Context& ctx,
                                           const std::string& manifest_url,
                                           const std::string& name) const {
  // Only the first MiB counts; the rest is not read.
  KST_ASSIGN(auto reply, Get(ctx, client_, manifest_url,
                             {{"User-Agent", kUserAgent}}, kMaxManifestBytes));
  auto& [status, body] = reply;
  if (status != 200) {
    return base::Fail(
        fmt::format("release checksums returned HTTP {}", status));
  }
  std::optional<std::string> digest = FindChecksum(body.body, name);
  if (!digest) {
    return base::Fail(fmt::format("SHA-256 checksum for {} is unavailable",
                                  base::Quote(name)));
  }
  return *digest;
}

base::Result<updates::Update> Source::Check(const base::Context& ctx,
                                            std::string_view current_version,
                                            std::string_view channel) {
  base::Result<std::vector<Release>> releases = Releases(ctx);
  if (!releases) {
    base::log::Warn("launcher update source request failed",
                    {{"error", releases.error()}});
    return base::Fail(releases.error());
  }
  const std::string installed = CanonicalVersion(current_version);
  if (installed.empty()) {
    return base::Fail(fmt::format("invalid installed version {}",
                                  base::Quote(current_version)));
  }
  // Holds one entry per release in the same order, so the index that comes back also fits the
  // release list.
  std::vector<ReleaseInfo> infos;
  for (const Release& r : *releases) {
    infos.push_back(
        {.tag = r.tag_name, .draft = r.draft, .prerelease = r.prerelease});
  }
  KST_ASSIGN(auto selected, SelectReleaseForChannel(infos, channel));
  const auto& [index, selected_version] = selected;
  const Release& release = (*releases)[index];
  const std::string normalized = base::ToLowerAscii(base::TrimSpace(channel));

  const int order =
      buildinfo::CompareSemanticVersions(selected_version, installed);
  const bool selected_prerelease =
      release.prerelease || HasPrerelease(selected_version);
  const bool running_prerelease = HasPrerelease(installed);

  updates::Update update;
  update.installed_version = WithoutV(installed);
  update.version = WithoutV(selected_version);
  // Any difference counts at first, lower versions included. With 1.2.0 installed and 1.1.0 the
  // highest stable release, the stable channel offers 1.1.0 as a downgrade, while the prerelease
  // channel clears the flag below. A running prerelease keeps a lower offer on both channels.
  update.available = order != 0;
  // A stable build is offered a lower version only on the stable channel,
  // and only a stable one.
  if (order < 0 && !running_prerelease &&
      (selected_prerelease || normalized == "prerelease")) {
    update.available = false;
  }
  // Leaving a prerelease for a stable build is marked too, even when the version rises: from
  // 1.2.0-rc.1 to 1.2.0 the order is positive and `downgrade` is still true.
  update.downgrade = order < 0 || (!selected_prerelease && running_prerelease);
  update.prerelease = selected_prerelease;
  update.release_notes = std::string(base::TrimSpace(release.body));
  update.release_page_url = release.html_url;

  // Checked even when there is no update, because the page address is returned in that case as
  // well.
  KST_TRY(ValidateGitHubUrl(config_.hosts, release.html_url,
                            fmt::format("/{}/releases/tag/{}",
                                        config_.repository, release.tag_name)));
  // No manifest is fetched in this case, and the asset's name, addresses and digest are not filled
  // in.
  if (!update.available) return update;

  KST_ASSIGN(const std::string name,
             AssetNameForPlatform(update.version, config_.platform,
                                  config_.architecture, config_.package_kind));
  auto asset_path = [&](std::string_view file) {
    return fmt::format("/{}/releases/download/{}/{}", config_.repository,
                       release.tag_name, file);
  };
  const Release::Asset* asset = release.Find(name);
  if (asset == nullptr || asset->size <= 0) {
    return base::Fail(
        fmt::format("release asset {} is unavailable", base::Quote(name)));
  }
  KST_TRY(ValidateGitHubUrl(config_.hosts, asset->browser_download_url,
                            asset_path(name)));
  const Release::Asset* manifest = release.Find(kChecksumManifest);
  if (manifest == nullptr) {
    return base::Fail("release checksum manifest is unavailable");
  }
  KST_TRY(ValidateGitHubUrl(config_.hosts, manifest->browser_download_url,
                            asset_path(kChecksumManifest)));
  // The signature is optional at this stage: without one the address stays empty and the check
  // goes on, but one that is listed must pass the same address test.
  std::string signature_url;
  if (const Release::Asset* signature =
          release.Find(name + updates::kSignatureSuffix)) {
    KST_TRY(ValidateGitHubUrl(config_.hosts, signature->browser_download_url,
                              asset_path(name + updates::kSignatureSuffix)));
    signature_url = signature->browser_download_url;
  }
  // Comes after the manifest's address has been accepted, since this sends a request to it.
  KST_ASSIGN(std::string digest,
             Checksum(ctx, manifest->browser_download_url, name));

  update.asset_name = name;
  update.asset_size = asset->size;
  update.download_url = asset->browser_download_url;
  update.sha256 = std::move(digest);
  update.signature_url = std::move(signature_url);
  update.installation_mode = config_.installation_mode();
  return update;
}

}  // namespace kestrune::platform::updater
