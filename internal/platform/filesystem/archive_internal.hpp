// The unpacking steps behind ArchiveInstaller, one source kind each.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_set>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::platform::filesystem::detail {

// Counts the bytes written by one unpacking run and reports after each read.
// Used by the one unpacking thread only.
class UnpackState {
 public:
  UnpackState(int64_t total, const versions::ProgressFunc& report)
      : total_(total), report_(report) {}
  void Add(int64_t n) {
    if (n <= 0) return;
    copied_ += n;
    if (report_) report_(copied_, total_);
  }

 private:
  int64_t copied_ = 0;
  int64_t total_;
  const versions::ProgressFunc& report_;
};

// Creates folders (0755) and remembers them, so that thousands of files in
// one folder cost one mkdir.
class FolderMaker {
 public:
  base::Status Ensure(const std::string& dir);
  base::Status EnsureParent(const std::string& file);

 private:
  std::unordered_set<std::string> made_;
};

// A new or truncated file opened for writing only, never through a link.
class OutputFile {
 public:
  // Permission bits `perm`, or 0644 when they are zero.
  static base::Result<OutputFile> Create(const std::string& path, mode_t perm);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  base::Status Write(const char* data, size_t size);
  // A failed write wins over a failed close: callers close only after
  // writing succeeded.
  base::Status Close();

 private:
  OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

base::Result<int64_t> ZipUncompressedSize(const std::string& path);
base::Status ExtractZip(const base::Context& ctx, const std::string& path,
                        const std::string& staging, UnpackState& state);

base::Result<int64_t> TarGzUncompressedSize(const base::Context& ctx,
                                            const std::string& path);
base::Status ExtractTarGz(const base::Context& ctx, const std::string& path,
                          const std::string& staging, UnpackState& state);

}  // namespace kestrune::platform::filesystem::detail
