// Small file operations of the data-folder code, each returning a failure
// that names the path.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace kestrune::platform::dataroot::files {

std::string Join(const std::string& dir, const std::string& name);

// lstat: nullopt when nothing exists there; other failures returned.
base::Result<std::optional<struct stat>> Examine(const std::string& path);

// The largest pointer, marker or error file the launcher reads: a few paths
// at most.
inline constexpr size_t kMaxLauncherFileSize = 64 * 1024;

// The reads below open the path itself without following a link or
// blocking, and refuse anything but a regular file of at most
// kMaxLauncherFileSize bytes.

// The file's content with white space trimmed at both ends; "" when missing.
base::Result<std::string> ReadTrimmed(const std::string& path);
// The file's exact bytes; nullopt when missing.
base::Result<std::optional<std::string>> ReadExact(const std::string& path);

// Replaces the file atomically with owner-only permissions.
base::Status WriteAtomic(const std::string& path, const std::string& content);

// Removes a file or empty folder; a missing one is no failure.
base::Status Remove(const std::string& path);
// Removes a path with everything inside it; a missing one is no failure.
base::Status RemoveAll(const std::string& path);

// Called after each chunk with its size; a failure stops the copy.
using ChunkFunc = std::function<base::Status(int64_t bytes)>;

// Streams every byte from `in` to `out` (copy_file_range, so file systems
// that can share extents do so; plain reads and writes where they cannot).
base::Status CopyContents(int in, int out, const std::string& from,
                          const std::string& to, const ChunkFunc& on_chunk);

// Copies the bytes into a new or truncated destination (mode 0600) and
// flushes it to disk.
base::Status CopyFileSynced(const std::string& from, const std::string& to);

}  // namespace kestrune::platform::dataroot::files
