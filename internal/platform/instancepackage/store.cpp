/*
 * Opens, unpacks and writes instance packages. OpenPackage reads the manifest, checks every entry
 * and the manifest's references, and gives the result to an ArchiveAdapter, which opens the file
 * again for each extraction and repeats the checks it depends on. Extracted files go through
 * directory handles below the destination and are replaced atomically. Export runs the other way:
 * entries are queued in libzip, their data is read when the archive is closed, and the finished
 * ".partial" file is renamed over the target. Client settings pass through the sanitizer in both
 * directions.
 */
#include "internal/platform/instancepackage/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <set>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/instancepackage/manifest.hpp"
#include "internal/platform/instancepackage/names.hpp"
#include "internal/platform/instancepackage/zip_archive.hpp"

namespace kestrune::platform::instancepackage {

namespace fs = std::filesystem;
using confinedfs::Dir;
using instances::PackageManifest;

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0600;

base::Error Invalid(std::string message) {
  return errs::New(errs::kPackageInvalid, std::move(message));
}
base::Error Violation(std::string message) {
  return errs::New(errs::kPackageSecurityViolation, std::move(message));
}
// For problems with the files being exported; these are validation errors, whereas faults in a
// package being read use the two package codes above.
base::Error Refused(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}
base::Error TooLarge(std::string_view name) {
  return Invalid(
      fmt::format("Package entry {} exceeds the allowed size", name));
}
base::Error Escapes() {
  return Violation("Package file would escape the instance directory");
}

// Takes a bare file name, so a settings file in any subfolder matches as well, in any letter case.
bool IsClientSettings(std::string_view name) {
  return base::ToLowerAscii(name) == "clientsettings.json";
}

// ---- reading ------------------------------------------------------------

base::Result<std::string> ReadManifestText(ZipArchive& zip) {
  const auto& entries = zip.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto cleaned = CleanArchiveName(entries[i].stored_name);
    // A name that cannot be cleaned is passed over here; OpenPackage fails on it later when it
    // goes through the entries.
    if (!cleaned || *cleaned != kManifestName) continue;
    std::string text;
    base::Status read = zip.Read(i, kManifestLimit, [&](std::string_view p) {
      text.append(p);
      return base::Ok();
    });
    if (!read) {
      if (base::Is(read.error(), kErrOverBudget)) {
        return base::Fail(Invalid("The package manifest is too large"));
      }
      return base::Fail(Invalid("Could not read the package manifest"));
    }
    // An empty manifest is reported as a missing one.
    if (text.empty()) break;
    return text;
  }
  return base::Fail(Invalid("The package does not contain a manifest"));
}

base::Status CheckEntryType(EntryType type) {
  if (type == EntryType::kLink) {
    return base::Fail(Violation("Package contains a symbolic link"));
  }
  if (type == EntryType::kSpecial) {
    return base::Fail(Violation("Package contains a special file"));
  }
  return base::Ok();
}

// Config paths are compared in cleaned form, so "a.json" and "./a.json" count as the same path
// given twice. `pkg.entries` must be filled before this runs, with cleaned names that still carry
// their "configs/" or "mods/" prefix.
base::Status CheckReferencedEntries(const Package& pkg) {
  std::set<std::string> seen;
  for (const std::string& item : pkg.manifest.config_files) {
    auto cleaned = CleanArchiveName(item);
    if (!cleaned) {
      return base::Fail(
          Invalid("The package manifest references an unsafe config path"));
    }
    if (!seen.insert(*cleaned).second) {
      return base::Fail(
          Invalid("The package manifest references a config path twice"));
    }
    if (!pkg.entries.contains(std::string(kConfigPrefix) + *cleaned)) {
      return base::Fail(Invalid(
          "The package manifest references a config file that is missing "
          "from the archive"));
    }
  }
  for (const instances::PackageMod& mod : pkg.manifest.mods) {
    // A mod from another source has no file in the archive, so there is nothing to look up.
    if (mod.source != instances::kPackageSourceEmbedded) continue;
    if (base::TrimSpace(mod.file_name).empty()) {
      return base::Fail(Invalid(
          "The package manifest references an embedded mod without a file"));
    }
    auto cleaned = CleanArchiveName(std::string(kModPrefix) + mod.file_name);
    if (!cleaned) {
      return base::Fail(Invalid(
          "The package manifest references an unsafe embedded mod path"));
    }
    if (!pkg.entries.contains(*cleaned)) {
      return base::Fail(Invalid(
          "The package manifest references an embedded mod that is missing "
          "from the archive"));
    }
  }
  return base::Ok();
}

// Folds every open failure into one message for the user; the underlying error is dropped.
base::Result<ZipArchive> OpenZip(const std::string& path) {
  auto zip = ZipArchive::Open(path);
  if (!zip) {
    return base::Fail(Invalid("The file is not a valid Kestrune package"));
  }
  return zip;
}

// ---- confined writing ---------------------------------------------------

// The folder `rel` below `root`, created (0755) component by component; a
// link or another entry in the way is an escape.
base::Result<Dir> OpenTargetFolder(const Dir& root, std::string_view rel) {
  if (rel.empty()) return Dir::Open(root.Path());
  std::string walked;
  // For "Config/Sub" this makes "Config", then "Config/Sub". The last round sets `start` to one
  // past the end of `rel`, which ends the loop.
  for (size_t start = 0; start <= rel.size();) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    if (!walked.empty()) walked += '/';
    walked.append(rel.substr(start, slash - start));
    if (base::Status made = root.MakeDir(walked, kFolderMode); !made) {
      const int code = confinedfs::ErrnoOf(made.error());
      // These codes mean that something other than a real folder below the root is in the way, and
      // they become a security violation; others, such as a full disk, are passed on as they are.
      if (code == ELOOP || code == ENOTDIR || code == EEXIST || code == EXDEV) {
        return base::Fail(Escapes());
      }
      return base::Fail(made.error());
    }
    start = slash + 1;
  }
  // Opened again as a whole after the loop, because a component may have been swapped for a link
  // since it was made; the same codes are therefore checked once more.
  auto dir = root.OpenDir(rel);
  if (!dir) {
    const int code = confinedfs::ErrnoOf(dir.error());
    if (code == ELOOP || code == ENOTDIR || code == EXDEV) {
      return base::Fail(Escapes());
    }
  }
  return dir;
}

// Replaces `name` in `folder` with `content` (atomically, 0600); a link in
// its place is an escape rather than something to replace.
base::Result<confinedfs::AtomicReplacement> BeginFile(const Dir& folder,
                                                      const std::string& name) {
  KST_ASSIGN(std::optional<struct stat> existing, folder.Examine(name));
  if (existing && S_ISLNK(existing->st_mode)) return base::Fail(Escapes());
  return confinedfs::AtomicReplacement::Begin(folder, name, kFileMode);
}

// Streams entry `index` into `folder`/`name`. The entry may yield at most
// its declared size, and that size at most `limit`.
base::Status ExtractEntry(ZipArchive& zip, size_t index, int64_t limit,
                          const Dir& folder, const std::string& name,
                          const Sanitizer* sanitize) {
  const ZipEntry& entry = zip.Entries()[index];
  // Refused on the declared size before a replacement file is begun. The declared size is then the
  // budget for reading, so an entry that says 10 bytes and unpacks to more fails with the same
  // message.
  if (entry.size > limit) return base::Fail(TooLarge(entry.stored_name));
  auto over = [&](base::Status read) -> base::Status {
    if (!read && base::Is(read.error(), kErrOverBudget)) {
      return base::Fail(TooLarge(entry.stored_name));
    }
    return read;
  };
  KST_ASSIGN(confinedfs::AtomicReplacement file, BeginFile(folder, name));
  // Without a sanitizer the data is written piece by piece and is not held in memory, which
  // matters for mods of up to 512 MiB.
  if (sanitize == nullptr) {
    KST_TRY(over(zip.Read(index, entry.size, [&](std::string_view piece) {
      return file.Write(piece);
    })));
  } else {
    // The sanitizer needs the whole text, so it is collected first; the config limit bounds it at
    // 16 MiB.
    std::string content;
    KST_TRY(over(zip.Read(index, entry.size, [&](std::string_view piece) {
      content.append(piece);
      return base::Ok();
    })));
    auto clean = (*sanitize)(content);
    if (!clean) {
      return base::Fail(
          Invalid("The package contains invalid client settings"));
    }
    KST_TRY(file.Write(*clean));
  }
  // Reached only when the whole entry was read and written, so an error above returns before
  // `name` is replaced.
  return file.Commit();
}

// "Config/Sub/b.json" gives "Config/Sub" and "b.json"; a plain name gives an empty parent, which
// OpenTargetFolder takes as the root itself.
std::pair<std::string, std::string> SplitParent(std::string_view rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(rel)};
  return {std::string(rel.substr(0, slash)),
          std::string(rel.substr(slash + 1))};
}

// The folder of an absolute target opened confined below its own parent,
// so a link in the target folder's place is refused.
base::Result<Dir> OpenFolderOf(const std::string& folder) {
  fs::path path = fs::path(folder).lexically_normal();
  // A trailing slash leaves the path without a file name: "/a/b/" becomes "/a/b", so "/a" is
  // opened and "b" is the folder looked up in it.
  if (path.has_filename() == false) path = path.parent_path();
  auto parent = Dir::Open(path.parent_path().string());
  if (!parent) return base::Fail(parent.error());
  return OpenTargetFolder(*parent, path.filename().string());
}

// The first non-folder entry whose cleaned name is `cleaned`.
std::optional<size_t> FindEntry(const ZipArchive& zip,
                                std::string_view cleaned) {
  const auto& entries = zip.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].type == EntryType::kFolder) continue;
    auto name = CleanArchiveName(entries[i].stored_name);
    if (name && *name == cleaned) return i;
  }
  return std::nullopt;
}

// Holds the checked description of a package, not an open archive. The file at `package_.path`
// must therefore stay in place while the adapter is used, and since it could change between calls,
// names, types and sizes are checked again on each extraction.
class ArchiveAdapter final : public instances::PackageArchive {
 public:
  ArchiveAdapter(Package package, Sanitizer sanitize)
      : package_(std::move(package)), sanitize_(std::move(sanitize)) {}

  // Walks the archive rather than the manifest and extracts the entries that the manifest
  // declares. An error midway leaves the files written so far in place; undoing them is up to the
  // caller.
  base::Status ExtractConfigs(const base::Context& ctx,
                              const std::string& instance_dir) override {
    KST_ASSIGN(ZipArchive zip, OpenZip(package_.path));
    KST_ASSIGN(Dir root, Dir::Open(instance_dir));
    // Cleaned paths without the "configs/" prefix, the same form as `target.rel`.
    std::set<std::string> declared;
    for (const std::string& item : package_.manifest.config_files) {
      if (auto cleaned = CleanArchiveName(item)) declared.insert(*cleaned);
    }
    std::set<std::string> extracted;
    for (size_t i = 0; i < zip.Entries().size(); ++i) {
      const ZipEntry& entry = zip.Entries()[i];
      auto cleaned = CleanArchiveName(entry.stored_name);
      if (!cleaned || !cleaned->starts_with(kConfigPrefix) ||
          entry.type == EntryType::kFolder) {
        continue;
      }
      if (base::Error ended = ctx.Err()) return base::Fail(ended);
      KST_TRY(CheckEntryType(entry.type));
      // Runs before the test for being declared, so a config entry with a forbidden name fails the
      // import even when the manifest does not mention it.
      KST_ASSIGN(EntryTarget target, ValidateEntryName(*cleaned));
      if (!declared.contains(target.rel)) continue;
      auto [parent, name] = SplitParent(target.rel);
      KST_ASSIGN(Dir folder, OpenTargetFolder(root, parent));
      KST_TRY(ExtractEntry(zip, i, target.limit, folder, name,
                           IsClientSettings(name) ? &sanitize_ : nullptr));
      extracted.insert(target.rel);
    }
    // `extracted` holds nothing that is not in `declared`, so equal sizes mean equal sets. With
    // three paths declared and two found, this fails.
    if (extracted.size() != declared.size()) {
      return base::Fail(
          Invalid("A declared config file could not be extracted"));
    }
    return base::Ok();
  }

  base::Status ExtractEmbeddedMod(const base::Context& /*ctx*/,
                                  const std::string& file_name,
                                  const std::string& dest_dir) override {
    auto cleaned = CleanArchiveName(std::string(kModPrefix) + file_name);
    // A name that could not be cleaned is turned into a failed target, so the one test below
    // covers both cases and `*cleaned` may be used after it.
    auto target =
        cleaned ? ValidateEntryName(*cleaned) : base::Fail(base::Error());
    // The name must come through cleaning unchanged: "a.zip/" would be cleaned to "a.zip" and is
    // refused, because `file_name` itself is used as the name on disk.
    if (!target || target->rel != file_name) {
      return base::Fail(
          Invalid("The package contains an unsafe embedded mod path"));
    }
    KST_ASSIGN(ZipArchive zip, OpenZip(package_.path));
    std::optional<size_t> index = FindEntry(zip, *cleaned);
    if (!index) {
      return base::Fail(
          Invalid("The embedded mod file could not be found in the package"));
    }
    KST_TRY(CheckEntryType(zip.Entries()[*index].type));
    KST_ASSIGN(Dir folder, OpenFolderOf(dest_dir));
    return ExtractEntry(zip, *index, kModLimit, folder, file_name, nullptr);
  }

  base::Status ExtractIcon(const base::Context& /*ctx*/,
                           const std::string& target) override {
    // A package without an icon is a success, and `target` is left untouched.
    if (!package_.manifest.has_icon) return base::Ok();
    KST_ASSIGN(ZipArchive zip, OpenZip(package_.path));
    std::optional<size_t> index = FindEntry(zip, kIconName);
    if (!index) {
      return base::Fail(
          Invalid("The declared package icon could not be found"));
    }
    KST_TRY(CheckEntryType(zip.Entries()[*index].type));
    fs::path path(target);
    KST_ASSIGN(Dir folder, OpenFolderOf(path.parent_path().string()));
    return ExtractEntry(zip, *index, kIconLimit, folder,
                        path.filename().string(), nullptr);
  }

  PackageManifest Manifest() const override { return package_.manifest; }
  int64_t TotalSize() const override { return package_.total_size; }

 private:
  Package package_;
  Sanitizer sanitize_;
};

// ---- writing ------------------------------------------------------------

struct ZipWriter {
  zip_t* za = nullptr;
  // Covers each early return during an export: discarding drops the queued entries without writing
  // an archive. After a successful close the pointer must be set to null, since libzip has freed
  // the archive by then.
  ~ZipWriter() {
    if (za != nullptr) zip_discard(za);
  }
};

base::Error ZipFailure(zip_t* za, std::string_view what) {
  return base::Error(fmt::format("{}: {}", what, zip_strerror(za)));
}

// Mod archives and pictures are compressed already: deflating them again
// costs most of an export's time and makes the entry larger, so they are
// stored as they are. Every reader of ZIP archives reads both methods.
bool StoredUncompressed(std::string_view name) {
  // So "mods/A.ZIP" is stored, while "mods/b.dll" and the configs are deflated.
  if (name == kIconName) return true;
  return name.starts_with(kModPrefix) &&
         base::ToLowerAscii(name).ends_with(".zip");
}

// Adds `source` (owned from here on) as a 0644 regular file with DOS time
// 0, deflated unless its content is compressed already.
base::Status AddEntry(zip_t* za, const std::string& name,
                      zip_source_t* source) {
  // A null source is accepted so that callers can pass on the result of creating one without a
  // test of their own.
  if (source == nullptr) return base::Fail(ZipFailure(za, "add " + name));
  zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip takes over the source only when adding succeeds; after a failure it still belongs to
    // this function. A name that is already in the archive is one such failure, as no overwrite
    // flag is given.
    zip_source_free(source);
    return base::Fail(ZipFailure(za, "add " + name));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  const zip_int32_t method =
      StoredUncompressed(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  // The Unix mode sits in the upper 16 bits of the attributes: 0100644 is 0x81A4, which gives
  // 0x81A40000. The permissions and time of the source file are not carried over.
  if (zip_set_file_compression(za, i, method, 0) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX,
                                       (S_IFREG | 0644u) << 16) != 0 ||
      zip_file_set_dostime(za, i, 0, 0, 0) != 0) {
    return base::Fail(ZipFailure(za, "describe " + name));
  }
  return base::Ok();
}

base::Status AddBytes(zip_t* za, const std::string& name,
                      std::deque<std::string>& held, std::string bytes) {
  // libzip is given a pointer and does not copy, so the bytes must stay where they are until the
  // archive is closed. A deque keeps references to its elements valid when it grows at the end; a
  // vector would move its strings, and short ones keep their text inside the string object.
  const std::string& data = held.emplace_back(std::move(bytes));
  return AddEntry(za, name, zip_source_buffer(za, data.data(), data.size(), 0));
}

// Adds the regular file at `path` (links followed), streamed by libzip when
// the archive is closed; at most `limit` bytes.
base::Status AddFile(zip_t* za, const std::string& name,
                     const std::string& path, int64_t limit,
                     const char* not_regular, const char* too_large) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type and size are
  // then taken from the open descriptor, so they belong to the very file that will be read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::Fail(confinedfs::SystemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(Refused(not_regular));
  }
  if (st.st_size > limit) {
    ::close(fd);
    return base::Fail(Refused(too_large));
  }
  // From here the stream owns the descriptor, and once a source is made the source owns the
  // stream; it is closed by hand only when no source could be made.
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return base::Fail(confinedfs::SystemError("open", path, errno));
  }
  zip_source_t* source = zip_source_filep(za, file, 0, st.st_size);
  if (source == nullptr) ::fclose(file);
  return AddEntry(za, name, source);
}

// Reads one config below the instance folder for export. Names that begin with a package prefix or
// equal a fixed entry name are refused, so an instance file called "icon.png" cannot be listed as
// a config.
base::Result<std::string> ReadConfigFile(const Dir& root,
                                         const std::string& item,
                                         const Sanitizer& sanitize) {
  KST_ASSIGN(std::string cleaned, CleanArchiveName(item));
  if (cleaned.starts_with(kConfigPrefix) || cleaned.starts_with(kModPrefix) ||
      cleaned == kManifestName || cleaned == kIconName) {
    return base::Fail(Refused("Unsafe config path in package"));
  }
  auto opened = root.OpenRead(cleaned);
  if (!opened) {
    // A link on the path reads as ELOOP from the confined open and gets the same message as any
    // other entry that is not a regular file.
    if (confinedfs::ErrnoOf(opened.error()) == ELOOP) {
      return base::Fail(Refused("Config path is not a regular file"));
    }
    return base::Fail(base::Errorf(opened.error(),
                                   "config file is unavailable: {}",
                                   opened.error().Text()));
  }
  if (!S_ISREG(opened->info.st_mode)) {
    return base::Fail(Refused("Config path is not a regular file"));
  }
  if (opened->info.st_size > kConfigLimit) {
    return base::Fail(Refused("Config file is too large to export"));
  }
  std::string content;
  std::string buffer(64 * 1024, '\0');
  while (true) {
    ssize_t n = ::read(opened->fd.Get(), buffer.data(), buffer.size());
    if (n < 0) {
      return base::Fail(confinedfs::SystemError("read", item, errno));
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<size_t>(n));
    // The size is checked again while reading, because the file may grow after its size was taken.
    if (static_cast<int64_t>(content.size()) > kConfigLimit) {
      return base::Fail(Refused("Config file is too large to export"));
    }
  }
  if (IsClientSettings(fs::path(cleaned).filename().string())) {
    auto clean = sanitize(content);
    if (!clean) {
      return base::Fail(
          Refused("Could not sanitize client settings for export"));
    }
    return *clean;
  }
  return content;
}

// libzip stops the close when this returns nonzero.
int CancelRequested(zip_t*, void* state) {
  return static_cast<const base::Context*>(state)->Done() ? 1 : 0;
}

}  // namespace

// Builds the description that the adapter relies on. The manifest comes first, as the checks at
// the end compare it with the entries gathered in between.
base::Result<Package> OpenPackage(const std::string& path) {
  KST_ASSIGN(ZipArchive zip, OpenZip(path));
  KST_ASSIGN(std::string text, ReadManifestText(zip));
  Package pkg;
  pkg.path = path;
  KST_ASSIGN(pkg.manifest, DecodeManifest(text));
  if (static_cast<int64_t>(zip.Entries().size()) > kMaxEntries) {
    return base::Fail(Invalid("The package contains too many files"));
  }
  for (const ZipEntry& entry : zip.Entries()) {
    KST_ASSIGN(std::string cleaned, CleanArchiveName(entry.stored_name));
    // The manifest has been read already and folders carry no data, so neither is counted in the
    // total or put in the map. The name of a folder must still clean without error.
    if (cleaned == kManifestName || entry.type == EntryType::kFolder) continue;
    KST_TRY(CheckEntryType(entry.type));
    KST_ASSIGN(EntryTarget target, ValidateEntryName(cleaned));
    // Uses the declared size; whether the data keeps to it shows when the entry is extracted.
    if (entry.size > target.limit) return base::Fail(TooLarge(cleaned));
    pkg.total_size += entry.size;
    // Tested after each addition, so the sum stays far from overflow. Four mods of 512 MiB come to
    // exactly 2048 MiB and pass; one more byte fails.
    if (pkg.total_size > kTotalLimit) {
      return base::Fail(Invalid("The package is too large to import"));
    }
    pkg.entries[cleaned] = entry.size;
  }
  // The reverse is accepted: an icon that the manifest does not declare counts towards the size
  // but is not extracted.
  if (pkg.manifest.has_icon && !pkg.entries.contains(std::string(kIconName))) {
    return base::Fail(Invalid("The package declares an icon that is missing"));
  }
  KST_TRY(CheckReferencedEntries(pkg));
  return pkg;
}

base::Result<std::unique_ptr<instances::PackageArchive>> Store::Open(
    const std::string& path) {
  KST_ASSIGN(Package pkg, OpenPackage(path));
  return std::unique_ptr<instances::PackageArchive>(
      std::make_unique<ArchiveAdapter>(std::move(pkg), sanitize_));
}

base::Status Store::Write(const base::Context& ctx, const std::string& target,
                          const instances::PackageWriteSource& source) {
  const fs::path final_path = fs::path(target).lexically_normal();
  std::error_code ec;
  fs::create_directories(final_path.parent_path(), ec);
  if (ec) {
    return base::Fail(confinedfs::SystemError(
        "create", final_path.parent_path().string(), ec.value()));
  }
  // The note must exist before the partial file does, so that a process that ends in the middle
  // leaves a record of the export. If noting fails, no archive is begun.
  KST_ASSIGN(std::string note, journal_.Note(final_path.string()));
  base::Status written = WriteNoted(ctx, final_path, source);
  // Dropped after failure as well as success, since by then WriteNoted has renamed the partial
  // file or tried to remove it.
  ExportJournal::Drop(note);
  return written;
}

base::Status Store::WriteNoted(const base::Context& ctx,
                               const fs::path& final_path,
                               const instances::PackageWriteSource& source) {
  // Next to the target, so the rename stays within one folder and an existing package is replaced
  // in one step.
  const std::string partial = final_path.string() + ".partial";
  int code = 0;
  ZipWriter writer;
  // ZIP_TRUNCATE ignores the content of a partial file left by an earlier export.
  writer.za = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (writer.za == nullptr) {
    return base::Fail("create " + partial + ": libzip error " +
                      std::to_string(code));
  }
  zip_t* za = writer.za;
  std::deque<std::string> held;  // buffers libzip reads at close
  KST_TRY(AddBytes(za, std::string(kManifestName), held,
                   EncodeManifest(source.manifest)));

  if (!source.manifest.config_files.empty()) {
    KST_ASSIGN(Dir root, Dir::Open(source.instance_dir));
    for (const std::string& item : source.manifest.config_files) {
      if (base::Error ended = ctx.Err()) return base::Fail(ended);
      KST_ASSIGN(std::string content, ReadConfigFile(root, item, sanitize_));
      std::string name = std::string(kConfigPrefix) + item;
      std::ranges::replace(name, '\\', '/');
      KST_TRY(AddBytes(za, name, held, std::move(content)));
    }
  }
  for (const auto& [name, path] : source.embedded_mods) {
    if (base::Error ended = ctx.Err()) return base::Fail(ended);
    // Refuses a name with a folder part in either separator, so the entry lands directly under
    // "mods/", where the import rules expect it.
    if (name.empty() || fs::path(name).filename().string() != name ||
        name.find('\\') != std::string::npos) {
      return base::Fail(Refused("Embedded mod name is not a plain file name"));
    }
    KST_TRY(AddFile(za, std::string(kModPrefix) + name, path, kModLimit,
                    "Mod source is not a regular file",
                    "Mod file is too large to embed in the package"));
  }
  if (source.manifest.has_icon && !source.icon_path.empty()) {
    KST_TRY(AddFile(za, std::string(kIconName), source.icon_path, kIconLimit,
                    "Icon path is not a regular file",
                    "Icon file is too large to export"));
  }

  // A copy, because the callback takes a pointer to non-const. It has to live until zip_close
  // returns.
  base::Context cancel_ctx = ctx;
  zip_register_cancel_callback_with_state(za, CancelRequested, nullptr,
                                          &cancel_ctx);
  // Most of the work happens here: the queued files are read, compressed and written, and the
  // checks in the loops above no longer apply, hence the callback.
  if (zip_close(za) != 0) {
    // The message is taken while the archive still exists. A cancelled export reports the
    // context's error instead of libzip's.
    base::Error failure = ZipFailure(za, "write " + partial);
    // zip_discard in the writer removes libzip's temporary file.
    if (base::Error ended = ctx.Err()) return base::Fail(ended);
    return base::Fail(failure);
  }
  writer.za = nullptr;
  // The mode is set before the rename, so the package does not appear under its final name with
  // wider permissions.
  if (::chmod(partial.c_str(), kFileMode) != 0 ||
      ::rename(partial.c_str(), final_path.c_str()) != 0) {
    base::Error failure = confinedfs::SystemError("rename", partial, errno);
    // A partial file that is already gone is fine. Failing to remove it is just logged, and the
    // caller gets the error of the rename.
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
      base::log::Debug("could not remove the partial package",
                       {{"target", final_path.string()}, {"error", failure}});
    }
    return base::Fail(failure);
  }
  return base::Ok();
}

}  // namespace kestrune::platform::instancepackage
