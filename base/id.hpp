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

// A random version-4 UUID in its 36-character text form
// (xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx, lower case) from the system's
// random source; empty when that source fails.
std::string NewUuid();

}  // namespace base
