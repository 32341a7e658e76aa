/*
 * Decides whether a file carries a valid minisign signature from one of a fixed set of public
 * keys. NewSignatureVerifier turns configured text into keys, and Verify then reads the signature
 * file, parses it, picks the key by its id and checks the file's signature before the one over the
 * trusted comment. Each step returns early on failure, so a later step can rely on what the
 * earlier ones established. Malformed or failing signatures share one error kind and differ in the
 * reason appended to its text.
 */
#include "internal/platform/updater/signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/updates/service.hpp"

namespace kestrune::platform::updater {

namespace {

constexpr auto kMaxSignatureFile =
    static_cast<size_t>(updates::kMaxSignatureBytes);
constexpr char kUntrustedPrefix[] = "untrusted comment:";
// Ends with a space, unlike the untrusted prefix. What follows it is signed text, so the prefix
// has to be cut off at exactly this length.
constexpr char kTrustedPrefix[] = "trusted comment: ";
constexpr size_t kChunk = 1 << 20;

// The decoded signature line is 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
// signature. The global signature comes from a line of its own.
struct Signature {
  bool prehashed = false;  // "ED": over the file's BLAKE2b-512
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// Wraps the sentinel, so callers can still test for its kind with base::Is while the text also
// names the reason.
base::Error Invalid(std::string_view reason) {
  return base::WrapText(
      kErrSignatureInvalid,
      fmt::format("{}: {}", kErrSignatureInvalid.Text(), reason));
}

// Strict base64 with padding; nullopt for anything else.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock skips white space around its input by itself, so the alphabet is checked here
  // first.
  for (char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' ||
          c == '=')) {
      return std::nullopt;
    }
  }
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes and reports a multiple of three. For a 74-byte
  // signature line, 100 characters decode to 75 bytes and the single "=" takes one off; for a
  // 64-byte one, 88 characters give 66 and "==" takes two off. Without this the exact size checks
  // of the callers would fail.
  size_t size = static_cast<size_t>(n);
  if (text.ends_with("==")) {
    size -= 2;
  } else if (text.ends_with('=')) {
    size -= 1;
  }
  out.resize(size);
  return out;
}

// The views point into `text`, which must outlive them. A final newline adds no empty last line,
// and a carriage return before a newline is dropped: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return out;
}

base::Result<Signature> ParseSignature(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return base::Fail(Invalid("malformed signature file"));
  }
  // Blank lines after the fourth are tolerated; other content there is refused, since neither
  // signature would cover it.
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!base::TrimSpace(lines[i]).empty()) {
      return base::Fail(Invalid("malformed signature file"));
    }
  }
  std::optional<std::vector<uint8_t>> sig =
      DecodeBase64(base::TrimSpace(lines[1]));
  if (!sig || sig->size() != 74) {
    return base::Fail(Invalid("malformed signature line"));
  }
  Signature out;
  // The second letter selects what was signed: "d" the file itself, "D" its digest. SignsFile
  // branches on the flag set here.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return base::Fail(Invalid("unsupported signature algorithm"));
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // Kept untrimmed, unlike the base64 lines, because the global signature covers the comment byte
  // for byte.
  out.trusted_comment =
      std::string(lines[2].substr(std::strlen(kTrustedPrefix)));
  std::optional<std::vector<uint8_t>> global =
      DecodeBase64(base::TrimSpace(lines[3]));
  if (!global || global->size() != 64) {
    return base::Fail(Invalid("malformed global signature line"));
  }
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Ed25519 does its own hashing, so no digest is named and the message is passed in one call. A
// setup failure and a verification error both count as "does not match"; only a result of 1 is
// accepted.
bool Ed25519Verify(const PublicKey& key, const uint8_t* message, size_t size,
                   const std::array<uint8_t, 64>& signature) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!pkey || !md ||
      EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) !=
          1) {
    return false;
  }
  return EVP_DigestVerify(md.get(), signature.data(), signature.size(), message,
                          size) == 1;
}

// An open file, closed on every way out.
class File {
 public:
  // A failed open leaves a negative descriptor and its reason in errno, so callers test fd() right
  // after construction, before another call can overwrite errno.
  explicit File(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

base::Result<std::string> ReadSignatureFile(const std::string& path) {
  File file(path);
  if (file.fd() < 0) {
    // Only a missing file means "not signed". A signature that exists but cannot be opened, for
    // example for lack of permission, is reported as invalid.
    if (errno == ENOENT) return base::Fail(kErrFileNotSigned);
    return base::Fail(
        Invalid(fmt::format("open {}: {}", path, std::strerror(errno))));
  }
  // One byte more than allowed, so that a file exactly at the limit passes and a longer one is
  // noticed without reading all of it.
  std::string text(kMaxSignatureFile + 1, '\0');
  size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(file.fd(), text.data() + size, text.size() - size);
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(Invalid(std::strerror(errno)));
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (size > kMaxSignatureFile) {
    return base::Fail(Invalid("signature file is too large"));
  }
  text.resize(size);
  return text;
}

// The file's BLAKE2b-512 digest, read in chunks; the context can stop it.
base::Result<std::array<uint8_t, 64>> Blake2b512(const base::Context& ctx,
                                                 int fd) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_blake2b512(), nullptr) != 1) {
    return base::Fail(Invalid("BLAKE2b-512 is unavailable"));
  }
  std::vector<uint8_t> buffer(kChunk);
  for (;;) {
    // Asked before each chunk, so hashing a large archive stops within one chunk of a
    // cancellation. The context's own error is returned rather than a signature error.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(Invalid(std::strerror(errno)));
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buffer.data(), static_cast<size_t>(n));
  }
  std::array<uint8_t, 64> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(md.get(), digest.data(), &size) != 1 || size != 64) {
    return base::Fail(Invalid("BLAKE2b-512 failed"));
  }
  return digest;
}

// Whether the signature holds for the file at `path`.
base::Result<bool> SignsFile(const base::Context& ctx, const PublicKey& key,
                             const Signature& sig, const std::string& path) {
  File file(path);
  if (file.fd() < 0) {
    return base::Fail(
        Invalid(fmt::format("open {}: {}", path, std::strerror(errno))));
  }
  // The signature covers the 64 digest bytes here, so memory use stays at one chunk whatever the
  // size of the file.
  if (sig.prehashed) {
    KST_ASSIGN(const auto digest, Blake2b512(ctx, file.fd()));
    return Ed25519Verify(key, digest.data(), digest.size(), sig.signature);
  }
  // The older form signs the whole file, which Ed25519 takes in one piece.
  struct stat st {};
  // The size from fstat is used as the message length below, which is only meaningful for a
  // regular file.
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return base::Fail(Invalid("not a regular file"));
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file is verified as an empty message without a
  // mapping.
  if (size == 0) return Ed25519Verify(key, nullptr, 0, sig.signature);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd(), 0);
  if (map == MAP_FAILED) return base::Fail(Invalid(std::strerror(errno)));
  const bool ok =
      Ed25519Verify(key, static_cast<const uint8_t*>(map), size, sig.signature);
  ::munmap(map, size);
  return ok;
}

}  // namespace

// Blank and comment lines are skipped wherever they stand, and a second key line is an error. If
// no key line is found, `line` stays empty and DecodeBase64 refuses it.
base::Result<PublicKey> ParsePublicKey(std::string_view text) {
  std::string_view line;
  for (std::string_view l : Lines(text)) {
    l = base::TrimSpace(l);
    if (l.empty() || l.starts_with(kUntrustedPrefix)) continue;
    if (!line.empty()) return base::Fail("public key has more than one line");
    line = l;
  }
  std::optional<std::vector<uint8_t>> bytes = DecodeBase64(line);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42. A public key is marked "Ed" even when
  // its signatures use the "ED" form.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' ||
      (*bytes)[1] != 'd') {
    return base::Fail("not a minisign Ed25519 public key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::string KeyIdHex(const std::array<uint8_t, 8>& key_id) {
  // minisign reads the id as a little-endian number and prints it in
  // hexadecimal without leading zeros.
  uint64_t id = 0;
  // Starts at the last byte, which is the most significant. An id of 01 02 followed by six zero
  // bytes becomes 0x0201 and prints as "201".
  for (size_t i = key_id.size(); i-- > 0;) id = (id << 8) | key_id[i];
  return fmt::format("{:X}", id);
}

base::Status SignatureVerifier::Verify(const base::Context& ctx,
                                       const std::string& path) {
  if (keys_.empty()) return base::Fail(kErrNoTrustedPublisher);
  KST_ASSIGN(const std::string text,
             ReadSignatureFile(path + updates::kSignatureSuffix));
  KST_ASSIGN(const Signature sig, ParseSignature(text));
  const PublicKey* key = nullptr;
  // The id only selects a key and proves nothing by itself: a signature that carries a trusted id
  // but was made with another key still fails in SignsFile. With duplicate ids the first key is
  // used.
  for (const PublicKey& k : keys_) {
    if (k.key_id == sig.key_id) {
      key = &k;
      break;
    }
  }
  if (key == nullptr) {
    return base::Fail(base::WrapText(
        kErrPublisherMismatch,
        fmt::format("{}: key id {}", kErrPublisherMismatch.Text(),
                    KeyIdHex(sig.key_id))));
  }
  KST_ASSIGN(const bool signs, SignsFile(ctx, *key, sig, path));
  if (!signs)
    return base::Fail(Invalid("the signature does not match the file"));
  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its prefix. This ties the comment to this one signature, so a comment taken from another
  // release does not fit.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()),
                     sig.signature.size());
  global += sig.trusted_comment;
  if (!Ed25519Verify(*key, reinterpret_cast<const uint8_t*>(global.data()),
                     global.size(), sig.global_signature)) {
    return base::Fail(
        Invalid("the trusted comment's signature does not match"));
  }
  return base::Ok();
}

SignatureVerifier NewSignatureVerifier(
    const std::vector<std::string>& entries) {
  std::vector<PublicKey> keys;
  for (const std::string& entry : entries) {
    const std::string_view trimmed = base::TrimSpace(entry);
    if (trimmed.empty()) continue;
    base::Result<PublicKey> key = ParsePublicKey(trimmed);
    // One bad entry does not disable the others. If no entry survives, the verifier is still built
    // and Verify refuses every file with kErrNoTrustedPublisher.
    if (!key) {
      base::log::Warn("updater: ignoring an unreadable update public key",
                      {{"error", key.error()}});
      continue;
    }
    keys.push_back(*key);
  }
  return SignatureVerifier(std::move(keys));
}

}  // namespace kestrune::platform::updater
