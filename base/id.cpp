/*
 * Turns bytes from the kernel's getrandom into hex identifiers and UUID text. Both forms fill a
 * byte buffer first and then write two digits per byte, high half first. They differ on failure:
 * the hex form falls back to the clock, the UUID form gives up with an empty string.
 */
#include "base/id.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace base {

namespace {
bool FillRandom(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at the first unfilled byte.
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

std::string NewRandomHex(size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  if (!FillRandom(bytes.data(), bytes.size())) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return std::to_string(nanos);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * bytes.size(), '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

std::string NewId() { return NewRandomHex(16); }

std::string NewUuid() {
  std::array<unsigned char, 16> bytes;
  if (!FillRandom(bytes.data(), bytes.size())) return "";
  // Only the high four bits are forced: 0xab becomes 0x4b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give digit groups of 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace base
