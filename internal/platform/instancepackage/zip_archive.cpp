#include "internal/platform/instancepackage/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>

#include "internal/platform/confinedfs/confinedfs.hpp"

namespace kestrune::platform::instancepackage {

const base::Error kErrOverBudget = base::Sentinel("entry exceeds its budget");

namespace {

constexpr int64_t kMaxCentralDirectory = 64 * 1024 * 1024;
constexpr size_t kReadPiece = 256 * 1024;

uint64_t Le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

base::Status ReadAt(int fd, int64_t offset, size_t size, std::string& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out.data() + done, size - done,
                        static_cast<off_t>(offset + done));
    if (n <= 0) return base::Fail("read central directory: short read");
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

// The names of the central directory, as stored, in order.
base::Result<std::vector<std::string>> StoredNames(const std::string& path) {
  confinedfs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::Fail("open archive: " + std::string(strerror(errno)));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return base::Fail("stat archive");
  const int64_t size = st.st_size;
  const int64_t tail_size = std::min<int64_t>(size, 65535 + 22);
  std::string tail;
  KST_TRY(ReadAt(fd.Get(), size - tail_size, tail_size, tail));
  auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  int64_t eocd = -1;
  for (int64_t i = tail_size - 22; i >= 0; --i) {
    if (Le(t + i, 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return base::Fail("no end of central directory");
  uint64_t count = Le(t + eocd + 10, 2);
  uint64_t cd_size = Le(t + eocd + 12, 4);
  uint64_t cd_offset = Le(t + eocd + 16, 4);
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    if (eocd < 20 || Le(t + eocd - 20, 4) != 0x07064b50) {
      return base::Fail("no zip64 end of central directory locator");
    }
    std::string record;
    KST_TRY(ReadAt(fd.Get(), static_cast<int64_t>(Le(t + eocd - 12, 8)), 56,
                   record));
    auto* r = reinterpret_cast<const unsigned char*>(record.data());
    if (Le(r, 4) != 0x06064b50) {
      return base::Fail("no zip64 end of central directory");
    }
    count = Le(r + 32, 8);
    cd_size = Le(r + 40, 8);
    cd_offset = Le(r + 48, 8);
  }
  if (cd_size > static_cast<uint64_t>(kMaxCentralDirectory) ||
      cd_offset + cd_size > static_cast<uint64_t>(size)) {
    return base::Fail("central directory out of bounds");
  }
  std::string cd;
  KST_TRY(ReadAt(fd.Get(), static_cast<int64_t>(cd_offset), cd_size, cd));
  auto* c = reinterpret_cast<const unsigned char*>(cd.data());
  std::vector<std::string> names;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 46 > cd.size() || Le(c + at, 4) != 0x02014b50) {
      return base::Fail("malformed central directory");
    }
    size_t name_len = Le(c + at + 28, 2);
    size_t extra_len = Le(c + at + 30, 2);
    size_t comment_len = Le(c + at + 32, 2);
    if (at + 46 + name_len > cd.size()) {
      return base::Fail("malformed central directory");
    }
    names.emplace_back(cd.data() + at + 46, name_len);
    at += 46 + name_len + extra_len + comment_len;
  }
  return names;
}

EntryType TypeOf(zip_t* za, zip_uint64_t index, std::string_view name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) !=
      0) {
    return name.ends_with('/') ? EntryType::kFolder : EntryType::kRegular;
  }
  if (opsys == ZIP_OPSYS_UNIX) {
    // The whole type field: S_IFSOCK shares S_IFREG's bit.
    switch ((attributes >> 16) & S_IFMT) {
      case 0:
      case S_IFREG:
        return name.ends_with('/') ? EntryType::kFolder : EntryType::kRegular;
      case S_IFDIR:
        return EntryType::kFolder;
      case S_IFLNK:
        return EntryType::kLink;
      default:
        return EntryType::kSpecial;
    }
  }
  constexpr zip_uint32_t kDosDirectory = 0x10;
  if (name.ends_with('/') || (attributes & kDosDirectory) != 0) {
    return EntryType::kFolder;
  }
  return EntryType::kRegular;
}

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const {
  zip_discard(archive);
}

ZipArchive::~ZipArchive() = default;

base::Result<ZipArchive> ZipArchive::Open(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    base::Error failure("open archive: " +
                        std::string(zip_error_strerror(&error)));
    zip_error_fini(&error);
    return base::Fail(failure);
  }
  ZipArchive archive;
  archive.archive_.reset(za);
  KST_ASSIGN(std::vector<std::string> names, StoredNames(path));
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<size_t>(count) != names.size()) {
    return base::Fail("central directory does not match the archive");
  }
  archive.entries_.reserve(names.size());
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, ZIP_FL_UNCHANGED, &st) != 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
      return base::Fail("read entry " + std::to_string(i) + ": " +
                        zip_strerror(za));
    }
    ZipEntry entry;
    entry.stored_name = std::move(names[i]);
    entry.type = TypeOf(za, i, entry.stored_name);
    entry.size = st.size > static_cast<zip_uint64_t>(INT64_MAX)
                     ? INT64_MAX
                     : static_cast<int64_t>(st.size);
    archive.entries_.push_back(std::move(entry));
  }
  return archive;
}

base::Status ZipArchive::Read(
    size_t index, int64_t budget,
    const std::function<base::Status(std::string_view)>& sink) {
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (file == nullptr) {
    return base::Fail("open entry " + entries_[index].stored_name + ": " +
                      zip_strerror(archive_.get()));
  }
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
  std::string buffer(kReadPiece, '\0');
  int64_t total = 0;
  while (true) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      return base::Fail("read entry " + entries_[index].stored_name + ": " +
                        zip_file_strerror(file));
    }
    if (n == 0) return base::Ok();
    total += n;
    if (total > budget) return base::Fail(kErrOverBudget);
    KST_TRY(sink(std::string_view(buffer.data(), static_cast<size_t>(n))));
  }
}

}  // namespace kestrune::platform::instancepackage
