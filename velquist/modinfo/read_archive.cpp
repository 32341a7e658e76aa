// Mod archives are read with a small reader of the ZIP format's own rather
// than with libzip: opening an archive there converts every entry's DOS time
// with mktime, which re-reads the time zone file per entry while TZ is unset
// (the usual desktop), so a mod of a few hundred files cost as many stat
// calls. Only names, sizes, offsets and methods are read here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace velquist::modinfo {

// Callers tell these errors apart with SameAs, so the code below returns them without a prefix.
const base::Error kErrNotZipArchive = base::Sentinel("not a zip archive");
const base::Error kErrModinfoNotFound =
    base::Sentinel("archive does not contain modinfo.json");
const base::Error kErrModinfoTooLarge =
    base::Sentinel("modinfo.json is unexpectedly large");
const base::Error kErrInvalidModinfo =
    base::Sentinel("invalid modinfo.json content");

namespace {

// Compared without regard to ASCII case, either with a whole normalized name or with its last
// element.
constexpr std::string_view kModinfoName = "modinfo.json";

// Record layouts (APPNOTE 4.3): signatures and fixed sizes.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Far beyond any mod (about 100 bytes per entry), and it keeps a damaged
// size field from asking for gigabytes.
constexpr uint64_t kMaxDirectorySize = 64ull << 20;

// Little-endian whatever the host: bytes 50 4B give 0x4B50. The uint8_t casts keep a byte of 0x80
// or more from being sign-extended. The caller must have checked that the bytes read lie within
// the view; the same holds for U32 and U64.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) |
         static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
uint64_t U64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(U32(b, at)) |
         static_cast<uint64_t>(U32(b, at + 4)) << 32;
}

base::Error ErrnoFailure(int code) { return base::Error(std::strerror(code)); }

// Owns the descriptor and closes it on every way out of ReadArchive. Copying is off because two
// owners would close the same number twice.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// `size` bytes at `offset`; a file that ends before them is no archive
// (its records point past its end).
base::Result<std::string> ReadAt(const File& file, uint64_t offset,
                                 size_t size) {
  std::string out(size, '\0');
  size_t used = 0;
  // pread may return fewer bytes than asked, so the loop goes on from the bytes already read. An
  // interrupted call is simply repeated, and zero bytes means the end of the file came too soon.
  while (used < size) {
    ssize_t n = ::pread(file.fd(), out.data() + used, size - used,
                        static_cast<off_t>(offset + used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(ErrnoFailure(errno));
    if (n == 0) return base::Fail(kErrNotZipArchive);
    used += static_cast<size_t>(n);
  }
  return out;
}

// Returns the file size, from which the end record is located. Pipes, devices and folders are
// refused because they have no such size to count back from.
base::Result<uint64_t> CheckRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(ErrnoFailure(errno));
  if (!S_ISREG(st.st_mode)) return base::Fail("not a regular file");
  // An empty file would read as an empty archive; it is no archive.
  if (st.st_size == 0) return base::Fail(kErrNotZipArchive);
  return static_cast<uint64_t>(st.st_size);
}

// Where the central directory lies and how many records it claims. The offset also serves as the
// upper bound for entry data in DataOffset.
struct Directory {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t entries = 0;
};

// The end-of-central-directory record: the last one whose comment ends
// within the file.
std::optional<size_t> FindEndRecord(std::string_view tail) {
  if (tail.size() < kEndSize) return std::nullopt;
  // The test runs before the decrement, so a tail of exactly 22 bytes starts at 1 and is examined
  // at 0, and the unsigned index never wraps inside the body.
  for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    // A signature alone could be chance bytes inside a comment, so the comment length it claims
    // must fit as well. Bytes after the comment are tolerated.
    if (U32(tail, at) == kEndSignature &&
        at + kEndSize + U16(tail, at + 20) <= tail.size()) {
      return at;
    }
  }
  return std::nullopt;
}

// The zip64 records, or nothing when the file has none: a classic archive
// may hold exactly 65,535 entries.
base::Result<std::optional<Directory>> ReadZip64Directory(const File& file,
                                                          uint64_t locator_at) {
  KST_ASSIGN(std::string locator, ReadAt(file, locator_at, kZip64LocatorSize));
  // A missing locator is no error: LocateDirectory then takes the classic values literally. Once
  // the locator is there, a bad zip64 record does fail the archive.
  if (U32(locator, 0) != kZip64LocatorSignature) return std::nullopt;
  uint64_t end_at = U64(locator, 8);
  // Comparing before subtracting keeps the unsigned difference from wrapping. The 56 bytes of the
  // zip64 end record must fit before the locator.
  if (end_at > locator_at || locator_at - end_at < kZip64EndSize)
    return base::Fail(kErrNotZipArchive);
  KST_ASSIGN(std::string end, ReadAt(file, end_at, kZip64EndSize));
  if (U32(end, 0) != kZip64EndSignature) return base::Fail(kErrNotZipArchive);
  Directory dir{U64(end, 48), U64(end, 40), U64(end, 32)};
  // These are 64-bit values from the file, so offset + size could overflow and pass a plain sum
  // check; the difference cannot.
  if (dir.offset > end_at || end_at - dir.offset < dir.size)
    return base::Fail(kErrNotZipArchive);
  return std::optional<Directory>(dir);
}

// Reads the tail of the file once, finds the end record in it and turns its position into a file
// offset. The zip64 values replace the classic ones when they exist. The directory returned is
// known to end at or before its end record.
base::Result<Directory> LocateDirectory(const File& file, uint64_t file_size) {
  uint64_t tail_size = std::min<uint64_t>(file_size, kEndSize + kMaxCommentSize);
  uint64_t tail_at = file_size - tail_size;
  KST_ASSIGN(std::string tail,
             ReadAt(file, tail_at, static_cast<size_t>(tail_size)));
  std::optional<size_t> end = FindEndRecord(tail);
  if (!end) return base::Fail(kErrNotZipArchive);
  uint64_t end_at = tail_at + *end;
  Directory dir{U32(tail, *end + 16), U32(tail, *end + 12),
                U16(tail, *end + 10)};
  // A field of all ones says that the real value is in the zip64 record. One such field is enough
  // to look there.
  bool zip64 = dir.offset == 0xFFFFFFFF || dir.size == 0xFFFFFFFF ||
               dir.entries == 0xFFFF;
  // The locator sits directly before the end record, so with fewer than 20 bytes ahead of it there
  // can be none.
  if (zip64 && end_at >= kZip64LocatorSize) {
    KST_ASSIGN(std::optional<Directory> wide,
               ReadZip64Directory(file, end_at - kZip64LocatorSize));
    if (wide) return *wide;
  }
  // With offset 100, size 50 and the end record at 140, only 40 bytes are available and the
  // archive is refused.
  if (dir.offset > end_at || end_at - dir.offset < dir.size)
    return base::Fail(kErrNotZipArchive);
  return dir;
}

// One central-directory record, with its zip64 fields applied.
struct EntryRecord {
  uint16_t flags = 0;
  uint16_t method = 0;
  // Checksum of the uncompressed content, compared in ReadEntry.
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;
};

// The name with backslashes as slashes and one leading "./" dropped.
std::string NormalizedName(std::string_view raw) {
  std::string name(raw);
  // Slashes are unified before the prefix is tested, so ".\modinfo.json" becomes "./modinfo.json"
  // and then "modinfo.json", which counts as the root.
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (std::string_view(name).starts_with("./")) name.erase(0, 2);
  return name;
}

std::string_view LastElement(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // "x/y/modinfo.json" gives "modinfo.json", and a name without a slash is returned whole. The
  // result is a view into the argument, which must outlive it.
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Fields stored as all ones stand in the zip64 extra field, in this order.
void ApplyZip64Extra(std::string_view extra, EntryRecord& e) {
  // Walks a list of blocks, each a 16-bit id, a 16-bit size and the data. Fewer than four
  // remaining bytes end the walk.
  for (size_t at = 0; at + 4 <= extra.size();) {
    uint16_t id = U16(extra, at);
    size_t size = U16(extra, at + 2);
    // A block that claims more than is left is cut to what is there, so the reads in take stay in
    // bounds.
    std::string_view data = extra.substr(at + 4, std::min(size, extra.size() - at - 4));
    if (id == kZip64ExtraId) {
      size_t p = 0;
      auto take = [&](uint64_t& field) {
        // Only saturated fields take up room in the block. If just the local offset is all ones,
        // its value is the first eight bytes; a field that is not saturated must not advance p.
        // When the data runs out, the field keeps its all-ones value.
        if (field != 0xFFFFFFFF || p + 8 > data.size()) return;
        field = U64(data, p);
        p += 8;
      };
      // The uncompressed size comes first here, the reverse of the order in the central record.
      take(e.size);
      take(e.compressed_size);
      take(e.local_offset);
      return;
    }
    at += 4 + size;
  }
}

// The metadata file at the root wins wherever it lies; otherwise the first
// one in a folder. Every record is checked, so a damaged directory is no
// archive whatever entry it holds.
base::Result<std::optional<EntryRecord>> ChooseEntry(std::string_view records,
                                                     uint64_t count) {
  std::optional<EntryRecord> chosen;
  bool at_root = false;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // The subtraction cannot wrap: at only advances by a record size already found to fit. The
    // claimed count needs no limit of its own, since a count beyond the real records fails here
    // when the bytes run out.
    if (records.size() - at < kCentralSize ||
        U32(records, at) != kCentralSignature) {
      return base::Fail(kErrNotZipArchive);
    }
    size_t name_size = U16(records, at + 28);
    size_t extra_size = U16(records, at + 30);
    size_t comment_size = U16(records, at + 32);
    size_t record_size = kCentralSize + name_size + extra_size + comment_size;
    if (records.size() - at < record_size) return base::Fail(kErrNotZipArchive);
    std::string name =
        NormalizedName(records.substr(at + kCentralSize, name_size));
    // Once a root entry is chosen, later root entries no longer count, so the first of them wins.
    bool root = !at_root && base::EqualFoldAscii(name, kModinfoName);
    if (root ||
        (!chosen && base::EqualFoldAscii(LastElement(name), kModinfoName))) {
      EntryRecord e;
      e.flags = U16(records, at + 8);
      e.method = U16(records, at + 10);
      e.crc = U32(records, at + 16);
      e.compressed_size = U32(records, at + 20);
      e.size = U32(records, at + 24);
      e.local_offset = U32(records, at + 42);
      // The extra field lies directly behind the name. It is applied before the record is stored,
      // so the sizes and offset in the chosen entry are the final ones.
      ApplyZip64Extra(records.substr(at + kCentralSize + name_size, extra_size),
                      e);
      chosen = e;
      // This cannot reset the flag: with a root already chosen, both conditions above are false
      // and the block is not entered.
      at_root = root;
    }
    at += record_size;
  }
  return chosen;
}

// The prefix tells the stage: "open" for what flags, method or local header rule out, "read" for
// trouble in the data itself.
base::Error OpenFailure(std::string_view why) {
  return base::Wrap(base::Error(std::string(why)), "open modinfo.json");
}
base::Error ReadFailure(std::string_view why) {
  return base::Wrap(base::Error(std::string(why)), "read modinfo.json");
}

// Where the entry's data starts, after its local header.
base::Result<uint64_t> DataOffset(const File& file, const EntryRecord& e,
                                  const Directory& dir) {
  // The local header must lie wholly before the central directory, which also refuses an offset
  // still left at all ones by a short zip64 block.
  if (e.local_offset > dir.offset || dir.offset - e.local_offset < kLocalSize)
    return base::Fail(OpenFailure("local header outside the archive"));
  KST_ASSIGN(std::string local, ReadAt(file, e.local_offset, kLocalSize));
  if (U32(local, 0) != kLocalSignature)
    return base::Fail(OpenFailure("local header missing"));
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the one in the central record.
  uint64_t start =
      e.local_offset + kLocalSize + U16(local, 26) + U16(local, 28);
  // Data must end before the directory begins. This bounds the reads that follow, whatever
  // compressed size the record claims.
  if (start > dir.offset || dir.offset - start < e.compressed_size)
    return base::Fail(OpenFailure("entry data outside the archive"));
  return start;
}

// One byte more than allowed, so that content of exactly the limit can be told from content that
// exceeds it.
constexpr size_t kReadLimit = static_cast<size_t>(kMaxModinfoSize) + 1;

base::Result<std::string> Inflate(const File& file, uint64_t start,
                                  uint64_t compressed_size) {
  z_stream z{};
  // Negative window bits select raw deflate data, which is how ZIP stores it, without a zlib
  // header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
    return base::Fail(ReadFailure("decompressor unavailable"));
  std::string out(std::min<size_t>(64 * 1024, kReadLimit), '\0');
  std::string chunk;
  uint64_t consumed = 0;
  int rc = Z_OK;
  base::Status failed = base::Ok();
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (consumed == compressed_size) {
        failed = base::Fail(ReadFailure("compressed data ends early"));
        break;
      }
      size_t n = static_cast<size_t>(
          std::min<uint64_t>(compressed_size - consumed, 64 * 1024));
      base::Result<std::string> read = ReadAt(file, start + consumed, n);
      if (!read) {
        failed = base::Fail(read.error());
        break;
      }
      // next_in points into chunk, so the string has to stay in place until zlib has used up its
      // bytes.
      chunk = std::move(*read);
      consumed += n;
      z.next_in = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_in = static_cast<uInt>(n);
    }
    if (z.total_out == out.size()) {
      if (out.size() == kReadLimit) break;  // too large: the caller says so
      // Doubling from 64 KiB reaches 1 MiB, and the cap then allows just the one byte beyond it.
      // The declared size is not used to size the buffer.
      out.resize(std::min(out.size() * 2, kReadLimit));
    }
    // Set anew on each pass because resize may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that a call made no progress, so it is not taken for damaged data.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      failed = base::Fail(ReadFailure("compression error"));
      break;
    }
  }
  // The loop leaves by break rather than return so that inflateEnd is reached after a failure too.
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!failed) return base::Fail(failed.error());
  return out;
}

base::Result<std::string> ReadEntry(const File& file, const EntryRecord& e,
                                    const Directory& dir) {
  // The checks that need only the central record come first, so an encrypted, oversized or
  // unsupported entry is refused without touching its data.
  if (e.flags & kFlagEncrypted)
    return base::Fail(OpenFailure("encrypted entry"));
  if (e.size > static_cast<uint64_t>(kMaxModinfoSize))
    return base::Fail(kErrModinfoTooLarge);
  if (e.method != kMethodStored && e.method != kMethodDeflated)
    return base::Fail(OpenFailure("compression method not supported"));
  KST_ASSIGN(uint64_t start, DataOffset(file, e, dir));
  std::string content;
  if (e.method == kMethodStored) {
    // A stored entry is read by its compressed size, which may disagree with the size checked
    // above, so it needs its own limit before memory is taken for it.
    if (e.compressed_size > static_cast<uint64_t>(kMaxModinfoSize))
      return base::Fail(kErrModinfoTooLarge);
    KST_ASSIGN(content, ReadAt(file, start,
                               static_cast<size_t>(e.compressed_size)));
  } else {
    KST_ASSIGN(content, Inflate(file, start, e.compressed_size));
  }
  // The declared size can be smaller than what inflating yields; output of limit plus one byte is
  // caught here.
  if (content.size() > static_cast<size_t>(kMaxModinfoSize))
    return base::Fail(kErrModinfoTooLarge);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                    static_cast<uInt>(content.size()));
  // The length is compared as well as the checksum, so a wrong declared size is an error even when
  // the bytes are intact.
  if (crc != e.crc || content.size() != e.size)
    return base::Fail(ReadFailure("CRC error"));
  return content;
}

base::Result<uint64_t> OpenArchive(const std::filesystem::path& path,
                                   int& fd_out) {
  // Without O_NONBLOCK a FIFO given an archive's name would block the open
  // until some writer appears; it is refused below instead.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return base::Fail(base::Wrap(ErrnoFailure(errno), "open mod archive"));
  }
  // Handed over before the file is checked: from here on the caller has to close it even when an
  // error is returned.
  fd_out = fd;
  base::Result<uint64_t> size = CheckRegular(fd);
  // The empty-file error passes through as it is, like the other cases of "not a zip archive"; the
  // rest get the prefix.
  if (!size && !size.error().SameAs(kErrNotZipArchive))
    return base::Fail(base::Wrap(size.error(), "open mod archive"));
  return size;
}

}  // namespace

// Locates the directory, loads it whole, picks one entry, then reads, verifies and parses that
// entry. Each step relies on bounds the previous one has checked, so their order matters.
base::Result<Info> ReadArchive(const std::filesystem::path& path) {
  int fd = -1;
  base::Result<uint64_t> size = OpenArchive(path, fd);
  // A negative descriptor means that nothing was opened, so there is nothing to own. The size
  // error is looked at only after File has taken the descriptor, which closes it in that case too.
  if (fd < 0) return base::Fail(size.error());
  File file(fd);
  if (!size) return base::Fail(size.error());
  base::Result<Directory> dir = LocateDirectory(file, *size);
  if (!dir) return base::Fail(dir.error());
  // Must come before ReadAt, which allocates the full size up front.
  if (dir->size > kMaxDirectorySize)
    return base::Fail(base::Wrap(base::Error("central directory too large"),
                                 "open mod archive"));
  KST_ASSIGN(std::string records,
             ReadAt(file, dir->offset, static_cast<size_t>(dir->size)));
  KST_ASSIGN(std::optional<EntryRecord> entry,
             ChooseEntry(records, dir->entries));
  if (!entry) return base::Fail(kErrModinfoNotFound);
  KST_ASSIGN(std::string content, ReadEntry(file, *entry, *dir));
  base::Result<Info> info = Parse(content);
  // The parser's own message is dropped; callers get the fixed error instead.
  if (!info) return base::Fail(kErrInvalidModinfo);
  return info;
}

}  // namespace velquist::modinfo
