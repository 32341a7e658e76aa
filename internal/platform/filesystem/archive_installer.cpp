/*
 * Installs a game from a zip, a gzipped tar or a directory: the source is checked against an
 * optional digest, unpacked into "<target>.partial", searched for its executable and then renamed
 * to the target. The old target is removed only after unpacking and the search have succeeded. The
 * helpers in detail create folders and output files, SafeArchiveDestination maps an entry name to
 * a path below the root, and FileSha256 computes the digest. Errors travel up as results, and a
 * scope guard removes the staging folder on the way out.
 */
#include "internal/platform/filesystem/archive_installer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/filesystem/archive_internal.hpp"
#include "internal/platform/filesystem/files.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::filesystem {

namespace fs = std::filesystem;
using securefs::ErrnoError;

namespace detail {

// Remembers the folders already made, so that many files in one folder cost a single MakeDirs. A
// folder is recorded only after success, so a failed one is tried again; one deleted in the
// meantime is not noticed.
base::Status FolderMaker::Ensure(const std::string& dir) {
  if (made_.contains(dir)) return base::Ok();
  KST_TRY(MakeDirs(dir, 0755));
  made_.insert(dir);
  return base::Ok();
}

// "/srv/game/a.txt" ensures "/srv/game". A bare name, or a file directly under "/", has no parent
// to make.
base::Status FolderMaker::EnsureParent(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return base::Ok();
  return Ensure(file.substr(0, slash));
}

base::Result<OutputFile> OutputFile::Create(const std::string& path,
                                            mode_t perm) {
  // A mode of 0 counts as not given. The mode applies only to a file that open creates, less the
  // umask; an existing file is emptied and keeps its own.
  if (perm == 0) perm = 0644;
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
             perm);
  if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
  return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  // Leaves one owner of the descriptor; otherwise both destructors would close it, and the second
  // could hit a file opened since under the same number.
  other.fd_ = -1;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status OutputFile::Write(const char* data, size_t size) {
  return securefs::WriteAll(fd_, std::string_view(data, size), path_);
}

// Reports a failed close, which the destructor ignores, so call it after the last write. The
// member is cleared first so that the destructor does not close again, even after a failure. A
// second call closes -1 and fails with EBADF.
base::Status OutputFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return base::Fail(ErrnoError("close", path_, errno));
  return base::Ok();
}

}  // namespace detail

namespace {

constexpr size_t kHashChunk = 128 * 1024;

std::string BaseName(const std::string& path) {
  return fs::path(path).filename().string();
}

bool IsExecutableName(std::string_view name) {
  const std::string lower = base::ToLower(name);
  return lower == "vintagestory" || lower == "vintagestory.exe";
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return base::CleanPath(path);
  std::error_code ec;
  return base::CleanPath(fs::current_path(ec).string() + "/" + path);
}

// Links and special files (FIFOs, sockets, devices) are refused when the
// walk reaches them, before anything is opened.
base::Status CopyTree(const base::Context& ctx, const std::string& source,
                      const std::string& destination,
                      detail::UnpackState& state) {
  KST_ASSIGN(const confinedfs::Dir from, confinedfs::Dir::Open(source));
  KST_ASSIGN(const confinedfs::Dir to, confinedfs::Dir::Open(destination));
  confinedfs::TreeCopy policy;
  policy.decide = [&](std::string_view rel, const confinedfs::Entry& entry)
      -> base::Result<confinedfs::Disposition> {
    const mode_t mode = entry.info.st_mode;
    if (S_ISDIR(mode) || S_ISREG(mode)) return confinedfs::Disposition::kCopy;
    const std::string path = from.Path() + "/" + std::string(rel);
    if (S_ISLNK(mode)) {
      return base::Fail(base::Error("symbolic links are not allowed: " + path));
    }
    return base::Fail(base::Error("special files are not allowed: " + path));
  };
  // Only counts progress and never stops the copy; cancellation reaches it through ctx.
  policy.on_step = [&](int64_t bytes) {
    state.Add(bytes);
    return base::Ok();
  };
  return confinedfs::CopyTree(ctx, from, to, policy);
}

base::Status UnpackSource(const base::Context& ctx, const std::string& source,
                          const std::string& staging,
                          const versions::ProgressFunc& progress) {
  struct stat st;
  // stat follows links, so the source itself may be a link to a folder or archive, while links
  // inside a folder are refused by CopyTree. Each branch determines the total size before it
  // unpacks, so that progress can be set against it.
  if (::stat(source.c_str(), &st) != 0) {
    return base::Fail(ErrnoError("stat", source, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    KST_ASSIGN(const int64_t total, DirectorySize(ctx, source));
    detail::UnpackState state(total, progress);
    return CopyTree(ctx, source, staging, state);
  }
  // The name alone picks the format, in any case: "Game.ZIP" is read as a zip. The lower-case copy
  // serves only this test; the file is opened under its real name.
  const std::string lower = base::ToLower(source);
  if (lower.ends_with(".zip")) {
    KST_ASSIGN(const int64_t total, detail::ZipUncompressedSize(source));
    detail::UnpackState state(total, progress);
    return detail::ExtractZip(ctx, source, staging, state);
  }
  if (lower.ends_with(".tar.gz") || lower.ends_with(".tgz")) {
    KST_ASSIGN(const int64_t total, detail::TarGzUncompressedSize(ctx, source));
    detail::UnpackState state(total, progress);
    return detail::ExtractTarGz(ctx, source, staging, state);
  }
  return base::Fail(base::Error(
      "unsupported game archive " + base::Quote(BaseName(source)) +
      "; use .zip, .tar.gz, .tgz, or a directory"));
}

}  // namespace

// Works on the text of the path and looks at nothing on disk. With root "/srv/game", the name
// "a\..\b.txt" gives "/srv/game/b.txt", while "../game2/x" gives "/srv/game2/x" and is refused. A
// name that resolves to the root itself is accepted.
base::Result<std::string> SafeArchiveDestination(const std::string& root,
                                                 std::string_view name) {
  const std::string base = Absolute(root);
  std::string relative(name);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  const std::string joined = base::CleanPath(base + "/" + relative);
  if (joined == base) return joined;
  // The closing slash keeps the sibling "/srv/game2" from passing as part of "/srv/game". The root
  // "/" already ends in one, and "//" would match no cleaned path.
  const std::string prefix = base == "/" ? base : base + "/";
  if (!joined.starts_with(prefix)) {
    return base::Fail(
        base::Error("unsafe archive path: " + std::string(name)));
  }
  return joined;
}

base::Result<std::string> FileSha256(const base::Context& ctx,
                                     const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(),
                                                        EVP_MD_CTX_free);
  std::vector<unsigned char> buffer(kHashChunk);
  // The lambda brings every outcome to the single close below; KST_TRY must come after that close,
  // or a failed read would leak the descriptor.
  base::Status hashed = [&]() -> base::Status {
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
      return base::Fail("sha256: cannot start the digest");
    }
    for (;;) {
      // Checked before each read, so a cancel takes effect within one chunk of 128 KiB.
      if (base::Error err = ctx.Err()) return base::Fail(err);
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::Fail(ErrnoError("read", path, errno));
      if (n == 0) return base::Ok();
      EVP_DigestUpdate(md.get(), buffer.data(), static_cast<size_t>(n));
    }
  }();
  ::close(fd);
  KST_TRY(hashed);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(md.get(), digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // The high half of each byte comes first: 0xa7 becomes "a7". The 32 bytes of SHA-256 give 64
  // digits.
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

namespace {

// The executable's path relative to `dir`.
base::Result<std::string> LocateExecutable(const std::string& dir,
                                           const std::string& relative_path) {
  if (!relative_path.empty()) {
    const std::string folder = Absolute(dir);
    const std::string relative = base::CleanPath(relative_path);
    const std::string joined = base::CleanPath(folder + "/" + relative);
    // With the folder "/srv/g", the path "../x" becomes "/srv/x" and is refused. A path that
    // resolves to the folder itself fails too, as it lacks the slash.
    if (!joined.starts_with(folder + "/")) {
      return base::Fail("executable path escapes the installation directory");
    }
    struct stat st;
    if (::stat(joined.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      return base::Fail(base::Error("executable not found: " + relative_path));
    }
    return joined.substr(folder.size() + 1);
  }
  std::string found;
  KST_TRY(Walk(base::Context::Background(), dir,
               [&](const WalkEntry& entry) -> base::Status {
                 if (S_ISDIR(entry.info.st_mode) ||
                     !IsExecutableName(
                         fs::path(entry.relative).filename().string())) {
                   return base::Ok();
                 }
                 found = entry.relative;
                 // Ends the walk at the first match, so the walk order decides between several.
                 // Walk has to turn this marker into success, or KST_TRY would return it as an
                 // error.
                 return base::Fail(kStopWalk);
               }));
  if (found.empty()) {
    return base::Fail(
        "Vintagestory executable was not found; specify its path relative to "
        "the archive root");
  }
  return found;
}

}  // namespace

base::Result<std::string> ArchiveInstaller::FindExecutable(
    const std::string& dir, const std::string& relative_path) {
  KST_ASSIGN(const std::string relative, LocateExecutable(dir, relative_path));
  return dir + "/" + relative;
}

base::Result<versions::InstalledFiles> ArchiveInstaller::Install(
    const base::Context& ctx, const std::string& source,
    const std::string& target, const std::string& executable_relative_path,
    const std::string& expected_sha256,
    const versions::ProgressFunc& progress) {
  // Runs before anything on disk is changed; an empty digest skips the check. Given with a
  // directory as source it fails, because reading a directory gives EISDIR.
  if (!expected_sha256.empty()) {
    KST_ASSIGN(const std::string actual, FileSha256(ctx, source));
    if (!base::EqualFoldAscii(actual, expected_sha256)) {
      base::log::Warn("game archive checksum mismatch");
      return base::Fail(base::Error("checksum mismatch: expected " +
                                    expected_sha256 + ", got " + actual));
    }
  }
  base::log::Info("installing game archive", {{"source", BaseName(source)}});

  const std::string staging = target + ".partial";
  // Leftovers of an interrupted install would otherwise mix with the new files.
  KST_TRY(RemoveTree(staging));
  KST_TRY(MakeDirs(staging, 0755));
  // Removed on every way out unless the install completed.
  base::ScopeExit guard([&staging] { (void)RemoveTree(staging); });

  KST_TRY(UnpackSource(ctx, source, staging, progress));
  // Found while the old target still exists, so a source without an executable leaves the old
  // installation as it was. The path is kept relative because the folder is about to be renamed.
  KST_ASSIGN(const std::string relative_executable,
             LocateExecutable(staging, executable_relative_path));
  // A directory cannot be renamed onto one that is not empty, so the old installation has to go
  // first. Staging lies beside the target, which lets a plain rename do the move.
  KST_TRY(RemoveTree(target));
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    return base::Fail(ErrnoError("rename", staging, errno));
  }
  // The staging name is gone after the rename. An error from here on is returned with the new
  // files left in the target.
  guard.Dismiss();

  const std::string executable = target + "/" + relative_executable;
  KST_TRY(MakeExecutable(executable));
  KST_ASSIGN(const int64_t size, DirectorySize(ctx, target));
  base::log::Info("game archive installed",
                  {{"source", BaseName(source)}, {"bytes", size}});
  return versions::InstalledFiles{executable, size};
}

}  // namespace kestrune::platform::filesystem
