// Feeds arbitrary bytes to the mod metadata decoder: the strict JSON path
// and, for everything it refuses, the lenient scanner.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velquist/modinfo/modinfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  base::Result<velquist::modinfo::Info> info =
      velquist::modinfo::Parse(content);
  if (info) {
    // Touch every value so that a dangling view would be caught.
    size_t total =
        info->mod_id.size() + info->name.size() + info->version.size();
    for (const auto& [k, v] : info->dependencies) total += k.size() + v.size();
    if (total == SIZE_MAX) return 1;
  }
  return 0;
}
