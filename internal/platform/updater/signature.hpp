// Checks the detached minisign signature "<file>.minisig" of a downloaded
// release archive against the publisher keys built into the launcher.
// Both signatures of the file are checked (Ed25519 over the file, or over
// its BLAKE2b-512 digest for the "ED" form, and the global signature over
// that signature and the trusted comment), so neither the archive nor the
// comment can change unnoticed. Stateless after construction; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/updates/updates.hpp"

namespace kestrune::platform::updater {

inline const base::Error kErrFileNotSigned =
    base::Sentinel("file is not signed");
inline const base::Error kErrSignatureInvalid =
    base::Sentinel("signature is invalid or tampered");
inline const base::Error kErrNoTrustedPublisher =
    base::Sentinel("no trusted Windows publisher is configured");
inline const base::Error kErrPublisherMismatch =
    base::Sentinel("publisher does not match trusted list");

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// A minisign public key: its base64 line, optionally after its
// "untrusted comment:" line. Fails on anything else.
base::Result<PublicKey> ParsePublicKey(std::string_view text);

// The key id as minisign prints it: upper-case hexadecimal, without
// leading zeros.
std::string KeyIdHex(const std::array<uint8_t, 8>& key_id);

class SignatureVerifier final : public updates::SignatureVerifier {
 public:
  explicit SignatureVerifier(std::vector<PublicKey> keys)
      : keys_(std::move(keys)) {}

  // kErrNoTrustedPublisher (before reading anything) without keys;
  // kErrFileNotSigned without "<path>.minisig"; kErrSignatureInvalid with
  // ": <reason>" for a malformed or failing signature; kErrPublisherMismatch
  // with ": key id <hex>" for a key that is not trusted.
  base::Status Verify(const base::Context& ctx,
                      const std::string& path) override;

 private:
  std::vector<PublicKey> keys_;
};

// The entries trimmed, the empty ones dropped, in order; an entry that is
// no public key is logged and dropped.
SignatureVerifier NewSignatureVerifier(const std::vector<std::string>& entries);

}  // namespace kestrune::platform::updater
