#include "base/wipe.hpp"

#include <openssl/crypto.h>

namespace base {

void Wipe(std::string& text) {
  // The spare capacity may hold what a shorter assignment left behind.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace base
