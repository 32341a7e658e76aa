/*
 * Hashes files, lists an instance's configuration files, and records a folder's contents so that
 * later additions can be removed again. The folder methods open a confined Dir and share the
 * recursive Walk, whose callback decides for each entry what to do and whether to descend.
 * Snapshot and RemoveAdded belong together: the set of relative paths from the first is the
 * `before` of the second, for the same folder.
 */
#include "internal/platform/instancepackage/files.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include "base/text.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"

namespace kestrune::platform::instancepackage {

namespace {

using confinedfs::Dir;

// An empty base adds no slash, so paths stay relative: "" and "Mods" give "Mods", then "Mods" and
// "a.zip" give "Mods/a.zip".
std::string Join(std::string_view base, std::string_view name) {
  return base.empty() ? std::string(name)
                      : std::string(base) + "/" + std::string(name);
}

// Calls `visit` for every entry below `dir`, folders before their
// contents; a folder is entered only when `visit` returns true for it.
base::Status Walk(const Dir& dir, const std::string& rel,
                  const std::function<base::Result<bool>(
                      const std::string&, const confinedfs::Entry&)>& visit) {
  // The entries are listed in full before the first visit, so a visit may delete the entry it is
  // given, as RemoveAdded does.
  KST_ASSIGN(std::vector<confinedfs::Entry> entries, dir.List());
  for (const confinedfs::Entry& entry : entries) {
    const std::string path = Join(rel, entry.name);
    KST_ASSIGN(bool enter, visit(path, entry));
    if (enter && S_ISDIR(entry.info.st_mode)) {
      KST_ASSIGN(Dir sub, dir.OpenDir(entry.name));
      KST_TRY(Walk(sub, path, visit));
    }
  }
  return base::Ok();
}

bool IsLauncherFile(std::string_view name) {
  // Any letter case: the package reader refuses them all.
  return base::ToLowerAscii(name).starts_with(".kestrune");
}

}  // namespace

base::Result<std::string> Files::Sha256(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a fifo that has no writer.
  confinedfs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return base::Fail(confinedfs::SystemError("open", path, errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(),
                                                        EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  // Reading in pieces of 256 KiB keeps memory use independent of the file size.
  std::string buffer(256 * 1024, '\0');
  while (true) {
    ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0) return base::Fail(confinedfs::SystemError("read", path, errno));
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(md.get(), digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xa7 becomes "a7". The 32 bytes of a SHA-256 digest give 64 digits
    // after the "sha256:" prefix.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

base::Result<std::vector<std::string>> Files::CollectConfigs(
    const std::string& instance_dir) {
  KST_ASSIGN(Dir root, Dir::Open(instance_dir));
  std::vector<std::string> out;
  KST_ASSIGN(auto settings, root.Examine("clientsettings.json"));
  if (settings && S_ISREG(settings->st_mode))
    out.push_back("clientsettings.json");
  KST_ASSIGN(auto config, root.Examine("Config"));
  // Without a Config folder the result holds at most the settings file, which is no error.
  if (!config || !S_ISDIR(config->st_mode)) return out;
  KST_ASSIGN(Dir folder, root.OpenDir("Config"));
  KST_TRY(Walk(folder, "Config",
               [&](const std::string& path,
                   const confinedfs::Entry& entry) -> base::Result<bool> {
                 // Returning false also keeps Walk out of a launcher folder, so nothing inside it
                 // is collected.
                 if (IsLauncherFile(entry.name)) return false;
                 if (S_ISREG(entry.info.st_mode)) out.push_back(path);
                 return S_ISDIR(entry.info.st_mode);
               }));
  // Gives an order that does not depend on the folder listing. Comparison is by byte, so
  // "Config/..." comes before "clientsettings.json".
  std::sort(out.begin(), out.end());
  return out;
}

bool Files::IsRegularFile(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a regular file gives false, as does a missing path.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

base::Result<std::optional<std::set<std::string>>> Files::Snapshot(
    const std::string& dir) {
  auto root = Dir::Open(dir);
  if (!root) {
    // A missing folder gives no set at all, which callers can tell from the empty set of an empty
    // folder.
    if (confinedfs::ErrnoOf(root.error()) == ENOENT) return std::nullopt;
    return base::Fail(root.error());
  }
  std::set<std::string> paths;
  KST_TRY(Walk(*root, "",
               [&](const std::string& path,
                   const confinedfs::Entry& entry) -> base::Result<bool> {
                 // Folders are recorded too; otherwise RemoveAdded would take an old folder for a
                 // new one and delete it whole.
                 paths.insert(path);
                 return S_ISDIR(entry.info.st_mode);
               }));
  return std::optional<std::set<std::string>>(std::move(paths));
}

base::Status Files::RemoveAdded(const std::string& dir,
                                const std::set<std::string>& before) {
  KST_ASSIGN(Dir root, Dir::Open(dir));
  return Walk(root, "",
              [&](const std::string& path,
                  const confinedfs::Entry& entry) -> base::Result<bool> {
                // A known folder is still entered, since additions may lie inside it. With "Mods"
                // in the set and "Mods/b.zip" not, only the zip goes. Only paths are compared, so
                // a known file whose content changed stays.
                if (before.contains(path)) return S_ISDIR(entry.info.st_mode);
                KST_TRY(root.RemoveAll(path));
                // The entry is gone with everything below it, so Walk must not try to open it.
                return false;
              });
}

}  // namespace kestrune::platform::instancepackage
