#pragma once

#include <cstddef>
#include <string>

namespace base {

// 16 random bytes as 32 lower-case hex characters; when the system's random
// source fails, the current Unix time in nanoseconds in decimal.
std::string NewId();

// `byte_count` random bytes as lower-case hex characters, with the same
// fallback as NewId.
std::string NewRandomHex(size_t byte_count);

}  // namespace base
