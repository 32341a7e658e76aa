// Clearing secrets from memory so that freed buffers do not keep them.
#pragma once

#include <string>

namespace base {

// Overwrites every byte of `text` (its whole capacity) in a way the
// compiler may not drop, then empties it.
void Wipe(std::string& text);

}  // namespace base
