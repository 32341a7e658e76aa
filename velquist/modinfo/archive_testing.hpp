// Writes small ZIP archives for the tests and benchmarks of mod metadata
// reading. Not part of the library.
#pragma once

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquist::modinfo::testkit {

struct ArchiveEntry {
  std::string name;
  std::string content;
  bool compress = true;
};

inline void WriteArchive(const std::filesystem::path& path,
                         const std::vector<ArchiveEntry>& entries) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (za == nullptr) throw std::runtime_error("zip_open failed");
  for (const ArchiveEntry& e : entries) {
    // libzip reads the buffers only at zip_close, so they must stay put:
    // `entries` outlives the close below.
    zip_source_t* src =
        zip_source_buffer(za, e.content.data(), e.content.size(), 0);
    zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("zip_file_add failed");
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                             e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("zip_close failed");
  }
}

}  // namespace velquist::modinfo::testkit
