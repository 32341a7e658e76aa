#pragma once

#include <string>

namespace base {

// 16 random bytes as 32 lower-case hex characters; when the system's random
// source fails, the current Unix time in nanoseconds in decimal.
std::string NewId();

}  // namespace base
