/*
 * Fetches the JSON version catalog and turns it into a list of releases for one platform, newest
 * first. Catalog::List answers from its cache while that is fresh; otherwise Fetch reads the reply
 * into a map, passes each version's file for the platform through ParseRelease and sorts the
 * result with CompareVersions. A member of the wrong type refuses the whole catalog, whereas an
 * entry that ParseRelease rejects is merely left out. The cache, its time and the retry policy are
 * guarded by one mutex, which List holds during the fetch as well.
 */
#include "velquist/versions/catalog.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>
#include <variant>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "velquist/vshttp/api_error.hpp"

#ifndef VELQUIST_VERSIONS_BASE_URL
#error "VELQUIST_VERSIONS_BASE_URL is a build setting (see CMakeLists.txt)"
#endif
#ifndef VELQUIST_DOWNLOAD_HOST
#error "VELQUIST_DOWNLOAD_HOST is a build setting (see CMakeLists.txt)"
#endif

namespace velquist::versions {

const base::Error kErrInvalidVersionCatalogResponse =
    base::Sentinel("invalid version catalog response");
const base::Error kErrVersionCatalogUnavailable =
    base::Sentinel("version catalog unavailable");

std::string DefaultBaseUrl() { return VELQUIST_VERSIONS_BASE_URL; }
std::string DefaultDownloadHost() { return VELQUIST_DOWNLOAD_HOST; }

namespace {

using base::json::Json;
using detail::FileEntry;

constexpr std::string_view kOperation = "versions: list catalog";

// Sorts failures into the two sentinels: a reply that is malformed, invalid or too large means an
// invalid catalog, and the remaining kinds mean it was unavailable.
base::Error Legacy(const base::Error& err) {
  return vshttp::AttachLegacy(err, [](std::string_view kind) {
    bool invalid = kind == vshttp::kKindInvalidJson ||
                   kind == vshttp::kKindInvalidResponse ||
                   kind == vshttp::kKindResponseTooLarge;
    return invalid ? kErrInvalidVersionCatalogResponse
                   : kErrVersionCatalogUnavailable;
  });
}

// version name -> platform key -> file.
using Document = std::map<std::string, std::map<std::string, FileEntry>>;

// An array where a file should be reads "json: cannot unmarshal array into a catalog file".
base::Status NotAnObject(const Json& v, std::string_view where) {
  return base::Fail(
      fmt::format("json: cannot unmarshal {} into {}", v.type_name(), where));
}

// Descriptions of the catalog write the flag as 1/0 or as true/false; both
// read as the number. Any other type still refuses the catalog.
base::Status ReadLatest(const Json& v, int64_t& latest) {
  // Booleans are caught here because `latest` is read as an integer; a number, a missing member or
  // another type goes to the ordinary reader below.
  const Json* member = base::json::Find(v, "latest");
  if (member != nullptr && member->is_boolean()) {
    latest = member->get<bool>() ? 1 : 0;
    return base::Ok();
  }
  return base::json::Read(v, "latest", latest);
}

base::Status ReadFile(const Json& v, FileEntry& file) {
  // Null is accepted like an absent value and leaves the entry as it was created; other
  // non-objects are errors.
  if (v.is_null()) return base::Ok();
  if (!v.is_object()) return NotAnObject(v, "a catalog file");
  KST_TRY(base::json::Read(v, "filename", file.filename));
  KST_TRY(base::json::Read(v, "filesize", file.filesize));
  KST_TRY(base::json::Read(v, "md5", file.md5));
  KST_TRY(ReadLatest(v, file.latest));
  const Json* urls = base::json::Find(v, "urls");
  if (urls == nullptr || urls->is_null()) return base::Ok();
  if (!urls->is_object()) return NotAnObject(*urls, "the file's urls");
  return base::json::Read(*urls, "cdn", file.cdn);
}

// Reads the whole document, so that a member of the wrong type anywhere
// refuses all of it.
base::Status ReadDocument(const Json& doc, Document& out) {
  if (doc.is_null()) return base::Ok();
  if (!doc.is_object()) return NotAnObject(doc, "the version catalog");
  for (const auto& [version, platforms] : doc.items()) {
    if (platforms.is_null()) continue;
    if (!platforms.is_object())
      return NotAnObject(platforms, "a catalog version");
    // Creates the version's entry even when it lists no platforms; Fetch then finds no file under
    // it and moves on.
    auto& files = out[version];
    for (const auto& [platform, file] : platforms.items()) {
      KST_TRY(ReadFile(file, files[platform]));
    }
  }
  return base::Ok();
}

// The catalog's platform key and architecture for what the launcher serves.
std::optional<std::pair<std::string, std::string>> DistributionFor(
    std::string_view platform, std::string_view architecture) {
  // No value means there is nothing to offer, not a failure: Fetch answers with an empty list.
  if (architecture != "amd64") return std::nullopt;
  if (platform == "linux" || platform == "windows") {
    return std::pair{std::string(platform), std::string("amd64")};
  }
  return std::nullopt;
}

bool IsHexDigest(std::string_view text) {
  // Accepts lower case alone, so ParseRelease lowers the digest first. An MD5 digest is 16 bytes,
  // hence 32 digits.
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string Channel(std::string_view path) {
  // The leading slash keeps the two apart: "/unstable/" does not contain "/stable/".
  if (path.find("/stable/") != std::string_view::npos) return "stable";
  if (path.find("/unstable/") != std::string_view::npos) return "unstable";
  return "unknown";
}

// ASCII letters and the bytes whose Latin-1 character is a letter.
bool IsLetter(unsigned char c) {
  // The parameter is unsigned so that bytes above 0x7F compare as 128 to 255 where plain char is
  // signed.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c == 0xAA || c == 0xB5 || c == 0xBA ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

using VersionPart = std::variant<uint64_t, std::string>;

// Cuts a version into numbers and words, dropping whatever separates them: "v1.20.0-rc.1" gives 1,
// 20, 0, "rc", 1, and "rc1" splits the same way as "rc.1". Lowering the case first makes "RC"
// equal to "rc" and lets a capital V count as the prefix.
std::vector<VersionPart> SplitVersion(std::string_view text) {
  std::string lowered = base::ToLowerAscii(base::TrimSpace(text));
  std::string_view s = lowered;
  if (s.starts_with('v')) s.remove_prefix(1);
  std::vector<VersionPart> parts;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t j = i;
    if (IsDigit(c)) {
      uint64_t value = 0;
      for (; j < s.size() && IsDigit(static_cast<unsigned char>(s[j])); ++j) {
        uint64_t digit = static_cast<uint64_t>(s[j] - '0');
        // Stays at the largest value once a number no longer fits, so two such numbers compare as
        // equal instead of wrapping round to small ones.
        value =
            value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
      }
      parts.emplace_back(value);
    } else if (IsLetter(c)) {
      while (j < s.size() && IsLetter(static_cast<unsigned char>(s[j]))) ++j;
      parts.emplace_back(std::string(s.substr(i, j - i)));
    } else {
      j = i + 1;  // separators only split
    }
    i = j;
  }
  return parts;
}

// What the rest of the longer version means once the shorter one has ended:
// +1 from a non-zero number, -1 from a text, 0 when only zeros remain.
int TrailingVersionOrder(const std::vector<VersionPart>& parts, size_t from) {
  // Zeros are skipped until something decides: ".0" left over changes nothing, so "1.20" equals
  // "1.20.0", while a leftover "rc" makes "1.20.0-rc.1" older than "1.20.0".
  for (size_t i = from; i < parts.size(); ++i) {
    if (std::holds_alternative<std::string>(parts[i])) return -1;
    if (std::get<uint64_t>(parts[i]) != 0) return 1;
  }
  return 0;
}

}  // namespace

namespace detail {

// Returns -1, 0 or 1, comparing part by part. Numbers compare by value, so "1.9" is older than
// "1.10". Where a number meets a word the number is newer: "1.20.1" beats "1.20-rc" at the third
// part.
int CompareVersions(std::string_view a, std::string_view b) {
  std::vector<VersionPart> x = SplitVersion(a);
  std::vector<VersionPart> y = SplitVersion(b);
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const auto* xn = std::get_if<uint64_t>(&x[i]);
    const auto* yn = std::get_if<uint64_t>(&y[i]);
    if (xn != nullptr && yn != nullptr) {
      if (*xn != *yn) return *xn < *yn ? -1 : 1;
    } else if (xn != nullptr) {
      return 1;
    } else if (yn != nullptr) {
      return -1;
    } else {
      int c = std::get<std::string>(x[i]).compare(std::get<std::string>(y[i]));
      if (c != 0) return c < 0 ? -1 : 1;
    }
  }
  if (x.size() > n) return TrailingVersionOrder(x, n);
  // The helper speaks for the longer version, which is `b` here, so its sign is turned round.
  if (y.size() > n) return -TrailingVersionOrder(y, n);
  return 0;
}

// Reads a number and a decimal unit parted by white space: "1.5 MB" gives 1500000. Zero stands for
// an unreadable size, so "500MB" without a blank, a negative number or an unknown unit all give 0,
// and the release is still accepted.
int64_t ParseFileSize(std::string_view text) {
  std::vector<std::string_view> fields;
  std::string_view rest = base::TrimSpace(text);
  while (!rest.empty()) {
    size_t end = rest.find_first_of(" \t\r\n\v\f");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest = base::TrimSpace(rest.substr(end));
  }
  if (fields.size() != 2) return 0;
  std::string_view number = fields[0];
  // std::from_chars does not accept a leading plus sign.
  if (number.starts_with('+')) number.remove_prefix(1);
  double value = 0;
  auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must use up its whole field; otherwise "12x" would pass as 12.
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  if (!std::isfinite(value) || value < 0) return 0;
  std::string unit = base::ToLowerAscii(fields[1]);
  double multiplier = unit == "b"    ? 1
                      : unit == "kb" ? 1e3
                      : unit == "mb" ? 1e6
                      : unit == "gb" ? 1e9
                                     : 0;
  double bytes = std::trunc(value * multiplier);
  // Beyond what a signed 64-bit size holds there is no sensible answer.
  if (!(bytes < 9223372036854775807.0)) return 0;
  return static_cast<int64_t>(bytes);
}

namespace {

// The address names the download host and its port exactly: none when
// the host names none (the official CDN), the one given otherwise (a
// loopback CDN in tests).
bool OnDownloadHost(const base::Url& url, std::string_view download_host) {
  // Wrapping the setting in an address lets the same parser split host from port on both sides. An
  // empty setting matches nothing.
  auto host = base::ParseUrl("https://" + std::string(download_host) + "/");
  return host && !host->host.empty() && url.Hostname() == host->Hostname() &&
         url.Port() == host->Port();
}

}  // namespace

base::Result<Release> ParseRelease(std::string_view version,
                                   std::string_view platform,
                                   std::string_view architecture,
                                   const FileEntry& file,
                                   std::string_view download_host) {
  // The checks run from identity to checksum and the first that fails picks the message; no
  // release is built before they have passed.
  std::string_view id = base::TrimSpace(version);
  if (id.empty() || base::TrimSpace(file.filename).empty()) {
    return base::Fail("missing release identity");
  }
  if (file.filename == "." || file.filename == ".." ||
      file.filename.find_first_of("/\\") != std::string::npos) {
    return base::Fail("unsafe release filename");
  }
  auto url = base::ParseUrl(file.cdn);
  if (!url || url->scheme != "https" || url->host.empty() ||
      !OnDownloadHost(*url, download_host)) {
    return base::Fail("untrusted release URL");
  }
  // Decoded before the comparison, so a path ending in "my%20game.zip" matches the file name "my
  // game.zip". An escaped slash also becomes a separator here, and the name is taken after the
  // last one.
  std::string path = base::PathUnescape(url->path);
  if (path.substr(path.rfind('/') + 1) != file.filename) {
    return base::Fail("release filename does not match URL");
  }
  std::string checksum = base::ToLowerAscii(base::TrimSpace(file.md5));
  if (!IsHexDigest(checksum)) return base::Fail("invalid MD5 checksum");

  Release release;
  release.id = std::string(id);
  release.name = release.id;
  release.channel = Channel(path);
  release.platform = std::string(platform);
  release.architecture = std::string(architecture);
  release.filename = file.filename;
  release.download_url = url->String();
  release.checksum = std::move(checksum);
  release.checksum_algorithm = "md5";
  release.download_size = ParseFileSize(file.filesize);
  // Exactly 1 sets the flag; other numbers read as not latest.
  release.latest = file.latest == 1;
  return release;
}

}  // namespace detail

// `service` is read by three initializers and therefore not moved. The lambda describes the
// fallback client, with a time-out of 20 seconds.
Catalog::Catalog(vshttp::Options service, CatalogOptions options)
    : http_(vshttp::HttpClientOf(
          service,
          [] { return vshttp::DefaultClient(std::chrono::seconds(20)); })),
      options_(std::move(options)),
      endpoint_(vshttp::BaseUrlOr(service, DefaultBaseUrl()) +
                "/stable-unstable.json"),
      user_agent_(vshttp::UserAgentOr(service, "velquist")) {}

void Catalog::SetRetryPolicy(vshttp::RetryPolicy policy) {
  // Waits for a running List, so the policy does not change in the middle of a fetch.
  std::scoped_lock lock(mu_);
  retry_ = policy;
}

base::Result<std::vector<Release>> Catalog::List(const base::Context& ctx) {
  std::scoped_lock lock(mu_);
  // An empty list does not count as cached, so after one the next call fetches again.
  if (!cached_.empty() && options_.now() - cached_at_ < kCacheLifetime) {
    return cached_;
  }
  KST_ASSIGN(std::vector<Release> releases, Fetch(ctx));
  // The cache and the caller get separate copies. A failed Fetch has returned by now, leaving the
  // cache and its time untouched.
  cached_ = releases;
  // Read again after the fetch, so the time spent fetching does not shorten the cache's life.
  cached_at_ = options_.now();
  return releases;
}

// Takes no lock itself but reads `retry_`, so the caller must hold `mu_`, as List does.
base::Result<std::vector<Release>> Catalog::Fetch(const base::Context& ctx) {
  auto request = vshttp::NewRequest("GET", endpoint_);
  if (!request) {
    return base::Fail(Legacy(vshttp::ValidationError(
        kOperation, "GET", endpoint_, request.error())));
  }
  request->headers = {{"Accept", "application/json"},
                      {"User-Agent", user_agent_}};
  Document document;
  base::Status fetched = vshttp::FetchJson(
      ctx, http_, retry_, kOperation, *request, kReplyLimit,
      [&document](const Json& doc) { return ReadDocument(doc, document); });
  if (!fetched) return base::Fail(Legacy(fetched.error()));

  std::vector<Release> releases;
  // Looked up after the fetch, so a platform that is not served still gets an error when the
  // catalog cannot be read, and an empty list otherwise.
  auto distribution = DistributionFor(options_.platform, options_.architecture);
  if (!distribution) return releases;
  const auto& [key, architecture] = *distribution;
  for (const auto& [version, files] : document) {
    auto file = files.find(key);
    if (file == files.end()) continue;
    // A refused entry is left out; the others still install.
    auto release =
        detail::ParseRelease(version, options_.platform, architecture,
                             file->second, options_.download_host);
    if (release) releases.push_back(*std::move(release));
  }
  // Versions that compare as equal, such as "1.20" and "1.20.0", keep the map's order, which is by
  // text.
  std::stable_sort(releases.begin(), releases.end(),
                   [](const Release& a, const Release& b) {
                     return detail::CompareVersions(a.id, b.id) > 0;
                   });
  return releases;
}

}  // namespace velquist::versions
