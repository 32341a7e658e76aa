// Reads a mod's own metadata file ("modinfo.json") out of its archive: the
// identifier, name, version and declared dependencies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velquist::modinfo {

struct Info {
  std::string mod_id;
  std::string name;
  std::string version;
  // Dependency mod id to version requirement, as written; empty (never
  // missing) when the file declares none.
  std::map<std::string, std::string> dependencies;

  bool operator==(const Info&) const = default;
};

// Sentinels, returned bare so that callers can compare them directly.
extern const base::Error kErrNotZipArchive;  // "not a zip archive"
extern const base::Error
    kErrModinfoNotFound;  // "archive does not contain modinfo.json"
extern const base::Error
    kErrModinfoTooLarge;  // "modinfo.json is unexpectedly large"
extern const base::Error kErrInvalidModinfo;  // "invalid modinfo.json content"

// Metadata files above this size are refused; exactly this size is read.
inline constexpr int64_t kMaxModinfoSize = 1 << 20;

// The metadata of the archive at `path`. Only the central directory and the
// chosen metadata entry are read.
base::Result<Info> ReadArchive(const std::filesystem::path& path);

// Decodes metadata text: strict JSON first, and for text that strict JSON
// refuses, a lenient reading of the four values. The failure is the strict
// decoder's when neither yields metadata.
base::Result<Info> Parse(std::string_view content);

}  // namespace velquist::modinfo
