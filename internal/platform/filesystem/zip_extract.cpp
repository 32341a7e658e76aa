// ZIP sources, read with libzip in central-directory order.
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/filesystem/archive_internal.hpp"

namespace kestrune::platform::filesystem::detail {

namespace {

constexpr size_t kReadChunk = 256 * 1024;
// MS-DOS attribute bits.
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosDirectory = 0x10;

using ZipHandle = std::unique_ptr<zip_t, void (*)(zip_t*)>;

void Discard(zip_t* archive) {
  if (archive != nullptr) zip_discard(archive);
}

base::Result<ZipHandle> OpenZip(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    // With no archive handle to query, the message comes from a temporary error built from the
    // code. Its text is copied into a string before zip_error_fini releases the error.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return base::Fail(base::Error("invalid ZIP archive: " + text));
  }
  return ZipHandle(archive, Discard);
}

std::string ZipErrorText(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

// What an entry is, from its name and its external attributes: Unix-made
// entries carry a full mode; others carry MS-DOS attributes.
struct EntryKind {
  bool directory = false;
  bool symlink = false;
  mode_t perm = 0;
};

// Returns a plain file with perm 0 when the attributes can't be read or come from another system;
// the name alone can still make it a directory.
EntryKind KindOf(zip_t* archive, zip_uint64_t index, const std::string& name) {
  EntryKind kind;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system,
                                       &attributes) == 0) {
    if (system == ZIP_OPSYS_UNIX) {
      // The Unix mode sits in the high 16 bits: 0x81ED0000 gives 0100755, a regular file with perm
      // 0755. The 0777 mask below drops the set-user-ID, set-group-ID and sticky bits.
      const mode_t mode = attributes >> 16;
      kind.symlink = S_ISLNK(mode);
      kind.directory = S_ISDIR(mode);
      kind.perm = mode & 0777;
    } else if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS ||
               system == ZIP_OPSYS_VFAT) {
      kind.directory = (attributes & kDosDirectory) != 0;
      kind.perm = (attributes & kDosReadOnly) != 0 ? 0444 : 0666;
    }
  }
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
    kind.directory = true;
  }
  return kind;
}

base::Status CopyEntry(zip_t* archive, zip_uint64_t index,
                       const std::string& name, uint64_t declared,
                       const std::string& destination, mode_t perm,
                       UnpackState& state) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(
      zip_fopen_index(archive, index, 0), zip_fclose);
  if (!entry) return base::Fail(base::Error(ZipErrorText(archive)));
  KST_ASSIGN(OutputFile out, OutputFile::Create(destination, perm));
  std::vector<char> buffer(kReadChunk);
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return base::Fail(base::Error(
          "read " + name + ": " + zip_error_strerror(zip_file_get_error(
                                      entry.get()))));
    }
    if (n == 0) break;
    // libzip hands out more bytes than an entry declares without a word.
    written += static_cast<uint64_t>(n);
    // Checked before the write, so the chunk that goes over is not written. With 300,000 declared,
    // reads of 262,144 and 37,856 bytes pass and one further byte fails. A shorter entry is not
    // refused here.
    if (written > declared) {
      return base::Fail(base::Error("invalid ZIP archive: " + name +
                                    " is larger than its declared size"));
    }
    KST_TRY(out.Write(buffer.data(), static_cast<size_t>(n)));
    state.Add(n);
  }
  return out.Close();
}

}  // namespace

// Adds up the sizes that entries declare, without unpacking anything. An entry with no known size
// counts as 0, so the total can fall short of what ExtractZip writes.
base::Result<int64_t> ZipUncompressedSize(const std::string& path) {
  KST_ASSIGN(ZipHandle archive, OpenZip(path));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  int64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) ==
            0 &&
        (st.valid & ZIP_STAT_SIZE) != 0) {
      total += static_cast<int64_t>(st.size);
    }
  }
  return total;
}

// Stops at the first failure and leaves what it has already written in staging.
base::Status ExtractZip(const base::Context& ctx, const std::string& path,
                        const std::string& staging, UnpackState& state) {
  KST_ASSIGN(ZipHandle archive, OpenZip(path));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  FolderMaker folders;
  for (zip_int64_t i = 0; i < count; ++i) {
    // Cancellation is polled between entries; CopyEntry is given no context.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    // ZIP_FL_ENC_RAW returns the name bytes as stored, without converting their encoding. An entry
    // without a name can't be placed, so it fails the archive.
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      return base::Fail(
          base::Error("invalid ZIP archive: " + ZipErrorText(archive.get())));
    }
    const std::string name = st.name;
    // Runs for directories and links too, so a name refused here ends the extraction whatever the
    // entry is.
    KST_ASSIGN(const std::string destination,
               SafeArchiveDestination(staging, name));
    const EntryKind kind = KindOf(archive.get(), index, name);
    // Tested before the directory flag, because a Unix link whose name ends in "/" carries both
    // flags.
    if (kind.symlink) {
      return base::Fail(
          base::Error("symbolic links are not allowed in archives: " + name));
    }
    if (kind.directory) {
      KST_TRY(folders.Ensure(destination));
      continue;
    }
    // An archive may hold "a/b.txt" with no entry for "a/", so the parent can't be assumed to
    // exist.
    KST_TRY(folders.EnsureParent(destination));
    // UINT64_MAX stands for an unknown size and turns off CopyEntry's limit, since no count can
    // exceed it.
    const uint64_t declared =
        (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : UINT64_MAX;
    KST_TRY(CopyEntry(archive.get(), index, name, declared, destination,
                      kind.perm, state));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::filesystem::detail
