// Fetches one file over HTTPS into "<destination>.partial", resumes it with
// a range request, repeats a request that got no reply, enforces a size
// limit, reports progress (the first bytes, then every 256 KiB and the
// end), checks an optional digest and only then moves the file into place.
// Keeps no state between calls: downloads may run in parallel (to distinct
// destinations).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/downloads/downloads.hpp"
#include "velquist/vshttp/client.hpp"

namespace kestrune::platform::downloader {

inline constexpr char kUserAgent[] = "Kestrune-Launcher";
inline constexpr auto kRequestTimeout = std::chrono::minutes(30);

// The standard client of file downloads: a 30-minute limit per request and
// redirects followed only to "https://" addresses.
velquist::vshttp::ClientOptions DownloadClientOptions();
// Refuses a redirect to anything but an "https://" address with
// kErrRedirectRefused.
extern const base::Error kErrRedirectRefused;
base::Status RequireHttpsRedirect(std::string_view next_url, int requests);

class HttpDownloader final : public downloads::Downloader {
 public:
  // Waits between attempts; false when ctx ended first.
  using WaitFunc = std::function<bool(const base::Context&, base::Duration)>;

  explicit HttpDownloader(velquist::vshttp::Client client,
                          WaitFunc wait = {});

  base::Result<int64_t> ContentLength(const base::Context& ctx,
                                      const std::string& url) override;
  base::Status Download(const base::Context& ctx,
                        const downloads::Request& request,
                        downloads::ProgressQueue* progress) override;
  // Download returns only after it closed the partial file.
  void AwaitRelease(const std::string&) override {}

 private:
  velquist::vshttp::Client client_;
  WaitFunc wait_;
};

// The lower-case hexadecimal digest of a file: "md5", or "sha256" /
// "sha-256" / empty for SHA-256 (any case, blanks ignored).
base::Result<std::string> ChecksumFile(const std::string& path,
                                       std::string_view algorithm);

// The address with its query written back in form encoding, keys in byte
// order; a malformed address fails.
base::Result<std::string> NormalizeDownloadUrl(std::string_view url);

}  // namespace kestrune::platform::downloader
