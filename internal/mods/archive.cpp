/*
 * Reads the metadata of a mod archive and copies single mod files with POSIX calls.
 * ReadModArchiveInfo turns the reader's errors into an empty record or an INVALID_MOD_FILE
 * failure. CopyModFile opens and checks the source and prepares the folder, then CopyInto streams
 * the bytes through CopyBytes and WriteAll. Their failures travel back up to CopyModFile, which
 * removes the target.
 */
#include "internal/mods/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/fserror.hpp"
#include "base/log.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::mods {

namespace modinfo = velquist::modinfo;

base::Result<ModArchiveInfo> ReadModArchiveInfo(const std::string& path) {
  base::Result<ModArchiveInfo> info = modinfo::ReadArchive(path);
  if (info) return info;
  const base::Error& err = info.error();
  if (base::Is(err, modinfo::kErrNotZipArchive) ||
      base::Is(err, modinfo::kErrModinfoNotFound)) {
    return ModArchiveInfo{};
  }
  if (base::Is(err, modinfo::kErrModinfoTooLarge)) {
    return base::Fail(
        errs::New(errs::kInvalidModFile, "modinfo.json is unexpectedly large"));
  }
  if (base::Is(err, modinfo::kErrInvalidModinfo)) {
    return base::Fail(
        errs::New(errs::kInvalidModFile,
                  "The downloaded mod contains an invalid modinfo.json", err));
  }
  return base::Fail(errs::New(errs::kInvalidModFile,
                              "Could not inspect the downloaded mod archive",
                              err));
}

namespace {

base::Error ErrnoError(std::string_view what, int err) {
  return base::Wrap(
      base::Error(std::error_code(err, std::generic_category()).message()),
      std::string(what));
}

// Closes the descriptor when dropped.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the failure a late write error shows as.
  base::Status Close() {
    // Cleared before closing so that the destructor does not close the same number again, which
    // another thread may have been given by then.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return base::Fail(ErrnoError("close", errno));
    return base::Ok();
  }

 private:
  int fd_;
};

base::Status WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(ErrnoError("write", errno));
    }
    // A write may take only part of the data: if 40000 of 65536 bytes go out, the next round
    // writes the remaining 25536.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Status CopyBytes(const base::Context& ctx, int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    // Checked once per block of at most 64 KiB, and again when an interrupted read is retried.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(ErrnoError("read", errno));
    }
    if (n == 0) return base::Ok();
    KST_TRY(WriteAll(to, buffer, static_cast<size_t>(n)));
  }
}

base::Status CopyInto(const base::Context& ctx, int source,
                      const std::string& target) {
  // O_NOFOLLOW refuses a link in the target's place, and O_TRUNC keeps an older, longer file from
  // leaving its tail behind the copy.
  Fd out(::open(target.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (out.get() < 0) return base::Fail(ErrnoError("create", errno));
  KST_TRY(CopyBytes(ctx, source, out.get()));
  return out.Close();
}

}  // namespace

base::Result<int64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is no folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) {
      return base::Fail(base::kErrNotExist);
    }
    return base::Fail(ErrnoError("stat", errno));
  }
  if (!S_ISREG(st.st_mode)) return base::Fail(base::kErrNotExist);
  return static_cast<int64_t>(st.st_size);
}

base::Status CopyModFile(const base::Context& ctx, const std::string& source,
                         const std::string& target) {
  // O_NONBLOCK: a FIFO put in the file's place is refused, not waited on.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (in.get() < 0) return base::Fail(ErrnoError("open", errno));
  struct stat st {};
  // Looks at the open descriptor, not the path, so the file checked is the one copied even if the
  // path is replaced meanwhile.
  if (::fstat(in.get(), &st) != 0) return base::Fail(ErrnoError("stat", errno));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::kErrNotExist);
  std::error_code ec;
  const std::filesystem::path parent =
      std::filesystem::path(target).parent_path();
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return base::Fail(ErrnoError("create folder", ec.value()));
    // Set explicitly because the umask limits the mode of new folders. Only the innermost folder
    // gets it, an existing one keeps its mode, and a failure here does not stop the copy.
    std::filesystem::permissions(parent, std::filesystem::perms(0755), ec);
  }
  base::Status copied = CopyInto(ctx, in.get(), target);
  // Reached for any CopyInto failure, while the earlier returns leave the target untouched. ENOENT
  // means there was nothing to remove; another removal failure is only logged, so the caller still
  // gets the copy's own error.
  if (!copied && ::unlink(target.c_str()) != 0 && errno != ENOENT) {
    base::log::Debug(
        "could not remove the incomplete mod copy",
        {{"path", target}, {"error", ErrnoError("remove", errno)}});
  }
  return copied;
}

}  // namespace kestrune::mods
