// gzip-compressed tar sources. libarchive only decompresses (its raw format
// over its gzip filter); the 512-byte tar headers are read here, because
// libarchive hides a pax global header and reports contiguous files as
// regular ones, and the refusals depend on the raw type flag.
#include <archive.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/filesystem/archive_internal.hpp"

namespace kestrune::platform::filesystem::detail {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kReadBlockSize = 1 << 20;
// Extended headers and long names are metadata of one entry; anything
// larger is no honest archive.
constexpr int64_t kMaxMetadataSize = 1 << 20;

base::Error TarError(std::string_view reason) {
  return base::Error("invalid tar archive: " + std::string(reason));
}
base::Error UnexpectedEof() { return TarError("unexpected EOF"); }
base::Error BadHeader() { return TarError("invalid tar header"); }

// The gzip magic bytes and the deflate method.
bool StartsWithGzipHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[3] = {};
  return in.read(head, sizeof(head)) && head[0] == '\x1f' &&
         head[1] == '\x8b' && head[2] == '\x08';
}

// The decompressed bytes of a gzip file, served from libarchive's blocks.
class GzipStream {
 public:
  static base::Result<std::unique_ptr<GzipStream>> Open(
      const std::string& path) {
    std::unique_ptr<GzipStream> stream(new GzipStream());
    archive* a = stream->archive_;
    if (a == nullptr) return base::Fail("invalid gzip archive: out of memory");
    archive_read_support_filter_gzip(a);
    archive_read_support_format_raw(a);
    if (archive_read_open_filename(a, path.c_str(), kReadBlockSize) !=
        ARCHIVE_OK) {
      // Opening decompresses the first block already: behind a gzip header,
      // data that ends early is a broken tar archive.
      const std::string reason = stream->LastError();
      if (StartsWithGzipHeader(path)) return base::Fail(TarError(reason));
      return base::Fail(base::Error("invalid gzip archive: " + reason));
    }
    if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
      return base::Fail("invalid gzip archive: gzip: invalid header");
    }
    // The gzip header was read: a failure from here on is data that ends
    // or breaks before the tar headers are whole.
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) {
      stream->eof_ = true;
    } else if (next != ARCHIVE_OK) {
      return base::Fail(TarError(stream->LastError()));
    }
    return stream;
  }

  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  ~GzipStream() {
    if (archive_ != nullptr) archive_read_free(archive_);
  }

  // Up to `size` bytes into `out`; fewer only at the end of the data.
  base::Result<size_t> ReadFull(char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      KST_ASSIGN(const bool more, Fill());
      if (!more) break;
      const size_t n = std::min(size - done, available_);
      std::memcpy(out + done, current_, n);
      Consume(n);
      done += n;
    }
    return done;
  }

  // Hands the next `size` bytes to `sink` in the blocks they arrive in.
  template <typename Sink>
  base::Status Stream(int64_t size, Sink&& sink) {
    while (size > 0) {
      KST_ASSIGN(const bool more, Fill());
      if (!more) return base::Fail(UnexpectedEof());
      const size_t n = static_cast<size_t>(
          std::min<int64_t>(size, static_cast<int64_t>(available_)));
      KST_TRY(sink(current_, n));
      Consume(n);
      size -= static_cast<int64_t>(n);
    }
    return base::Ok();
  }

  base::Status Skip(int64_t size) {
    return Stream(size, [](const char*, size_t) { return base::Ok(); });
  }

 private:
  GzipStream() : archive_(archive_read_new()) {}

  std::string LastError() const {
    const char* text = archive_error_string(archive_);
    return text != nullptr ? text : "unknown error";
  }

  void Consume(size_t n) {
    current_ += n;
    available_ -= n;
  }

  // Whether bytes are available; fails with libarchive's reason.
  base::Result<bool> Fill() {
    if (available_ > 0) return true;
    if (eof_) return false;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int r = archive_read_data_block(archive_, &block, &size, &offset);
      if (r == ARCHIVE_EOF) {
        eof_ = true;
        return false;
      }
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        return base::Fail(TarError(LastError()));
      }
      if (size == 0) continue;
      current_ = static_cast<const char*>(block);
      available_ = size;
      return true;
    }
  }

  archive* archive_;
  const char* current_ = nullptr;
  size_t available_ = 0;
  bool eof_ = false;
};

int64_t PaddedSize(int64_t size) {
  return (size + static_cast<int64_t>(kBlock) - 1) /
         static_cast<int64_t>(kBlock) * static_cast<int64_t>(kBlock);
}

// A NUL-terminated field of the header.
std::string Field(const char* block, size_t offset, size_t size) {
  const char* start = block + offset;
  const void* nul = std::memchr(start, '\0', size);
  const size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start)
                     : size;
  return std::string(start, length);
}

// Octal with surrounding blanks and NULs, or base-256 (GNU) when the high
// bit of the first byte is set.
std::optional<int64_t> Number(const char* block, size_t offset, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(block + offset);
  if ((p[0] & 0x80) != 0) {
    if ((p[0] & 0x40) != 0) return std::nullopt;  // negative
    int64_t value = p[0] & 0x3f;
    for (size_t i = 1; i < size; ++i) {
      if (value > (INT64_MAX >> 8)) return std::nullopt;
      value = (value << 8) | p[i];
    }
    return value;
  }
  size_t i = 0;
  while (i < size && (p[i] == ' ' || p[i] == '\0')) ++i;
  size_t end = size;
  while (end > i && (p[end - 1] == ' ' || p[end - 1] == '\0')) --end;
  if (i == end) return 0;
  int64_t value = 0;
  for (; i < end; ++i) {
    if (p[i] < '0' || p[i] > '7') return std::nullopt;
    if (value > (INT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | (p[i] - '0');
  }
  return value;
}

bool ChecksumMatches(const char* block) {
  const std::optional<int64_t> stored = Number(block, 148, 8);
  if (!stored) return false;
  int64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const char c = (i >= 148 && i < 156) ? ' ' : block[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == unsigned_sum || *stored == signed_sum;
}

bool IsZeroBlock(const char* block) {
  return std::all_of(block, block + kBlock, [](char c) { return c == '\0'; });
}

struct Header {
  std::string name;
  std::string link_name;
  char type = '0';
  int64_t size = 0;
  mode_t perm = 0;
};

// Reads the headers of a tar stream one entry at a time, applying pax
// extended headers ('x') and GNU long names ('L', 'K') to the entry they
// precede; a pax global header ('g') is an entry of its own.
class TarReader {
 public:
  explicit TarReader(GzipStream& stream) : stream_(stream) {}

  // The next entry, or nullopt at the end of the archive. The caller reads
  // or skips exactly `size` bytes of data before the next call; the reader
  // skips the padding.
  base::Result<std::optional<Header>> Next() {
    KST_TRY(stream_.Skip(pending_padding_));
    pending_padding_ = 0;
    std::map<std::string, std::string> pax;
    std::optional<std::string> long_name;
    std::optional<std::string> long_link;
    for (;;) {
      char block[kBlock];
      KST_ASSIGN(const bool more, ReadBlock(block));
      if (!more) return std::optional<Header>();
      if (IsZeroBlock(block)) {
        KST_ASSIGN(const bool second, ReadBlock(block));
        if (!second || IsZeroBlock(block)) return std::optional<Header>();
        return base::Fail(BadHeader());
      }
      if (!ChecksumMatches(block)) return base::Fail(BadHeader());
      KST_ASSIGN(Header header, Parse(block));
      if (header.type == 'x' || header.type == 'L' || header.type == 'K') {
        if (header.size < 0 || header.size > kMaxMetadataSize) {
          return base::Fail(BadHeader());
        }
        std::string data(static_cast<size_t>(header.size), '\0');
        KST_ASSIGN(const size_t n, stream_.ReadFull(data.data(), data.size()));
        if (n != data.size()) return base::Fail(UnexpectedEof());
        KST_TRY(stream_.Skip(PaddedSize(header.size) - header.size));
        if (header.type == 'x') {
          KST_TRY(ParsePax(data, pax));
        } else {
          const size_t nul = data.find('\0');
          (header.type == 'L' ? long_name : long_link) = data.substr(0, nul);
        }
        continue;
      }
      if (long_name) header.name = *long_name;
      if (long_link) header.link_name = *long_link;
      if (auto it = pax.find("path"); it != pax.end()) header.name = it->second;
      if (auto it = pax.find("linkpath"); it != pax.end()) {
        header.link_name = it->second;
      }
      if (auto it = pax.find("size"); it != pax.end()) {
        char* end = nullptr;
        const long long size = std::strtoll(it->second.c_str(), &end, 10);
        if (it->second.empty() || *end != '\0' || size < 0) {
          return base::Fail(BadHeader());
        }
        header.size = size;
      }
      if (header.type == '\0' && header.name.ends_with('/')) header.type = '5';
      pending_padding_ = PaddedSize(header.size) - header.size;
      return std::optional<Header>(std::move(header));
    }
  }

  GzipStream& Data() { return stream_; }

 private:
  base::Result<bool> ReadBlock(char* block) {
    KST_ASSIGN(const size_t n, stream_.ReadFull(block, kBlock));
    if (n == 0) return false;
    if (n != kBlock) return base::Fail(UnexpectedEof());
    return true;
  }

  static base::Result<Header> Parse(const char* block) {
    Header header;
    header.type = block[156];
    std::optional<int64_t> size = Number(block, 124, 12);
    std::optional<int64_t> mode = Number(block, 100, 8);
    if (!size || !mode) return base::Fail(BadHeader());
    header.size = *size;
    header.perm = static_cast<mode_t>(*mode & 0777);
    header.name = Field(block, 0, 100);
    header.link_name = Field(block, 157, 100);
    // POSIX ustar keeps a name prefix; GNU ("ustar  ") uses that area for
    // other fields.
    if (std::memcmp(block + 257, "ustar\0", 6) == 0) {
      const std::string prefix = Field(block, 345, 155);
      if (!prefix.empty()) header.name = prefix + "/" + header.name;
    }
    return header;
  }

  // Records "<length> <key>=<value>\n".
  static base::Status ParsePax(std::string_view data,
                               std::map<std::string, std::string>& out) {
    while (!data.empty()) {
      const size_t space = data.find(' ');
      if (space == std::string_view::npos || space == 0) {
        return base::Fail(BadHeader());
      }
      size_t length = 0;
      for (char c : data.substr(0, space)) {
        if (c < '0' || c > '9' || length > data.size()) {
          return base::Fail(BadHeader());
        }
        length = length * 10 + static_cast<size_t>(c - '0');
      }
      if (length <= space + 1 || length > data.size() ||
          data[length - 1] != '\n') {
        return base::Fail(BadHeader());
      }
      const std::string_view record =
          data.substr(space + 1, length - space - 2);
      const size_t equals = record.find('=');
      if (equals == std::string_view::npos) return base::Fail(BadHeader());
      out[std::string(record.substr(0, equals))] =
          std::string(record.substr(equals + 1));
      data.remove_prefix(length);
    }
    return base::Ok();
  }

  GzipStream& stream_;
  int64_t pending_padding_ = 0;
};

bool IsRegular(char type) { return type == '0' || type == '\0'; }

// Runs `visit` for every entry; `visit` consumes the entry's data or leaves
// it to be skipped (returning false).
template <typename Visit>
base::Status ForEachEntry(const base::Context& ctx, const std::string& path,
                          Visit&& visit) {
  KST_ASSIGN(std::unique_ptr<GzipStream> stream, GzipStream::Open(path));
  TarReader reader(*stream);
  for (;;) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    KST_ASSIGN(std::optional<Header> header, reader.Next());
    if (!header) return base::Ok();
    KST_ASSIGN(const bool consumed, visit(*header, reader.Data()));
    if (!consumed) KST_TRY(reader.Data().Skip(header->size));
  }
}

}  // namespace

base::Result<int64_t> TarGzUncompressedSize(const base::Context& ctx,
                                            const std::string& path) {
  int64_t total = 0;
  KST_TRY(ForEachEntry(ctx, path,
                       [&](const Header& header,
                           GzipStream&) -> base::Result<bool> {
                         if (IsRegular(header.type)) total += header.size;
                         return false;
                       }));
  return total;
}

base::Status ExtractTarGz(const base::Context& ctx, const std::string& path,
                          const std::string& staging, UnpackState& state) {
  FolderMaker folders;
  return ForEachEntry(
      ctx, path,
      [&](const Header& header, GzipStream& data) -> base::Result<bool> {
        KST_ASSIGN(const std::string destination,
                   SafeArchiveDestination(staging, header.name));
        if (IsRegular(header.type)) {
          KST_TRY(folders.EnsureParent(destination));
          KST_ASSIGN(OutputFile out,
                     OutputFile::Create(destination, header.perm));
          KST_TRY(data.Stream(header.size,
                              [&](const char* bytes, size_t n) -> base::Status {
                                KST_TRY(out.Write(bytes, n));
                                state.Add(static_cast<int64_t>(n));
                                return base::Ok();
                              }));
          KST_TRY(out.Close());
          return true;
        }
        if (header.type == '5') {
          KST_TRY(folders.Ensure(destination));
          return false;
        }
        if (header.type == '1' || header.type == '2') {
          return base::Fail(
              base::Error("links are not allowed in archives: " + header.name));
        }
        return base::Fail(base::Error("unsupported archive entry type for " +
                                      header.name));
      });
}

}  // namespace kestrune::platform::filesystem::detail
