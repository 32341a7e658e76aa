// The name rules of instance packages: what an entry may be called, and
// where below the instance folder each kind of entry lands. Every failure
// is PACKAGE_SECURITY_VIOLATION.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/mods/mod_files.hpp"

namespace kestrune::platform::instancepackage {

inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kIconName = "icon.png";
inline constexpr std::string_view kConfigPrefix = "configs/";
inline constexpr std::string_view kModPrefix = "mods/";

inline constexpr int64_t kMiB = 1024 * 1024;
inline constexpr int64_t kManifestLimit = kMiB;
inline constexpr int64_t kIconLimit = 8 * kMiB;
inline constexpr int64_t kConfigLimit = 16 * kMiB;
inline constexpr int64_t kModLimit = 512 * kMiB;
inline constexpr int64_t kTotalLimit = 2048 * kMiB;
inline constexpr int64_t kMaxEntries = 10'000;
inline constexpr size_t kMaxConfigSegments = 24;

// "\" read as "/", one leading "./" and one trailing "/" dropped; refuses
// empty names, absolute and parent paths, NUL and empty, "." or ".."
// segments.
base::Result<std::string> CleanArchiveName(std::string_view name);

enum class EntryKind { kIcon, kConfig, kMod };

// Where a cleaned entry name lands: its kind and its path below the
// destination folder ("/" separated).
struct EntryTarget {
  EntryKind kind;
  std::string rel;
  int64_t limit;  // the largest size an entry of this kind may have
};

// Cleans the name again and decides its target: "icon.png", a safe config
// path under "configs/" or a plain mod file name under "mods/"; anything
// else is an unexpected file.
base::Result<EntryTarget> ValidateEntryName(std::string_view name);

// The path after "configs/": at most 24 safe segments, and never a
// launcher file (a last segment beginning ".kestrune" in any letter case).
base::Status ValidateConfigRelative(std::string_view rel);

// A ".dll", ".zip" or ".cs" file, in any letter case: the mod folders' rule.
using mods::IsModFile;

}  // namespace kestrune::platform::instancepackage
