/*
 * Takes session secrets from a plain-text JSON file into the credential store and erases the file
 * once each secret has been read back unchanged. Run drives the steps in a fixed order: read the
 * file, decode it, check the account ids, store and verify entry by entry, erase, record the
 * outcome. The checks on the file all come before the first store call, and erasing comes after
 * the last one, so a failure in between leaves the file for another run. The device and inode
 * noted while reading tie the erase step to the same file.
 */
#include "internal/platform/credentials/migrator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "base/fserror.hpp"
#include "base/json.hpp"
#include "base/wipe.hpp"
#include "internal/accounts/errors.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/credentials/strict_json.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::credentials {

namespace {

using base::json::Json;
using confinedfs::Fd;

constexpr size_t kMaxLegacyBytes = 1 << 20;
constexpr size_t kMaxAccountIdBytes = 128;
constexpr size_t kEraseChunk = 32768;

// The first is recorded before any store call, when the file or its ids are refused. The second
// follows a failed write or read-back, and the third means that all entries are stored but erasing
// the source failed.
constexpr std::string_view kBlocked = "blocked";
constexpr std::string_view kRetryRequired = "retry_required";
constexpr std::string_view kCleanupRequired = "cleanup_required";
constexpr std::string_view kComplete = "complete";

// The file as it was read: its bytes and its identity, so that only this
// very file is erased later.
struct LegacyFile {
  std::string bytes;
  dev_t device = 0;
  ino_t inode = 0;

  // Runs on each return path of Run, so the early failures need no wiping of their own.
  ~LegacyFile() { base::Wipe(bytes); }
};

// Absence is base::kErrNotExist.
base::Status ReadLegacyFile(const std::string& path, LegacyFile& out) {
  // lstat describes a link itself instead of what it points to, so a link is refused here without
  // opening its target.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return base::Fail(base::kErrNotExist);
    return base::Fail(securefs::ErrnoError("stat", path, errno));
  }
  if (S_ISLNK(st.st_mode)) {
    return base::Fail("legacy credential path is a symlink");
  }
  if (!S_ISREG(st.st_mode)) {
    return base::Fail("legacy credential path is not a regular file");
  }
  // O_NOFOLLOW makes the open fail with ELOOP if a link took the path after the lstat above.
  // O_NONBLOCK keeps the start-up thread from waiting if a FIFO did.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    if (errno == ELOOP)
      return base::Fail("legacy credential path is a symlink");
    return base::Fail(securefs::ErrnoError("open", path, errno));
  }
  struct stat opened {};
  // Type and identity are taken from the open descriptor, because the path may name another file
  // by now. The bytes read below and the recorded inode thus belong together.
  if (::fstat(fd.Get(), &opened) != 0) {
    return base::Fail(securefs::ErrnoError("stat", path, errno));
  }
  if (!S_ISREG(opened.st_mode)) {
    return base::Fail("legacy credential path is not a regular file");
  }
  // One byte over the limit, so the decoder sees an oversized file.
  out.bytes.assign(kMaxLegacyBytes + 1, '\0');
  size_t got = 0;
  while (got < out.bytes.size()) {
    ssize_t n =
        ::read(fd.Get(), out.bytes.data() + got, out.bytes.size() - got);
    // A signal may interrupt the read before any byte arrives; the loop then asks again for the
    // same range. Short reads are handled by advancing `got` until end of file or a full buffer.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(securefs::ErrnoError("read", path, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.bytes.resize(got);
  out.device = opened.st_dev;
  out.inode = opened.st_ino;
  return base::Ok();
}

struct LegacyEntry {
  std::string key;
  std::string signature;

  ~LegacyEntry() {
    base::Wipe(key);
    base::Wipe(signature);
  }
};

// Checks from the outside in: size, JSON syntax, key names and value types, version, then each
// entry's content. The first failed check determines the message. On failure `entries` may already
// hold some accounts, so the caller must use it only after success.
base::Status DecodeLegacy(std::string_view bytes,
                          std::map<std::string, LegacyEntry>& entries) {
  if (bytes.empty() || bytes.size() > kMaxLegacyBytes) {
    return base::Fail("legacy credential file has an invalid size");
  }
  Json doc;
  switch (ParseOne(bytes, doc)) {
    case ParseOutcome::kInvalid:
      return base::Fail("legacy credential file has an invalid schema");
    case ParseOutcome::kTrailingData:
      return base::Fail("legacy credential file contains trailing data");
    case ParseOutcome::kOk:
      break;
  }
  const base::Error invalid_schema(
      "legacy credential file has an invalid schema");
  if (!doc.is_object() || !OnlyKeys(doc, {"version", "secrets"})) {
    return base::Fail(invalid_schema);
  }
  const Json* version = base::json::Find(doc, "version");
  const Json* secrets = base::json::Find(doc, "secrets");
  if ((version != nullptr && !version->is_null() && !version->is_number()) ||
      (secrets != nullptr && !secrets->is_null() && !secrets->is_object())) {
    return base::Fail(invalid_schema);
  }
  // Every entry must have the known keys with texts, before any is judged.
  if (secrets != nullptr && secrets->is_object()) {
    for (const auto& [id, entry] : secrets->items()) {
      if (!entry.is_object() ||
          !OnlyKeys(entry, {"sessionkey", "sessionsignature"})) {
        return base::Fail(invalid_schema);
      }
      for (const auto& [name, value] : entry.items()) {
        // Null passes this check but leaves the text empty in the last loop, so
        // {"sessionkey":null} is reported as an invalid entry, not as an invalid schema.
        if (!value.is_string() && !value.is_null()) {
          return base::Fail(invalid_schema);
        }
      }
    }
  }
  // A missing or null version gets this far and is refused here, as is 1.0, which is a number but
  // not an integer. After this check `secrets` is surely an object, which the loop below relies
  // on.
  if (version == nullptr || !version->is_number_integer() || *version != 1 ||
      secrets == nullptr || secrets->is_null()) {
    return base::Fail("legacy credential file has an unsupported schema");
  }
  for (const auto& [id, entry] : secrets->items()) {
    // The entry is built in place in the map and filled through the reference, so a refused one is
    // wiped with the rest when the map is destroyed.
    LegacyEntry& out = entries[id];
    if (const Json* key = base::json::Find(entry, "sessionkey");
        key != nullptr && key->is_string()) {
      out.key = key->get<std::string>();
    }
    if (const Json* sig = base::json::Find(entry, "sessionsignature");
        sig != nullptr && sig->is_string()) {
      out.signature = sig->get<std::string>();
    }
    if (id.empty() || id.size() > kMaxAccountIdBytes || out.key.empty() ||
        out.signature.empty()) {
      return base::Fail("legacy credential file contains an invalid entry");
    }
  }
  return base::Ok();
}

// Compares without stopping at the first difference, so the time taken
// does not reveal where two equally long texts differ.
bool SameText(std::string_view a, std::string_view b) {
  // Different lengths do return early, so the length is not hidden. Otherwise every byte pair is
  // folded into `diff`, which stays 0 only if all pairs match.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool SameSecret(const LegacyEntry& entry, const accounts::Credential& read) {
  return SameText(entry.key, read.session_key) &&
         SameText(entry.signature, read.session_signature);
}

// Keeps the sentinel for a locked store and for denied permission, and turns every other store
// error into kErrStoreUnavailable. Callers can thus test the result with base::Is, while the text
// of the original error is dropped.
base::Error SecretStoreErrorForMigration(const base::Error& err) {
  if (base::Is(err, accounts::kErrStoreLocked)) {
    return base::Errorf(accounts::kErrStoreLocked,
                        "legacy credential migration requires an unlocked "
                        "operating-system credential store; source file was "
                        "retained: {}",
                        accounts::kErrStoreLocked.Text());
  }
  if (base::Is(err, accounts::kErrStorePermissionDenied)) {
    return base::Errorf(accounts::kErrStorePermissionDenied,
                        "operating-system credential store denied the legacy "
                        "migration; source file was retained: {}",
                        accounts::kErrStorePermissionDenied.Text());
  }
  return base::Errorf(accounts::kErrStoreUnavailable,
                      "operating-system credential store is unavailable for "
                      "legacy migration; source file was retained: {}",
                      accounts::kErrStoreUnavailable.Text());
}

// Overwrites the file that was read with zero bytes, truncates and deletes
// it. Anything else at the path (a link or another file swapped in since it
// was read) is left alone and reported.
base::Status BestEffortEraseAndRemove(const std::string& path,
                                      const LegacyFile& read) {
  // Opened without O_TRUNC, because the file must not change until its identity is checked, and
  // because the zeros are meant to go over the existing content.
  Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0)
    return base::Fail(securefs::ErrnoError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    return base::Fail(securefs::ErrnoError("stat", path, errno));
  }
  if (!S_ISREG(st.st_mode) || st.st_dev != read.device ||
      st.st_ino != read.inode) {
    return base::Fail("legacy credential file was replaced before erasing");
  }
  const std::string zeros(kEraseChunk, '\0');
  for (size_t done = 0; done < read.bytes.size();) {
    // The last chunk may be shorter: 70000 bytes are written as 32768, 32768 and 4464. The total
    // is the length read earlier, not the current file size.
    size_t n = std::min(kEraseChunk, read.bytes.size() - done);
    KST_TRY(securefs::WriteAll(fd.Get(), std::string_view(zeros).substr(0, n),
                               path));
    done += n;
  }
  // The zeros are synced before the file is cut to length 0. Without this the kernel could drop
  // the unwritten pages at the truncation, and the old content would not be overwritten on the
  // device.
  if (::fsync(fd.Get()) != 0) {
    return base::Fail(securefs::ErrnoError("sync", path, errno));
  }
  if (::ftruncate(fd.Get(), 0) != 0) {
    return base::Fail(securefs::ErrnoError("truncate", path, errno));
  }
  KST_TRY(fd.Close(path));
  // Remove the name only while it still names the erased file.
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != read.device ||
      now.st_ino != read.inode) {
    return base::Fail("legacy credential file was replaced before removal");
  }
  if (::unlink(path.c_str()) != 0) {
    return base::Fail(securefs::ErrnoError("remove", path, errno));
  }
  return base::Ok();
}

}  // namespace

Migrator::Migrator(const std::string& data_root, accounts::Credentials& store,
                   std::function<base::Time()> now)
    : legacy_path_(
          (std::filesystem::path(data_root) / kLegacyFileName).string()),
      state_path_((std::filesystem::path(data_root) / "security" /
                   kMigrationStateFileName)
                      .string()),
      store_(store),
      now_(std::move(now)) {}

base::Status Migrator::Run(const base::Context& ctx,
                           const std::vector<std::string>& existing_ids) {
  LegacyFile file;
  // No file is the normal case and ends the run without touching the state file. In the other
  // failure branches the result of WriteState is discarded, so that the caller gets the cause and
  // not a follow-up error.
  if (base::Status read = ReadLegacyFile(legacy_path_, file); !read) {
    if (base::Is(read.error(), base::kErrNotExist)) return base::Ok();
    (void)WriteState(kBlocked, 0);
    return base::Fail(
        base::Wrap(read.error(), "legacy credential migration blocked"));
  }
  std::map<std::string, LegacyEntry> entries;
  if (base::Status decoded = DecodeLegacy(file.bytes, entries); !decoded) {
    (void)WriteState(kBlocked, 0);
    return base::Fail(
        base::Wrap(decoded.error(), "legacy credential migration blocked"));
  }
  // A separate pass over all ids, so that one unknown account stops the migration before any
  // secret is stored. With entries a and b and only a known, a is not imported either.
  for (const auto& [id, entry] : entries) {
    if (std::find(existing_ids.begin(), existing_ids.end(), id) ==
        existing_ids.end()) {
      (void)WriteState(kBlocked, 0);
      return base::Fail(
          "legacy credential migration blocked: secret references unknown "
          "account metadata");
    }
  }
  int imported = 0;
  for (const auto& [id, entry] : entries) {
    accounts::Credential credential{entry.key, entry.signature};
    base::Status written = store_.Set(ctx, id, credential);
    // The copy is wiped before the result is looked at, which covers success and failure alike.
    base::Wipe(credential.session_key);
    base::Wipe(credential.session_signature);
    if (!written) {
      (void)WriteState(kRetryRequired, imported);
      return base::Fail(SecretStoreErrorForMigration(written.error()));
    }
    base::Result<accounts::Credential> back = store_.Get(ctx, id);
    // The comparison must come before the wipe below, which clears the text it reads. A failed Get
    // and a differing secret both count as not verified.
    const bool same = back && SameSecret(entry, *back);
    if (back) {
      base::Wipe(back->session_key);
      base::Wipe(back->session_signature);
    }
    if (!same) {
      (void)WriteState(kRetryRequired, imported);
      return base::Fail(
          "legacy credential migration verification failed; source file was "
          "retained");
    }
    // Counts entries that were stored and verified. A later run does not resume from this number:
    // it starts again with the first entry, as the file is still whole.
    ++imported;
  }
  // Reached only when every entry has been verified, since from here on the store may hold the
  // only copy.
  if (!BestEffortEraseAndRemove(legacy_path_, file)) {
    (void)WriteState(kCleanupRequired, imported);
    return base::Fail(
        "legacy credentials were imported but the plaintext source could not "
        "be removed");
  }
  // If this write fails, Run fails although the import is done and the file is gone. The next run
  // finds no file and succeeds.
  return WriteState(kComplete, imported);
}

base::Status Migrator::WriteState(std::string_view status, int imported) const {
  const std::filesystem::path folder =
      std::filesystem::path(state_path_).parent_path();
  // The folder must exist before the permissions are applied, and both happen before the state
  // file is written into it.
  KST_TRY(securefs::MakeDirs(folder, securefs::kDirMode));
  KST_TRY(securefs::Apply(folder, securefs::kDirMode, /*inheritable=*/false));
  base::json::OrderedJson doc;
  doc["version"] = 1;
  doc["status"] = status;
  doc["updatedAt"] = base::FormatRFC3339Nano(now_());
  // Zero is left out, so a missing "imported" means that no entry was verified, whatever the
  // status.
  if (imported != 0) doc["imported"] = imported;
  return atomicfile::Write(state_path_, base::json::Dump(doc) + "\n",
                           securefs::kFileMode);
}

}  // namespace kestrune::platform::credentials
