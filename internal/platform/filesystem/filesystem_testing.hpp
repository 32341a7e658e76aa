// Archives built byte by byte for tests: tar streams with any header
// (including the hostile ones), gzip-compressed, and ZIP files with chosen
// names and external attributes.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kestrune::platform::filesystem::testkit {

struct TarEntry {
  std::string name = {};
  char type = '0';
  std::string data = {};
  unsigned mode = 0644;
  std::string link = {};
};

inline void PutOctal(char* field, size_t size, unsigned long long value) {
  std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), value);
}

// One ustar header block and the entry's data padded to 512 bytes.
inline std::string TarBlocks(const TarEntry& entry) {
  char block[512] = {};
  std::memcpy(block, entry.name.data(), std::min<size_t>(entry.name.size(), 100));
  PutOctal(block + 100, 8, entry.mode);
  PutOctal(block + 108, 8, 0);
  PutOctal(block + 116, 8, 0);
  PutOctal(block + 124, 12, entry.data.size());
  PutOctal(block + 136, 12, 0);
  block[156] = entry.type;
  std::memcpy(block + 157, entry.link.data(), std::min<size_t>(entry.link.size(), 100));
  std::memcpy(block + 257, "ustar\0" "00", 8);
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  std::snprintf(block + 148, 8, "%06o", sum);
  std::string out(block, sizeof block);
  out += entry.data;
  out.append((512 - entry.data.size() % 512) % 512, '\0');
  return out;
}

// A pax extended header record block for the next entry.
inline std::string PaxRecord(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

// The tar stream of the entries, with the two zero blocks at its end.
inline std::string Tar(const std::vector<TarEntry>& entries, bool end = true) {
  std::string out;
  for (const TarEntry& e : entries) out += TarBlocks(e);
  if (end) out.append(1024, '\0');
  return out;
}

// Writes `data` gzip-compressed to `path`.
inline bool WriteGzip(const std::string& path, const std::string& data) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_raw(a);
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
  ok = ok && archive_write_data(a, data.data(), data.size()) ==
                 static_cast<la_ssize_t>(data.size());
  archive_entry_free(entry);
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

struct ZipEntry {
  std::string name = {};
  std::string data = {};
  // With `unix`, `mode` is the full Unix mode; else MS-DOS attributes.
  bool unix = true;
  unsigned mode = 0100644;
  bool directory = false;
};

inline bool WriteZip(const std::string& path,
                     const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) return false;
  for (const ZipEntry& e : entries) {
    zip_int64_t index;
    if (e.directory) {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    if (index < 0) {
      zip_discard(z);
      return false;
    }
    zip_file_set_external_attributes(
        z, static_cast<zip_uint64_t>(index), 0,
        e.unix ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS,
        e.unix ? (static_cast<zip_uint32_t>(e.mode) << 16) : e.mode);
  }
  return zip_close(z) == 0;
}

}  // namespace kestrune::platform::filesystem::testkit
