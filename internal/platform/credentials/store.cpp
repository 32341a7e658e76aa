/*
 * Stores account credentials as small JSON blobs in a keyring backend and keeps a JSON file of
 * account ids whose commits are pending. A request is validated first; Set then encodes before it
 * calls the backend, while Get decodes what the backend returned. Backend failures pass through
 * MapStoreError, so callers can test for the accounts sentinels. The journal methods share one
 * mutex and one pattern: load the whole list under the lock, then rewrite the file or unlink it.
 * ReconcilePending joins the two halves by calling Delete for journalled ids that have no account.
 */
#include "internal/platform/credentials/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/wipe.hpp"
#include "internal/accounts/errors.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/credentials/strict_json.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::credentials {

namespace {

using base::json::Json;
using base::json::OrderedJson;

constexpr size_t kMaxAccountIdBytes = 128;
constexpr size_t kMaxSecretBytes = 65536;
// An off_t because it is compared with st_size; ReadJournal casts it to size_t for its buffer.
constexpr off_t kMaxJournalBytes = 65536;

const base::Error kErrInvalidJournal =
    base::Sentinel("invalid pending credential journal");

// A text made of the sentinels' texts and the cause's, joined by ": ", that
// matches each of them.
base::Error WrapSentinels(std::vector<base::Error> sentinels,
                          const base::Error& cause) {
  // For an unlock failure the text becomes the unlock-failed text, the unavailable text and then
  // the cause's text, so the most specific sentinel must come first in the list.
  std::string text;
  for (const base::Error& s : sentinels) {
    if (!text.empty()) text += ": ";
    text += s.Text();
  }
  if (cause) text += ": " + cause.Text();
  return base::Error::Make(std::move(text), cause, std::move(sentinels),
                           nullptr);
}

// Last resort for errors with neither a type nor a known sentinel. The text is lower-cased first,
// so "Keyring is LOCKED" matches "locked". The first match wins: a text with both "locked" and
// "denied" maps to locked. The backend's own words are replaced by a fixed sentence, and text
// without a keyword counts as unavailable.
base::Error MapUntypedStoreError(const base::Error& err) {
  const std::string text = base::ToLowerAscii(err.Text());
  if (text.find("locked") != std::string::npos) {
    return base::WrapText(accounts::kErrStoreLocked,
                          accounts::kErrStoreLocked.Text() +
                              ": native credential store is locked");
  }
  if (text.find("denied") != std::string::npos ||
      text.find("permission") != std::string::npos) {
    return base::WrapText(accounts::kErrStorePermissionDenied,
                          accounts::kErrStorePermissionDenied.Text() +
                              ": native credential store denied access");
  }
  return base::WrapText(accounts::kErrStoreUnavailable,
                        accounts::kErrStoreUnavailable.Text() +
                            ": native credential store operation failed");
}

// Runs before the keyring is called. Cancellation is tested first, so a cancelled request with a
// bad id reports unavailable, not permission denied.
base::Status ValidateRequest(const base::Context& ctx, std::string_view id) {
  if (ctx.Done()) {
    return base::Fail(base::WrapText(
        accounts::kErrStoreUnavailable,
        accounts::kErrStoreUnavailable.Text() + ": operation cancelled"));
  }
  if (!ValidAccountId(id)) {
    return base::Fail(
        base::WrapText(accounts::kErrStorePermissionDenied,
                       accounts::kErrStorePermissionDenied.Text() +
                           ": invalid account identifier"));
  }
  return base::Ok();
}

// Clears the document's own copies of the texts it holds.
template <typename J>
void WipeTexts(J& doc) {
  // Takes each value by reference, because wiping a copy would leave the document's text in
  // memory. Only top-level strings are reached, which is enough for the flat secret object with
  // its two texts.
  for (auto& value : doc) {
    if (value.is_string()) base::Wipe(value.template get_ref<std::string&>());
  }
}

// Refuses an empty key or signature, as DecodeSecret does, so Set cannot store an entry that Get
// would then reject for that reason. The ordered document keeps the keys in the order they are
// assigned here, which fixes the bytes of the blob.
base::Result<std::string> EncodeSecret(const accounts::Credential& c) {
  if (c.session_key.empty() || c.session_signature.empty()) {
    return base::Fail(accounts::kErrSecretCorrupt);
  }
  OrderedJson doc;
  doc["version"] = 1;
  doc["sessionKey"] = c.session_key;
  doc["sessionSignature"] = c.session_signature;
  std::string blob = base::json::Dump(doc);
  WipeTexts(doc);
  return blob;
}

// Every way a blob can be malformed gives the same kErrSecretCorrupt. The size is tested before
// parsing, so an oversized blob is never parsed.
base::Result<accounts::Credential> DecodeSecret(std::string_view blob) {
  if (blob.empty() || blob.size() > kMaxSecretBytes) {
    return base::Fail(accounts::kErrSecretCorrupt);
  }
  Json doc;
  ParseOutcome parsed = ParseOne(blob, doc);
  if (parsed != ParseOutcome::kOk || !doc.is_object()) {
    // The document can be an object even when the outcome is not kOk, so its texts are wiped on
    // this path too.
    if (doc.is_object()) WipeTexts(doc);
    return base::Fail(accounts::kErrSecretCorrupt);
  }
  const Json* version = base::json::Find(doc, "version");
  const Json* key = base::json::Find(doc, "sessionKey");
  const Json* signature = base::json::Find(doc, "sessionSignature");
  // The pointer tests must come before the dereferences. The integer test keeps out a version
  // written as 1.0, which would otherwise compare equal to 1.
  const bool valid =
      OnlyKeys(doc, {"version", "sessionKey", "sessionSignature"}) &&
      version != nullptr && version->is_number_integer() && *version == 1 &&
      key != nullptr && key->is_string() && signature != nullptr &&
      signature->is_string() &&
      !signature->get_ref<const std::string&>().empty() &&
      !key->get_ref<const std::string&>().empty();
  // The key and signature pointers lead into doc, so the texts are copied out before the wipe. The
  // verdict is kept in valid so that good and bad documents both pass through WipeTexts.
  accounts::Credential out;
  if (valid) {
    out.session_key = key->get<std::string>();
    out.session_signature = signature->get<std::string>();
  }
  WipeTexts(doc);
  if (!valid) return base::Fail(accounts::kErrSecretCorrupt);
  return out;
}

// Unknown keys and a single bad id make the whole journal invalid; nothing is skipped. A missing
// version is accepted, but one that is present must be the integer 1. A missing list means no ids,
// whereas a null list is an error.
base::Result<std::vector<std::string>> DecodeJournal(std::string_view text) {
  Json doc;
  if (ParseOne(text, doc) != ParseOutcome::kOk || !doc.is_object() ||
      !OnlyKeys(doc, {"version", "pendingAccountIds"})) {
    return base::Fail(kErrInvalidJournal);
  }
  if (const Json* version = base::json::Find(doc, "version");
      version != nullptr && !(version->is_number_integer() && *version == 1)) {
    return base::Fail(kErrInvalidJournal);
  }
  std::vector<std::string> ids;
  auto list = doc.find("pendingAccountIds");
  if (list == doc.end()) return ids;
  if (!list->is_array()) return base::Fail(kErrInvalidJournal);
  for (const Json& id : *list) {
    if (!id.is_string() || !ValidAccountId(id.get_ref<const std::string&>())) {
      return base::Fail(kErrInvalidJournal);
    }
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The journal's bytes, read without following a link; kErrNotExist-free:
// absence is reported as an empty optional.
base::Result<std::optional<std::string>> ReadJournal(const std::string& path) {
  // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link, reported below
  // as an invalid journal. O_NONBLOCK keeps open from waiting for a writer if the path is a FIFO,
  // which the regular-file test then rejects.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::optional<std::string>();
    if (err == ELOOP) return base::Fail(kErrInvalidJournal);
    return base::Fail(securefs::ErrnoError("open", path, err));
  }
  struct stat st {};
  std::optional<std::string> out;
  base::Status status = base::Ok();
  if (::fstat(fd, &st) != 0) {
    status = base::Fail(securefs::ErrnoError("stat", path, errno));
  } else if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
    status = base::Fail(kErrInvalidJournal);
  } else {
    // One byte more than the limit, so an overlong file shows itself: reading 65,537 bytes proves
    // it is too large, while exactly 65,536 is accepted.
    std::string data(static_cast<size_t>(kMaxJournalBytes) + 1, '\0');
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      // A read interrupted by a signal is repeated; a short read just moves the offset on until
      // end of file or a full buffer.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        status = base::Fail(securefs::ErrnoError("read", path, errno));
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    // The file may have grown since fstat.
    if (status && got > static_cast<size_t>(kMaxJournalBytes)) {
      status = base::Fail(kErrInvalidJournal);
    }
    data.resize(got);
    out = std::move(data);
  }
  ::close(fd);
  if (!status) return base::Fail(status.error());
  return out;
}

}  // namespace

std::string NativeStoreError::Text() const {
  std::string text = "native credential-store failure";
  if (cause) text += ": " + cause.Text();
  return text;
}

base::Error NativeFailure(NativeFailureKind kind, NativeOperation operation,
                          NativeTarget target, base::Error cause) {
  // The kind is held as a plain int, so a NativeStoreError can also carry a number outside the
  // enum.
  return base::Error(NativeStoreError{static_cast<int>(kind), operation, target,
                                      std::move(cause)});
}

KeyringBackend::~KeyringBackend() = default;

bool ValidAccountId(std::string_view id) {
  // The explicit length 3 is needed because the literal starts with NUL; without it the view would
  // be empty and no character would be refused.
  return !id.empty() && id.size() <= kMaxAccountIdBytes &&
         id.find_first_of(std::string_view("\0\r\n", 3)) ==
             std::string_view::npos;
}

// A typed failure is judged by its kind alone, before any sentinel or text is looked at. An empty
// error maps to an empty error.
base::Error MapStoreError(const base::Error& backend_err) {
  if (!backend_err) return {};
  if (const NativeStoreError* native =
          base::As<NativeStoreError>(backend_err)) {
    using K = NativeFailureKind;
    switch (static_cast<K>(native->kind)) {
      case K::kUnavailable:
        return WrapSentinels({accounts::kErrStoreUnavailable}, backend_err);
      case K::kLocked:
        return WrapSentinels({accounts::kErrStoreLocked}, backend_err);
      case K::kUnlockFailed:
        return WrapSentinels(
            {accounts::kErrStoreUnlockFailed, accounts::kErrStoreUnavailable},
            backend_err);
      case K::kNotFound:
        return WrapSentinels({accounts::kErrSecretNotFound}, backend_err);
      case K::kPermissionDenied:
        return WrapSentinels({accounts::kErrStorePermissionDenied},
                             backend_err);
      case K::kDesktopSessionUnavailable:
        return WrapSentinels({accounts::kErrDesktopSessionUnavailable,
                              accounts::kErrStoreUnavailable},
                             backend_err);
    }
    // Reached when the kind matches no enumerator, for example 9.
    return WrapSentinels({accounts::kErrUnknownStoreFailure}, backend_err);
  }
  // A backend may also return these sentinels itself. They are passed on bare, ahead of the text
  // search, so their wording cannot change the result.
  if (base::Is(backend_err, accounts::kErrSecretNotFound)) {
    return accounts::kErrSecretNotFound;
  }
  if (base::Is(backend_err, accounts::kErrStoreUnavailable)) {
    return accounts::kErrStoreUnavailable;
  }
  return MapUntypedStoreError(backend_err);
}

Store::Store(std::shared_ptr<KeyringBackend> backend, std::string pending_path)
    : backend_(std::move(backend)), pending_path_(std::move(pending_path)) {}

base::Result<accounts::Credential> Store::Get(const base::Context& ctx,
                                              std::string_view account_id) {
  KST_TRY(ValidateRequest(ctx, account_id));
  base::Result<std::string> blob = backend_->Get(ctx, kServiceName, account_id);
  if (!blob) {
    base::log::Warn("credential store read failed", {{"error", blob.error()}});
    return base::Fail(MapStoreError(blob.error()));
  }
  base::Result<accounts::Credential> decoded = DecodeSecret(*blob);
  // DecodeSecret has copied what it needs, so the raw blob is wiped whether decoding succeeded or
  // not.
  base::Wipe(*blob);
  return decoded;
}

base::Status Store::Set(const base::Context& ctx, std::string_view account_id,
                        const accounts::Credential& credential) {
  KST_TRY(ValidateRequest(ctx, account_id));
  KST_ASSIGN(std::string blob, EncodeSecret(credential));
  base::Status written = backend_->Set(ctx, kServiceName, account_id, blob);
  // Wiped before the result is examined, so the failure return below cannot skip it.
  base::Wipe(blob);
  if (!written) {
    base::log::Warn("credential store write failed",
                    {{"error", written.error()}});
    return base::Fail(MapStoreError(written.error()));
  }
  return base::Ok();
}

base::Status Store::Delete(const base::Context& ctx,
                           std::string_view account_id) {
  KST_TRY(ValidateRequest(ctx, account_id));
  base::Status deleted = backend_->Delete(ctx, kServiceName, account_id);
  if (!deleted) return base::Fail(MapStoreError(deleted.error()));
  return base::Ok();
}

// Validation matters beyond this call: an id that ValidAccountId refuses would make every later
// load of the journal fail. An id already listed returns success without rewriting the file.
base::Status Store::MarkPending(const base::Context& ctx,
                                std::string_view account_id) {
  KST_TRY(ValidateRequest(ctx, account_id));
  std::scoped_lock lock(pending_mu_);
  KST_ASSIGN(std::vector<std::string> ids, LoadPending());
  if (std::find(ids.begin(), ids.end(), account_id) != ids.end()) {
    return base::Ok();
  }
  ids.emplace_back(account_id);
  return SavePending(ids);
}

// Needs neither a live context nor a valid id, so a cancelled operation can still clear its mark.
// An id that is not listed is no error.
base::Status Store::ClearPending(const base::Context& /*ctx*/,
                                 std::string_view account_id) {
  std::scoped_lock lock(pending_mu_);
  KST_ASSIGN(std::vector<std::string> ids, LoadPending());
  std::erase(ids, account_id);
  if (!ids.empty()) return SavePending(ids);
  return RemovePending();
}

base::Status Store::ReconcilePending(
    const base::Context& ctx, const std::vector<std::string>& existing_ids) {
  // Held across the Delete calls below. Delete must therefore never take pending_mu_, since
  // std::mutex is not recursive and the call would deadlock.
  std::scoped_lock lock(pending_mu_);
  KST_ASSIGN(std::vector<std::string> ids, LoadPending());
  for (const std::string& id : ids) {
    if (std::find(existing_ids.begin(), existing_ids.end(), id) !=
        existing_ids.end()) {
      continue;
    }
    base::Status deleted = Delete(ctx, id);
    // Stopping here may leave some secrets already deleted. A later run meets them as
    // kErrSecretNotFound and passes over them, so the work can be repeated.
    if (!deleted && !base::Is(deleted.error(), accounts::kErrSecretNotFound)) {
      return deleted;
    }
  }
  return RemovePending();
}

// Expects the caller to hold pending_mu_. Each journal operation calls it first, so an empty path
// is refused here before SavePending or RemovePending could use it. An absent file is an empty
// list.
base::Result<std::vector<std::string>> Store::LoadPending() const {
  if (pending_path_.empty()) return base::Fail(accounts::kErrStoreUnavailable);
  KST_ASSIGN(std::optional<std::string> text, ReadJournal(pending_path_));
  if (!text) return std::vector<std::string>();
  return DecodeJournal(*text);
}

base::Status Store::SavePending(const std::vector<std::string>& ids) const {
  const std::filesystem::path folder =
      std::filesystem::path(pending_path_).parent_path();
  // The folder must exist before its mode can be applied, and both steps come before the write so
  // that the journal lands in a folder already restricted.
  KST_TRY(securefs::MakeDirs(folder, securefs::kDirMode));
  KST_TRY(securefs::Apply(folder, securefs::kDirMode, /*inheritable=*/true));
  OrderedJson doc;
  doc["version"] = 1;
  doc["pendingAccountIds"] = ids;
  return atomicfile::Write(pending_path_, base::json::Dump(doc) + "\n",
                           securefs::kFileMode);
}

base::Status Store::RemovePending() const {
  // A file that is already gone counts as removed, which lets ClearPending and ReconcilePending
  // succeed when there was no journal.
  if (::unlink(pending_path_.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(securefs::ErrnoError("remove", pending_path_, errno));
  }
  return base::Ok();
}

}  // namespace kestrune::platform::credentials
