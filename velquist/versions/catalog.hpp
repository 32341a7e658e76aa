// The game's official version catalog: one JSON document listing every
// published version with one installer per platform. Catalog turns the
// entries for this platform into checked releases, newest first, and keeps
// the last good list for five minutes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "velquist/vshttp/client.hpp"
#include "velquist/vshttp/options.hpp"
#include "velquist/vshttp/vshttp.hpp"

namespace velquist::versions {

// Sentinels, compared by identity, attached to every failure of List.
// "invalid_json", "invalid_response" and "response_too_large":
extern const base::Error kErrInvalidVersionCatalogResponse;
// Every other kind:
extern const base::Error kErrVersionCatalogUnavailable;

// Build settings: the catalog service's address and the only host releases
// may be downloaded from.
std::string DefaultBaseUrl();
std::string DefaultDownloadHost();

// One installable game version for one platform.
struct Release {
  std::string id;  // the version name, trimmed: 1.20.4, 1.21.0-rc.2
  std::string name;
  std::string channel;  // "stable", "unstable" or "unknown"
  std::string platform;
  std::string architecture;
  std::string filename;
  std::string download_url;
  std::string checksum;            // MD5, 32 lower-case hexadecimal characters
  std::string checksum_algorithm;  // "md5"
  int64_t download_size = 0;       // 0 when unknown
  bool latest = false;

  bool operator==(const Release&) const = default;
};

// The platform and architecture this build runs on.
#if defined(_WIN32)
inline constexpr const char* kBuildPlatform = "windows";
#else
inline constexpr const char* kBuildPlatform = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* kBuildArchitecture = "amd64";
#elif defined(__aarch64__)
inline constexpr const char* kBuildArchitecture = "arm64";
#else
inline constexpr const char* kBuildArchitecture = "unknown";
#endif

// What the catalog reads besides the service options.
struct CatalogOptions {
  // Where downloads may come from: a host, which then takes no port, or a
  // host and its port ("127.0.0.1:8443").
  std::string download_host = DefaultDownloadHost();
  // The platform the launcher serves; this build's own by default.
  std::string platform = kBuildPlatform;
  std::string architecture = kBuildArchitecture;
  // The clock of the cache's age.
  std::function<std::chrono::steady_clock::time_point()> now =
      std::chrono::steady_clock::now;
};

class Catalog {
 public:
  static constexpr auto kCacheLifetime = std::chrono::minutes(5);
  static constexpr int64_t kReplyLimit = 8 << 20;

  // Without an HTTP client it makes vshttp::DefaultClient with a 20 s
  // time-out. The base address has no trailing slash, DefaultBaseUrl() when
  // empty; the document is "/stable-unstable.json" below it. A blank user
  // agent becomes "velquist".
  explicit Catalog(vshttp::Options service = {}, CatalogOptions options = {});

  // The releases of this platform, newest first; the caller's own copy.
  // Served from the cache while it is younger than five minutes; concurrent
  // callers wait for one fetch and are then served from its result.
  base::Result<std::vector<Release>> List(const base::Context& ctx);

  void SetRetryPolicy(vshttp::RetryPolicy policy);

  const std::string& Endpoint() const { return endpoint_; }

 private:
  base::Result<std::vector<Release>> Fetch(const base::Context& ctx);

  vshttp::Client http_;
  CatalogOptions options_;
  std::string endpoint_;
  std::string user_agent_;

  std::mutex mu_;  // held across List, the fetch included
  vshttp::RetryPolicy retry_ = vshttp::kStandardRetry;
  std::chrono::steady_clock::time_point cached_at_;
  std::vector<Release> cached_;
};

// The pieces of the catalog's reading, exposed for tests.
namespace detail {

struct FileEntry {
  std::string filename;
  std::string filesize;
  std::string md5;
  std::string cdn;
  int64_t latest = 0;
};

// The checked release, or the reason the entry is refused.
base::Result<Release> ParseRelease(std::string_view version,
                                   std::string_view platform,
                                   std::string_view architecture,
                                   const FileEntry& file,
                                   std::string_view download_host);

// "1.2 GB" to 1200000000; 0 for anything it cannot read.
int64_t ParseFileSize(std::string_view text);

// -1, 0 or +1: numbers by value, a number above a text, texts byte by byte,
// trailing zeros ignored, a trailing text below its absence.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace detail

}  // namespace velquist::versions
