#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace velquist::modinfo {

const base::Error kErrNotZipArchive = base::Sentinel("not a zip archive");
const base::Error kErrModinfoNotFound =
    base::Sentinel("archive does not contain modinfo.json");
const base::Error kErrModinfoTooLarge =
    base::Sentinel("modinfo.json is unexpectedly large");
const base::Error kErrInvalidModinfo =
    base::Sentinel("invalid modinfo.json content");

namespace {

constexpr std::string_view kModinfoName = "modinfo.json";

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

base::Error ZipFailure(zip_error_t* error) {
  return base::Error(zip_error_strerror(error));
}

base::Error ZipFailure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  base::Error err = ZipFailure(&error);
  zip_error_fini(&error);
  return err;
}

base::Error ErrnoFailure(int code) { return base::Error(std::strerror(code)); }

base::Status CheckRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(ErrnoFailure(errno));
  if (!S_ISREG(st.st_mode)) return base::Fail("not a regular file");
  // libzip takes an empty file for an empty archive; it is no archive.
  if (st.st_size == 0) return base::Fail(kErrNotZipArchive);
  return base::Ok();
}

base::Result<Archive> OpenArchive(const std::filesystem::path& path) {
  // Without O_NONBLOCK a FIFO given an archive's name would block the open
  // until some writer appears; it is refused below instead.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return base::Fail(base::Wrap(ErrnoFailure(errno), "open mod archive"));
  }
  if (base::Status regular = CheckRegular(fd); !regular) {
    ::close(fd);
    if (regular.error().SameAs(kErrNotZipArchive))
      return base::Fail(kErrNotZipArchive);
    return base::Fail(base::Wrap(regular.error(), "open mod archive"));
  }
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (za == nullptr) {
    ::close(fd);  // zip_fdopen owns the descriptor only on success
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
      return base::Fail(kErrNotZipArchive);
    }
    return base::Fail(base::Wrap(ZipFailure(code), "open mod archive"));
  }
  return Archive(za);
}

// The name with backslashes as slashes and one leading "./" dropped.
std::string NormalizedName(std::string_view raw) {
  std::string name(raw);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (std::string_view(name).starts_with("./")) name.erase(0, 2);
  return name;
}

std::string_view LastElement(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The metadata file at the root wins wherever it lies; otherwise the first
// one in a folder.
std::optional<zip_uint64_t> ChooseEntry(zip_t* za) {
  std::optional<zip_uint64_t> chosen;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw =
        zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    std::string name = NormalizedName(raw);
    if (base::EqualFoldAscii(name, kModinfoName)) {
      return static_cast<zip_uint64_t>(i);
    }
    if (!chosen && base::EqualFoldAscii(LastElement(name), kModinfoName)) {
      chosen = static_cast<zip_uint64_t>(i);
    }
  }
  return chosen;
}

base::Result<std::string> ReadEntry(zip_t* za, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > static_cast<zip_uint64_t>(kMaxModinfoSize)) {
    return base::Fail(kErrModinfoTooLarge);
  }
  Entry entry(zip_fopen_index(za, index, 0));
  if (!entry) {
    return base::Fail(
        base::Wrap(ZipFailure(zip_get_error(za)), "open modinfo.json"));
  }
  constexpr size_t kReadLimit = static_cast<size_t>(kMaxModinfoSize) + 1;
  std::string content;
  content.resize((st.valid & ZIP_STAT_SIZE)
                     ? std::min<size_t>(st.size + 1, kReadLimit)
                     : 64 * 1024);
  size_t used = 0;
  while (used < kReadLimit) {
    if (used == content.size())
      content.resize(std::min(content.size() * 2, kReadLimit));
    zip_int64_t n =
        zip_fread(entry.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      return base::Fail(base::Wrap(ZipFailure(zip_file_get_error(entry.get())),
                                   "read modinfo.json"));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > static_cast<size_t>(kMaxModinfoSize))
    return base::Fail(kErrModinfoTooLarge);
  content.resize(used);
  return content;
}

}  // namespace

base::Result<Info> ReadArchive(const std::filesystem::path& path) {
  KST_ASSIGN(Archive archive, OpenArchive(path));
  std::optional<zip_uint64_t> index = ChooseEntry(archive.get());
  if (!index) return base::Fail(kErrModinfoNotFound);
  KST_ASSIGN(std::string content, ReadEntry(archive.get(), *index));
  base::Result<Info> info = Parse(content);
  if (!info) return base::Fail(kErrInvalidModinfo);
  return info;
}

}  // namespace velquist::modinfo
