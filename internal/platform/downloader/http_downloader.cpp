#include "internal/platform/downloader/http_downloader.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/platform/securefs/securefs.hpp"
#include "velquist/vshttp/vshttp.hpp"

namespace kestrune::platform::downloader {

namespace fs = std::filesystem;
namespace vshttp = velquist::vshttp;
using securefs::ErrnoError;

namespace {

constexpr int kAttempts = 3;
constexpr auto kRetryWait = std::chrono::seconds(1);
constexpr size_t kHashChunk = 128 * 1024;
// A refusal's body is read and dropped up to this much.
constexpr size_t kDiscardLimit = 64 * 1024;

base::Error TooLarge() {
  return base::Error("download exceeds the maximum allowed size");
}

std::string BaseName(const std::string& path) {
  return fs::path(path).filename().string();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query component's bytes ("+" is a blank); nullopt for a bad escape.
std::optional<std::string> QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// The first position of a "Content-Range: bytes first-last/size" reply.
std::optional<int64_t> RangeStart(std::string_view header) {
  std::string_view value = base::TrimSpace(header);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  int64_t start = 0;
  size_t i = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    if (start > (INT64_MAX - 9) / 10) return std::nullopt;
    start = start * 10 + (value[i] - '0');
  }
  if (i == 0 || i >= value.size() || value[i] != '-') return std::nullopt;
  return start;
}

constexpr int64_t kReportEvery = 256 * 1024;

// Writes the body into the partial file once the final reply's head is
// known to be a success within the size limit; a refusal's body is dropped.
class PartialFileSink final : public vshttp::BodySink {
 public:
  PartialFileSink(const downloads::Request& request, std::string partial,
                  int64_t offset, downloads::ProgressQueue* progress)
      : request_(request),
        partial_(std::move(partial)),
        offset_(offset),
        progress_(progress) {}
  PartialFileSink(const PartialFileSink&) = delete;
  PartialFileSink& operator=(const PartialFileSink&) = delete;
  ~PartialFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void Begin(const vshttp::Reply& head) override {
    began_ = true;
    if (!IsSuccess(head.status_code)) return;
    const int64_t stated = head.ContentLength();
    if (request_.max_bytes > 0 && stated > request_.max_bytes) {
      failure_ = TooLarge();
      return;
    }
    if (offset_ > 0 && head.status_code != 206) offset_ = 0;
    if (offset_ > 0 && RangeStart(head.Header("Content-Range")) != offset_) {
      // Appending these bytes would corrupt the file: start afresh next time.
      ::unlink(partial_.c_str());
      failure_ = base::Error("download returned an unexpected range");
      return;
    }
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (offset_ > 0 ? O_APPEND : O_TRUNC);
    fd_ = ::open(partial_.c_str(), flags, 0644);
    if (fd_ < 0) {
      failure_ = ErrnoError("open", partial_, errno);
      return;
    }
    total_ = stated > 0 ? stated + offset_ : stated;
    written_ = offset_;
    started_ = std::chrono::steady_clock::now();
    accepting_ = true;
  }

  bool Write(std::string_view chunk) override {
    if (!accepting_) {
      discarded_ += chunk.size();
      return !failure_ && discarded_ <= kDiscardLimit;
    }
    written_ += static_cast<int64_t>(chunk.size());
    received_ += static_cast<int64_t>(chunk.size());
    if (request_.max_bytes > 0 && written_ > request_.max_bytes) {
      ::close(fd_);
      fd_ = -1;
      ::unlink(partial_.c_str());
      failure_ = TooLarge();
      accepting_ = false;
      return false;
    }
    if (base::Status wrote = securefs::WriteAll(fd_, chunk, partial_);
        !wrote) {
      failure_ = wrote.error();
      accepting_ = false;
      return false;
    }
    Report();
    return true;
  }

  bool began() const { return began_; }
  bool opened() const { return fd_ >= 0; }
  const base::Error& failure() const { return failure_; }
  int64_t written() const { return written_; }

  base::Status Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) {
      return base::Fail(ErrnoError("close", partial_, errno));
    }
    return base::Ok();
  }

 private:
  // The first write is reported, then one report per kReportEvery bytes:
  // a report per network read would cost more than the write itself.
  void Report() {
    if (progress_ == nullptr) return;
    if (reported_ >= 0 && written_ - reported_ < kReportEvery &&
        written_ != total_) {
      return;
    }
    reported_ = written_;
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - started_)
                               .count();
    downloads::Progress p;
    p.downloaded_bytes = written_;
    p.total_bytes = total_;
    p.bytes_per_second =
        seconds > 0 ? static_cast<int64_t>(static_cast<double>(received_) /
                                           seconds)
                    : 0;
    progress_->TryPush(p);
  }

  const downloads::Request& request_;
  const std::string partial_;
  int64_t offset_;
  downloads::ProgressQueue* progress_;
  int fd_ = -1;
  bool began_ = false;
  bool accepting_ = false;
  size_t discarded_ = 0;
  int64_t total_ = -1;
  int64_t written_ = 0;
  int64_t received_ = 0;
  int64_t reported_ = -1;  // written_ at the last report
  std::chrono::steady_clock::time_point started_;
  base::Error failure_;
};

// Discards a HEAD reply's (absent) body.
class DiscardSink final : public vshttp::BodySink {
 public:
  bool Write(std::string_view) override { return true; }
};

base::Status MakeFolders(const fs::path& dir) {
  if (dir.empty()) return base::Ok();
  if (::mkdir(dir.c_str(), 0755) == 0) return base::Ok();
  if (errno == EEXIST) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return base::Ok();
    }
    return base::Fail(ErrnoError("mkdir", dir, ENOTDIR));
  }
  if (errno != ENOENT) return base::Fail(ErrnoError("mkdir", dir, errno));
  KST_TRY(MakeFolders(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return base::Ok();
  return base::Fail(ErrnoError("mkdir", dir, errno));
}

}  // namespace

const base::Error kErrRedirectRefused =
    base::Sentinel("redirect to a non-HTTPS address refused");

base::Status RequireHttpsRedirect(std::string_view next_url, int) {
  if (next_url.starts_with("https://")) return base::Ok();
  return base::Fail(kErrRedirectRefused);
}

vshttp::ClientOptions DownloadClientOptions() {
  vshttp::ClientOptions options;
  options.timeout = kRequestTimeout;
  options.redirect_rule = RequireHttpsRedirect;
  options.accept_compressed = false;
  return options;
}

base::Result<std::string> NormalizeDownloadUrl(std::string_view url) {
  KST_ASSIGN(base::Url parsed, base::ParseUrl(url));
  vshttp::Form form;
  std::string_view query = parsed.raw_query;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;  // malformed pairs are dropped
    form.emplace_back(std::move(*key), std::move(*value));
  }
  parsed.raw_query = vshttp::EncodeForm(std::move(form));
  parsed.force_query = false;
  return parsed.String();
}

base::Result<std::string> ChecksumFile(const std::string& path,
                                       std::string_view algorithm) {
  const std::string name = base::ToLowerAscii(base::TrimSpace(algorithm));
  const EVP_MD* md = nullptr;
  if (name == "md5") {
    md = EVP_md5();
  } else if (name.empty() || name == "sha256" || name == "sha-256") {
    md = EVP_sha256();
  } else {
    return base::Fail(base::Error("unsupported checksum algorithm " +
                                  base::Quote(algorithm)));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(),
                                                         EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  std::vector<unsigned char> buffer(kHashChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return base::Fail(ErrnoError("read", path, err));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

HttpDownloader::HttpDownloader(vshttp::Client client, WaitFunc wait)
    : client_(std::move(client)), wait_(std::move(wait)) {
  if (!wait_) {
    wait_ = [](const base::Context& ctx, base::Duration d) {
      return ctx.SleepFor(d);
    };
  }
}

base::Result<int64_t> HttpDownloader::ContentLength(const base::Context& ctx,
                                                    const std::string& url) {
  if (!url.starts_with("https://")) {
    return base::Fail("only HTTPS URLs are allowed");
  }
  KST_ASSIGN(const std::string normalized, NormalizeDownloadUrl(url));
  KST_ASSIGN(vshttp::Request request, vshttp::NewRequest("HEAD", normalized));
  DiscardSink sink;
  vshttp::Transfer transfer = client_.Send(ctx, request, sink);
  if (transfer.error) {
    if (ctx.Done()) return base::Fail(ctx.Err());
    return base::Fail(transfer.error);
  }
  if (!IsSuccess(transfer.reply.status_code)) {
    return base::Fail(base::Error(
        "HEAD returned HTTP " + std::to_string(transfer.reply.status_code)));
  }
  return transfer.reply.ContentLength();
}

base::Status HttpDownloader::Download(const base::Context& ctx,
                                      const downloads::Request& request,
                                      downloads::ProgressQueue* progress) {
  if (!request.url.starts_with("https://")) {
    return base::Fail("only HTTPS downloads are allowed");
  }
  base::Result<std::string> url = NormalizeDownloadUrl(request.url);
  if (!url) {
    return base::Fail(base::Wrap(url.error(), "invalid download URL"));
  }
  const std::string file = BaseName(request.destination_path);
  base::log::Info("download started", {{"file", file}, {"resume", request.resume}});
  KST_TRY(MakeFolders(fs::path(request.destination_path).parent_path()));

  const std::string partial = request.destination_path + ".partial";
  int64_t offset = 0;
  struct stat st;
  if (request.resume && ::stat(partial.c_str(), &st) == 0) offset = st.st_size;

  for (int attempt = 1;; ++attempt) {
    KST_ASSIGN(vshttp::Request http, vshttp::NewRequest("GET", *url));
    http.headers.emplace_back("User-Agent", kUserAgent);
    // A compressed reply would number its bytes apart from the file's, and
    // a resumed download asks for a range of the file's own bytes.
    http.headers.emplace_back("Accept-Encoding", "identity");
    if (offset > 0) {
      http.headers.emplace_back("Range",
                                "bytes=" + std::to_string(offset) + "-");
    }
    PartialFileSink sink(request, partial, offset, progress);
    vshttp::Transfer transfer = client_.Send(ctx, http, sink);
    if (sink.failure()) return base::Fail(sink.failure());
    const int status = transfer.reply.status_code;
    if (sink.began() && !IsSuccess(status)) transfer.error = base::Error();
    if (transfer.error) {
      if (ctx.Done()) return base::Fail(ctx.Err());
      // Only a request that got no reply is sent again, and not when the
      // answer cannot change (a refused redirect, a certificate).
      if (transfer.reply.status_code != 0 || attempt == kAttempts ||
          base::Is(transfer.error, kErrRedirectRefused) ||
          !vshttp::Classify(transfer.error).retryable) {
        return base::Fail(transfer.error);
      }
      base::log::Warn("download request failed, retrying",
                      {{"file", file},
                       {"attempt", attempt},
                       {"error", transfer.error}});
      if (!wait_(ctx, kRetryWait)) return base::Fail(ctx.Err());
      continue;
    }
    if (!IsSuccess(status)) {
      base::log::Warn("download rejected by server",
                      {{"file", file}, {"status", status}});
      return base::Fail(
          base::Error("download returned HTTP " + std::to_string(status)));
    }
    // An empty body never reached the sink.
    if (!sink.began()) sink.Begin(transfer.reply);
    if (sink.failure()) return base::Fail(sink.failure());
    KST_TRY(sink.Close());
    if (!request.expected_checksum.empty()) {
      KST_ASSIGN(const std::string actual,
                 ChecksumFile(partial, request.checksum_algorithm));
      if (!base::EqualFoldAscii(actual, request.expected_checksum)) {
        base::log::Warn("download checksum mismatch", {{"file", file}});
        return base::Fail(base::Error("checksum mismatch: expected " +
                                      request.expected_checksum + ", got " +
                                      actual));
      }
    }
    base::log::Info("download completed",
                    {{"file", file}, {"bytes", sink.written()}});
    if (::rename(partial.c_str(), request.destination_path.c_str()) != 0) {
      return base::Fail(ErrnoError("rename", partial, errno));
    }
    return base::Ok();
  }
}

}  // namespace kestrune::platform::downloader
