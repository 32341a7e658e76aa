// The file-system side of a snapshot restore. A restore stages the
// instance's new tree in ".kestrune-restore-<random>" beside the instance
// folder and exchanges the two folders in one renameat2(RENAME_EXCHANGE),
// so an instance folder is there at every moment; the previous tree is
// then renamed ".kestrune-restore-old-<12>" and removed. Where the file
// system cannot exchange (EINVAL), it falls back to two renames.
//
// Every staging folder carries the instance marker from its first moment
// and, for a restore that rebuilds mod records, the journal
// ".kestrune-restore.json"; what a killed run leaves is put right by
// InterruptedRestoreScan at the next start. Stateless; calls for one
// staging folder come from one restore.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/snapshots/ports.hpp"

namespace kestrune::platform::snapshots {

namespace domain = ::kestrune::snapshots;

inline constexpr std::string_view kRestoreStagingPrefix = ".kestrune-restore-";
inline constexpr std::string_view kRestoreOldPrefix = ".kestrune-restore-old-";

// renameat2 on one folder descriptor; replaced by tests to refuse calls.
using RenameFunc = std::function<int(int dirfd, const char* from,
                                     const char* to, unsigned int flags)>;

class RestoreFiles final : public domain::RestoreFiles {
 public:
  RestoreFiles();
  explicit RestoreFiles(RenameFunc rename) : rename_(std::move(rename)) {}

  base::Result<std::string> CreateStaging(
      std::string_view instance_dir) override;
  base::Result<int64_t> CopyData(
      const base::Context& ctx, std::string_view data_dir,
      std::string_view staging, const domain::ProgressFunc& progress,
      const domain::ClientSettingsSanitizer& sanitize) override;
  base::Status WriteMarker(std::string_view staging,
                           std::string_view instance_id) override;
  base::Result<std::string> PlaceMod(const base::Context& ctx,
                                     std::string_view staging,
                                     std::string_view subfolder,
                                     std::string_view file_name,
                                     const std::string& source) override;
  base::Result<int64_t> RegularFileSize(const std::string& path) override;
  base::Status WriteJournal(std::string_view staging,
                            const domain::RestoreJournal& journal) override;
  base::Result<std::string> Swap(std::string_view staging,
                                 std::string_view instance_dir) override;
  base::Status RemoveJournal(std::string_view instance_dir) override;
  base::Status Discard(std::string_view staging) override;

 private:
  // Discard, a failure logged: the caller already has an error to return.
  void DiscardLogged(const std::string& staging);
  base::Result<std::string> SwapByRenames(const std::string& parent_path,
                                          int parent_fd,
                                          const std::string& staging,
                                          const std::string& instance,
                                          const std::string& old_name);
  RenameFunc rename_;
};

// The journal's file form; paths are kept relative to the instance folder
// (so a moved data folder does not matter) and come back below
// `instance_dir`.
std::string EncodeRestoreJournal(const domain::RestoreJournal& journal);
base::Result<domain::RestoreJournal> DecodeRestoreJournal(
    std::string_view text, std::string_view instance_dir);

// Puts right what killed restores left, instance by instance. Each parent
// folder is opened and listed once, for the restore folders it holds and
// for which instance folders are there, and synced only when something in
// it was moved or removed, so a start with a large library costs one
// listing and one journal lookup per instance.
class InterruptedRestoreScan {
 public:
  InterruptedRestoreScan();
  ~InterruptedRestoreScan();
  InterruptedRestoreScan(const InterruptedRestoreScan&) = delete;
  InterruptedRestoreScan& operator=(const InterruptedRestoreScan&) = delete;

  // What a killed restore of the instance left: a replaced folder is moved
  // back when the instance folder is gone, the restore's folders beside
  // the instance folder that name this instance (or nothing, before their
  // marker) are removed, and the journal in the instance folder, when
  // there is one, is returned for its records to be applied.
  base::Result<std::optional<domain::RestoreJournal>> Recover(
      std::string_view instance_id, std::string_view instance_dir);

 private:
  struct Folder;
  // The listed parent at `path`, or nullptr when there is none.
  base::Result<Folder*> FolderAt(const std::string& path);

  std::map<std::string, std::unique_ptr<Folder>, std::less<>> folders_;
};

}  // namespace kestrune::platform::snapshots
