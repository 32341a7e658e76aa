// A ZIP archive opened for reading with libzip, with what libzip does not
// tell: each entry's name as stored (an inner NUL included, which libzip's
// NUL-terminated names hide), its type from the Unix mode bits, and reads
// that stop at a byte budget (libzip hands out more bytes than an entry
// declares without complaint).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct zip;

namespace kestrune::platform::instancepackage {

enum class EntryType { kRegular, kFolder, kLink, kSpecial };

struct ZipEntry {
  std::string stored_name;  // every byte of the central directory's name
  EntryType type = EntryType::kRegular;
  int64_t size = 0;  // the declared uncompressed size
};

class ZipArchive {
 public:
  // Fails when the file is missing or is not a ZIP archive.
  static base::Result<ZipArchive> Open(const std::string& path);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  // In central-directory order, duplicates kept.
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // Streams entry `index` to `sink` in pieces. More than `budget` bytes
  // stop the read with kErrOverBudget before the surplus reaches the sink.
  base::Status Read(size_t index, int64_t budget,
                    const std::function<base::Status(std::string_view)>& sink);

 private:
  ZipArchive() = default;
  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Closer> archive_;
  std::vector<ZipEntry> entries_;
};

// The failure of a read that went past its budget.
extern const base::Error kErrOverBudget;

}  // namespace kestrune::platform::instancepackage
