/*
 * Maps version IDs and file names to paths below one root folder, and deletes what was stored
 * there. The marker that WriteMarker leaves in a folder is what RemoveVersion later compares with
 * the given ID, so a folder has to be marked before it can be removed that way.
 * RemoveInstallTarget looks at no marker and instead accepts just the path that VersionPath
 * derives from the ID. SweepLeftovers reads the markers itself, then sends each unrecorded folder
 * through RemoveVersion, so the same checks apply at start-up.
 */
#include "internal/platform/versionfs/versionfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/filesystem/files.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::versionfs {

namespace fs = std::filesystem;
using securefs::ErrnoError;

namespace {

// Compares ranges by hand, so the answer does not depend on the locale, and the bytes of non-ASCII
// characters are refused whether char is signed or not.
bool IsPlainNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Ignores case by raising a copy to upper case first: "lpt9" matches as "LPT9". "COM0" does not
// match because the digit must be 1 to 9, and "COM10" does not because it has five characters.
bool IsDeviceName(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kNames = {"CON", "PRN",
                                                             "AUX", "NUL"};
  const std::string upper = [&] {
    std::string s(stem);
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  }();
  for (std::string_view name : kNames) {
    if (upper == name) return true;
  }
  return upper.size() == 4 &&
         (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// The ID without its last extension (from the last "." after the last
// separator on).
std::string_view Stem(std::string_view id) {
  const size_t slash = id.find_last_of("/\\");
  const size_t dot = id.rfind('.');
  // A dot before the last separator belongs to a folder name: in "a.b/c" the dot is at 1 and the
  // slash at 3, so the whole ID comes back.
  if (dot == std::string_view::npos ||
      (slash != std::string_view::npos && dot < slash)) {
    return id;
  }
  return id.substr(0, dot);
}

bool IsPlainSegment(std::string_view id) {
  // The empty test has to come first, since back() on an empty view is undefined.
  if (id.empty() || id == "." || id == ".." || id.back() == '.') return false;
  for (char c : id) {
    if (!IsPlainNameChar(c)) return false;
  }
  // Testing the stem refuses "com1.txt" as well as "com1".
  if (IsDeviceName(Stem(id))) return false;
  // Else the install staging folder "<segment>.partial" of one version
  // would be the version folder of another.
  return !base::ToLowerAscii(id).ends_with(".partial");
}

// Each three bytes become four characters; one or two bytes left over become two or three, without
// "=". "CON" is 0x434F4E, which splits into 16, 52, 61 and 14 and gives "Q09O".
std::string Base64UrlNoPadding(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up to the exact length: 1 byte needs 2 characters, 2 need 3, and 3 need 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts a byte from 0x80 on could be sign-extended and overwrite the bits of its
    // neighbours.
    const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: "." is 0x2E0000 here, which gives 11 and 32, so "Lg".
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return base::CleanPath(path);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return base::CleanPath(cwd.string() + "/" + path);
}

// Compares cleaned text only, so a trailing slash makes no difference, but two routes to one
// folder through a link count as different.
bool SamePath(const std::string& a, const std::string& b) {
  return Absolute(a) == Absolute(b);
}

// True when `path` is `dir` or lies below it (both cleaned, absolute).
bool Within(std::string_view path, std::string_view dir) {
  // The separator test keeps "/data2" from counting as below "/data".
  return path == dir ||
         (path.size() > dir.size() && path.starts_with(dir) &&
          path[dir.size()] == '/');
}

base::Error NotOwned() {
  return errs::New(errs::kValidationError,
                   "Refusing to remove a directory not owned by the launcher");
}

base::Error Outside() {
  return errs::New(
      errs::kValidationError,
      "Refusing to remove a directory outside the launcher data folder");
}

// Gives nullopt when the marker cannot be opened, is not a regular file or fails to read. An empty
// marker is a different result: an empty string.
std::optional<std::string> ReadMarker(const confinedfs::Dir& dir) {
  base::Result<confinedfs::OpenedFile> file = dir.OpenRead(kMarkerFile);
  if (!file || !S_ISREG(file->info.st_mode)) return std::nullopt;
  std::string content;
  char buffer[4096];
  // A marker holds an ID of at most a few hundred bytes.
  while (content.size() <= 64 * 1024) {
    const ssize_t n = ::read(file->fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

std::optional<std::string> ReadLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return std::nullopt;
  // readlink adds no terminating zero; the returned count alone tells where the target ends.
  target.resize(static_cast<size_t>(n));
  return target;
}

// The first process whose executable or working folder lies inside `dir`
// (a real, absolute path): Linux removes files that are in use, so this
// stands in for the refusal a running game would cause.
std::optional<long> ProcessUsing(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::nullopt;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps the entries that are a number from start to end; names such as "self" are not
    // processes.
    if (end == entry->d_name || *end != '\0') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    for (const char* link : {"/exe", "/cwd"}) {
      std::optional<std::string> target = ReadLink(base + link);
      // The link may be unreadable because the process has just ended or belongs to another user;
      // the search goes on with the rest.
      if (!target) continue;
      // The kernel appends this text to the target once the file or folder is unlinked; left on,
      // it would spoil the comparison with `dir` itself.
      if (target->ends_with(" (deleted)")) {
        target->resize(target->size() - std::string_view(" (deleted)").size());
      }
      if (Within(*target, dir)) return pid;
    }
  }
  return std::nullopt;
}

}  // namespace

// "~" is not a plain character, so an encoded name never equals the folder name of a plain ID, and
// an ID that starts with "~" is itself encoded.
std::string SafeSegment(std::string_view id) {
  if (IsPlainSegment(id)) return std::string(id);
  return "~" + Base64UrlNoPadding(id);
}

// Made absolute once, so a later change of the working folder does not move the root.
Filesystem::Filesystem(std::string root) : root_(Absolute(root)) {}

std::string Filesystem::DownloadPath(std::string_view filename) const {
  return base::CleanPath(root_ + "/" + kDownloadsFolder + "/" +
                         std::string(filename));
}

std::string Filesystem::VersionPath(std::string_view id) const {
  return base::CleanPath(root_ + "/" + kVersionsFolder + "/" +
                         SafeSegment(id));
}

// Looks at existence only, not at the execute permission: whatever is not a folder counts, and
// links are followed.
bool Filesystem::ExecutableExists(const std::string& path) const {
  if (path.empty()) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

base::Status Filesystem::MakeExecutable(const std::string& path) const {
  return filesystem::MakeExecutable(path);
}

// The folder must already exist. The ID is written without a newline because RemoveVersion
// compares the whole content.
base::Status Filesystem::WriteMarker(const std::string& dir,
                                     std::string_view id) const {
  const std::string path = dir + "/" + kMarkerFile;
  // O_NOFOLLOW makes the open fail if the marker's name is a link, where O_TRUNC would otherwise
  // empty the link's target.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        securefs::kFileMode);
  if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
  // The lambda lets a failed step leave early and still reach the close below.
  base::Status written = [&]() -> base::Status {
    // The mode given to open applies only to a newly created file and is narrowed by the umask;
    // this sets it on an existing marker too.
    if (::fchmod(fd, securefs::kFileMode) != 0) {
      return base::Fail(ErrnoError("chmod", path, errno));
    }
    return securefs::WriteAll(fd, id, path);
  }();
  // A close error is reported only if the write went well; otherwise the earlier error is kept.
  if (::close(fd) != 0 && written) {
    return base::Fail(ErrnoError("close", path, errno));
  }
  return written;
}

base::Status Filesystem::RemoveDownload(const std::string& path) const {
  KST_TRY(filesystem::RemoveFile(path + ".partial"));
  return filesystem::RemoveFile(path);
}

base::Status Filesystem::RemoveInstallTarget(const std::string& dir,
                                             std::string_view id) const {
  if (!SamePath(dir, VersionPath(id))) {
    return base::Fail(
        errs::New(errs::kValidationError,
                  "Refusing to remove an unexpected game version directory"));
  }
  return filesystem::RemoveTree(dir);
}

base::Status Filesystem::RemoveVersion(const std::string& dir,
                                       std::string_view id) const {
  const std::string folder = Absolute(dir);
  // The root itself is refused too; past this check `folder` is longer than the root, which the
  // substr below relies on.
  if (!Within(folder, root_) || folder == root_) return base::Fail(Outside());
  // With root "/data", "/data/versions/1.0" becomes "versions/1.0"; the 1 skips the slash.
  const std::string rel = folder.substr(root_.size() + 1);
  // Through folder handles: a link on the way would lead outside.
  KST_ASSIGN(const confinedfs::Dir root, confinedfs::Dir::Open(root_));
  base::Result<confinedfs::Dir> version = root.OpenDir(rel);
  if (!version) {
    const int code = confinedfs::ErrnoOf(version.error());
    // These codes mean that something on the way is a link, is no folder or leads elsewhere. Other
    // failures, such as a missing folder, are reported as not owned.
    if (code == ELOOP || code == ENOTDIR || code == EXDEV) {
      return base::Fail(Outside());
    }
    return base::Fail(NotOwned());
  }
  const std::optional<std::string> marker = ReadMarker(*version);
  if (!marker || *marker != id) return base::Fail(NotOwned());
  // The links in /proc hold resolved paths, so the opened folder's real path is needed for the
  // comparison: the root may itself be reached through a link.
  const std::optional<std::string> real =
      ReadLink("/proc/self/fd/" + std::to_string(version->Descriptor()));
  if (std::optional<long> pid = ProcessUsing(real.value_or(folder))) {
    // Built as a plain system error, not a validation error, so callers can tell a busy folder
    // from a refused one.
    return base::Fail(base::Error(
        ErrnoError("remove", folder, EBUSY).Text() + " (in use by process " +
        std::to_string(*pid) + ")"));
  }
  return root.RemoveAll(rel);
}

base::Status Filesystem::RemoveVersionsRootIfEmpty(
    const std::string& removed_dir) const {
  const std::string versions = root_ + "/" + kVersionsFolder;
  const std::string parent = fs::path(Absolute(removed_dir)).parent_path();
  if (parent != versions) return base::Ok();
  // rmdir itself refuses a folder with content, so no separate emptiness check is needed that a
  // new install could slip past.
  if (::rmdir(versions.c_str()) == 0) return base::Ok();
  const int err = errno;
  // Already gone counts as done, and a system may report a non-empty folder with either of the
  // other two codes.
  if (err == ENOENT || err == ENOTEMPTY || err == EEXIST) return base::Ok();
  return base::Fail(ErrnoError("remove", versions, err));
}

namespace {

constexpr std::string_view kPartialSuffix = ".partial";

void RemoveLeftover(const confinedfs::Dir& folder, const std::string& name,
                    std::string_view what) {
  if (base::Status removed = folder.RemoveAll(name); !removed) {
    base::log::Warn("could not remove a leftover of a killed install",
                    {{"path", folder.Describe(name)},
                     {"error", removed.error()}});
    return;
  }
  base::log::Warn("removed a leftover of a killed install",
                  {{"kind", std::string(what)},
                   {"path", folder.Describe(name)}});
}

}  // namespace

void Filesystem::SweepLeftovers(const std::set<std::string>& recorded) const {
  base::Result<confinedfs::Dir> root = confinedfs::Dir::Open(root_);
  if (!root) return;
  base::Result<confinedfs::Dir> versions = root->OpenDir(kVersionsFolder);
  if (!versions) return;
  for (const confinedfs::Entry& entry :
       versions->List().value_or(std::vector<confinedfs::Entry>{})) {
    if (!S_ISDIR(entry.info.st_mode)) continue;
    // SafeSegment never yields a name with this ending, so no installed version is caught here; no
    // marker is asked for.
    if (entry.name.ends_with(kPartialSuffix)) {
      RemoveLeftover(*versions, entry.name, "staging folder");
      continue;
    }
    base::Result<confinedfs::Dir> version = versions->OpenDir(entry.name);
    if (!version) continue;
    const std::optional<std::string> marker = ReadMarker(*version);
    // A folder without a readable marker stays, since nothing shows that the launcher made it.
    if (!marker || recorded.contains(*marker)) continue;
    const std::string dir = root_ + "/" + kVersionsFolder + "/" + entry.name;
    // Uses the folder's actual name rather than VersionPath of the marker's ID, and skips folders
    // a process still uses, because RemoveVersion refuses them.
    if (base::Status removed = RemoveVersion(dir, *marker); !removed) {
      base::log::Warn("could not remove a version folder without a record",
                      {{"path", dir}, {"error", removed.error()}});
      continue;
    }
    base::log::Warn("removed a version folder without a record",
                    {{"path", dir}, {"id", *marker}});
  }
}

}  // namespace kestrune::platform::versionfs
