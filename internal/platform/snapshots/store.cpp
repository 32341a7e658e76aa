/*
 * Maps instance and snapshot ids to folders below one root, and reads, lists, measures and deletes
 * what lies there. A new snapshot goes through a fixed order: TempDir makes a staging folder, the
 * caller fills it and writes its manifest, and Commit renames it to the path SnapshotDir gave.
 * Reading goes from ReadManifest to DecodeManifest, which parses the text, fills the fields and
 * then checks them, so List hands out nothing that failed a check. Methods that take ids pass them
 * through SafeSegment before building a path, while those that take a folder use the path as
 * given.
 */
#include "internal/platform/snapshots/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <utility>

#include "base/fserror.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::snapshots {

namespace json = base::json;
using confinedfs::Dir;
using confinedfs::SystemError;
using domain::InstanceSnapshot;
using domain::Manifest;

namespace {

// A manifest is a few kilobytes (a thousand mods stay far below a
// megabyte); anything far larger is not one.
constexpr int64_t kManifestLimit = 8 * 1024 * 1024;

base::Error InvalidId() {
  return errs::New(errs::kValidationError, "Invalid snapshot identifier");
}

base::Error UnsafePath() {
  return errs::New(errs::kValidationError, "Unsafe snapshot path");
}

std::string Join(std::string_view folder, std::string_view name) {
  return fmt::format("{}/{}", folder, name);
}

// Each thread seeds its own engine once, so calls share no state and need no lock. The number is
// padded to 16 hex digits: 255 gives "00000000000000ff". Nothing here rules out a name already in
// use; TempDir finds that out from mkdir.
std::string RandomSuffix() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return fmt::format("{:016x}", engine());
}

}  // namespace

// The result can differ from the argument, as " id " gives "id", so a path must be built from the
// returned segment and not from the text passed in.
base::Result<std::string> SafeSegment(std::string_view text) {
  std::optional<std::string> segment = base::PathSegment(text);
  if (!segment) return base::Fail(InvalidId());
  return *segment;
}

// The ordered object keeps keys in the order they are assigned, so moving a line here changes the
// file's text.
std::string EncodeManifest(const Manifest& m) {
  json::OrderedJson out = json::OrderedJson::object();
  out["formatVersion"] = m.format_version;
  out["id"] = m.id;
  out["instanceId"] = m.instance_id;
  out["instanceName"] = m.instance_name;
  out["createdAt"] = base::FormatRFC3339Nano(m.created_at);
  out["type"] = m.type;
  if (!m.reason.empty()) out["reason"] = m.reason;
  if (!m.context.empty()) out["context"] = m.context;
  out["gameVersion"] = m.game_version;
  out["sizeBytes"] = m.size_bytes;
  // A count of 0 is left out, whereas sizeBytes is written even when it is 0.
  if (m.mod_count != 0) out["modCount"] = m.mod_count;
  if (m.world_count != 0) out["worldCount"] = m.world_count;
  if (!m.mods.empty()) {
    json::OrderedJson mods = json::OrderedJson::array();
    for (const domain::Mod& mod : m.mods) mods.push_back(domain::ModToJson(mod));
    out["mods"] = std::move(mods);
  }
  return json::Dump(out, 2) + "\n";
}

namespace {

// Stops at the first field that fails, which leaves `m` partly filled; DecodeManifest then returns
// the error and drops it. A missing key is no error at this stage, and neither is an unknown one:
// what must be present is decided by CheckManifest.
base::Status DecodeFields(const json::Json& doc, Manifest& m) {
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(doc.type_name()) +
                      " into snapshot manifest");
  }
  // These names repeat the keys read below. A field added to the reads belongs in this list too,
  // or the check does not know it.
  KST_TRY(domain::RefuseCaseVariants(
      doc,
      {"formatVersion", "id", "instanceId", "instanceName", "createdAt", "type",
       "reason", "context", "gameVersion", "sizeBytes", "modCount",
       "worldCount", "mods"},
      "snapshot manifest"));
  KST_TRY(json::Read(doc, "formatVersion", m.format_version));
  KST_TRY(json::Read(doc, "id", m.id));
  KST_TRY(json::Read(doc, "instanceId", m.instance_id));
  KST_TRY(json::Read(doc, "instanceName", m.instance_name));
  KST_TRY(json::ReadTime(doc, "createdAt", m.created_at));
  KST_TRY(json::Read(doc, "type", m.type));
  KST_TRY(json::Read(doc, "reason", m.reason));
  KST_TRY(json::Read(doc, "context", m.context));
  KST_TRY(json::Read(doc, "gameVersion", m.game_version));
  KST_TRY(json::Read(doc, "sizeBytes", m.size_bytes));
  KST_TRY(json::Read(doc, "modCount", m.mod_count));
  KST_TRY(json::Read(doc, "worldCount", m.world_count));
  // EncodeManifest writes no "mods" key for an empty list, so its absence is normal and leaves the
  // list empty.
  if (const json::Json* mods = json::Find(doc, "mods"); mods != nullptr) {
    KST_ASSIGN(m.mods, domain::ModsFromJson(*mods));
  }
  return base::Ok();
}

// The first broken rule decides the message, so the order matters for a manifest with several
// faults: format 3 without ids is reported as an unsupported version.
base::Status CheckManifest(const Manifest& m) {
  if (m.format_version != 1 && m.format_version != 2) {
    return base::Fail("unsupported snapshot format version");
  }
  // Trimming serves only this test. The id itself keeps its blanks, and List later compares it
  // unchanged with the folder name.
  if (base::TrimSpace(m.id).empty() || base::TrimSpace(m.instance_id).empty()) {
    return base::Fail("snapshot manifest misses its identifiers");
  }
  if (m.type != domain::kTypeManual && m.type != domain::kTypeAutomatic) {
    return base::Fail("unsupported snapshot type");
  }
  if (m.type == domain::kTypeAutomatic && m.reason.empty()) {
    return base::Fail("automatic snapshot manifest misses its reason");
  }
  // The zero time stands for "not given": a text without createdAt passes the reads and is stopped
  // here.
  if (m.created_at == base::Time{}) {
    return base::Fail("snapshot manifest misses its creation time");
  }
  return base::Ok();
}

}  // namespace

base::Result<Manifest> DecodeManifest(std::string_view text) {
  KST_ASSIGN(json::Json doc, json::Parse(text));
  Manifest manifest;
  KST_TRY(DecodeFields(doc, manifest));
  KST_TRY(CheckManifest(manifest));
  return manifest;
}

// A constructor has no result to return, so when no absolute path can be had the root is only
// cleaned. Clean it must be, because SnapshotDir compares parent paths with it as text.
Store::Store(std::string root) {
  base::Result<std::string> absolute = base::AbsolutePath(root);
  root_ = absolute ? *absolute : base::CleanPath(root);
}

// Works on text alone and creates nothing, which lets List ask about an instance without leaving
// an empty folder behind.
base::Result<std::string> Store::InstancePath(
    std::string_view instance_id) const {
  KST_ASSIGN(std::string segment, SafeSegment(instance_id));
  return Join(root_, segment);
}

base::Result<std::string> Store::InstanceDir(
    std::string_view instance_id) const {
  KST_ASSIGN(std::string path, InstancePath(instance_id));
  KST_TRY(securefs::MakeDirs(path, 0700));
  return path;
}

base::Result<std::string> Store::SnapshotDir(
    std::string_view instance_id, std::string_view snapshot_id) const {
  KST_ASSIGN(std::string instance, SafeSegment(instance_id));
  KST_ASSIGN(std::string snapshot, SafeSegment(snapshot_id));
  std::string path = base::CleanPath(Join(Join(root_, instance), snapshot));
  std::string parent = base::ParentOf(path);
  // After cleaning, the path must still lie exactly two levels below the root. With root "/r" and
  // ids "i1" and "s1" the path is "/r/i1/s1", its parent "/r/i1" and the parent of that "/r"; a
  // segment that climbed or added a level would break one of the two comparisons. The disk is not
  // consulted, so the folder need not exist.
  if (base::ParentOf(parent) != root_ || parent != Join(root_, instance)) {
    return base::Fail(UnsafePath());
  }
  return path;
}

std::string Store::DataDir(std::string_view folder) const {
  return Join(folder, kDataFolder);
}

// The staging folder is made inside the instance's folder, next to the finished snapshots, because
// Commit accepts only two paths with the same parent.
base::Result<std::string> Store::TempDir(std::string_view instance_id) {
  KST_ASSIGN(std::string instance, InstanceDir(instance_id));
  for (int attempt = 0;; ++attempt) {
    std::string path =
        Join(instance, fmt::format("{}{}", kStagingPrefix, RandomSuffix()));
    // Creating the folder is itself the test for a free name, so two callers that draw the same
    // suffix cannot both get it.
    if (::mkdir(path.c_str(), 0700) == 0) {
      // mkdir applies the umask; the staging folder is owner-only.
      if (::chmod(path.c_str(), 0700) != 0) {
        return base::Fail(SystemError("chmod", path, errno));
      }
      return path;
    }
    // Only a taken name leads to another try. Attempts run from 0 to 100, so at most 101 names are
    // tried before EEXIST is returned as the error.
    if (errno != EEXIST || attempt == 100) {
      return base::Fail(SystemError("mkdir", path, errno));
    }
  }
}

base::Result<std::vector<InstanceSnapshot>> Store::List(
    const base::Context& ctx, std::string_view instance_id) {
  KST_ASSIGN(std::string path, InstancePath(instance_id));
  std::vector<InstanceSnapshot> out;
  base::Result<Dir> folder = Dir::Open(path);
  if (!folder) {
    // An instance without a folder simply has no snapshots yet, which is an empty list and not a
    // failure.
    if (base::Is(folder.error(), base::kErrNotExist)) return out;
    return base::Fail(folder.error());
  }
  KST_ASSIGN(std::vector<confinedfs::Entry> entries, folder->List());
  const std::string id(instance_id);
  for (const confinedfs::Entry& entry : entries) {
    // Cancellation gives up the whole list; a partial one is not returned.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    // The leading dot keeps out staging folders, even those that already hold a valid manifest.
    // They are passed over without a warning because they are normal while a snapshot is being
    // assembled.
    if (!S_ISDIR(entry.info.st_mode) || entry.name.starts_with('.')) continue;
    base::Result<Manifest> manifest = ReadManifest(Join(path, entry.name));
    if (!manifest) {
      base::log::Warn("skipping an unreadable instance snapshot",
                      {{"instanceId", id},
                       {"snapshotId", entry.name},
                       {"error", manifest.error()}});
      continue;
    }
    // SnapshotDir and Remove find a snapshot by its folder name. An entry listed under a different
    // id would send callers to another path.
    if (manifest->id != entry.name) {
      base::log::Warn(
          "skipping an instance snapshot whose manifest does not match its "
          "directory",
          {{"instanceId", id}, {"snapshotId", entry.name}});
      continue;
    }
    out.push_back(domain::SnapshotOf(*manifest));
  }
  // Newest first; snapshots with the same time keep the order in which the folder listed them.
  std::stable_sort(out.begin(), out.end(),
                   [](const InstanceSnapshot& a, const InstanceSnapshot& b) {
                     return a.created_at > b.created_at;
                   });
  return out;
}

base::Result<Manifest> Store::ReadManifest(std::string_view folder) {
  KST_ASSIGN(Dir dir, Dir::Open(std::string(folder)));
  KST_ASSIGN(confinedfs::OpenedFile file, dir.OpenRead(kManifestFile));
  std::string label = dir.Describe(kManifestFile);
  // Type and size come from the status that belongs to the opened file, so they describe what is
  // read next, even if the name is given to another file meanwhile.
  if (!S_ISREG(file.info.st_mode)) {
    return base::Fail(fmt::format("{} is not a regular file", label));
  }
  // Checked before reading, so the size bounds the buffer: 8388608 bytes still pass, one more does
  // not.
  if (file.info.st_size > kManifestLimit) {
    return base::Fail(
        fmt::format("{} is too large for a snapshot manifest", label));
  }
  // Read what the file holds and one byte more, which shows a file that
  // grew since its status.
  KST_ASSIGN(
      std::string text,
      confinedfs::ReadAtMost(
          file.fd.Get(), static_cast<size_t>(file.info.st_size) + 1, label));
  // For a status of 300 bytes up to 301 are asked for, and getting 301 means the file grew. The
  // comparison is between an unsigned and a signed number, which cmp_greater does without
  // converting either.
  if (std::cmp_greater(text.size(), file.info.st_size)) {
    return base::Fail(
        fmt::format("{} is too large for a snapshot manifest", label));
  }
  return DecodeManifest(text);
}

base::Status Store::WriteManifest(std::string_view folder,
                                  const Manifest& manifest) {
  return atomicfile::Write(Join(folder, kManifestFile), EncodeManifest(manifest),
                           0600);
}

base::Status Store::Remove(std::string_view instance_id,
                           std::string_view snapshot_id) {
  KST_ASSIGN(std::string path, SnapshotDir(instance_id, snapshot_id));
  // A missing entry is an empty optional, not an error, which keeps "not found" apart from a
  // failed look-up. A link is examined as itself, so one that points to a folder is refused below
  // as not a directory.
  KST_ASSIGN(std::optional<struct stat> info, confinedfs::Examine(path));
  if (!info) {
    return base::Fail(errs::New(errs::kSnapshotNotFound, "Snapshot not found"));
  }
  if (!S_ISDIR(info->st_mode)) {
    return base::Fail(errs::New(errs::kSnapshotInvalid,
                                "Snapshot path is not a directory"));
  }
  KST_ASSIGN(Dir parent, Dir::Open(base::ParentOf(path)));
  return parent.RemoveAll(base::BaseOf(path));
}

namespace {

// Adds to `sum` as it descends, so after an error the sum is incomplete and must not be used.
// Links and other special entries match neither branch and count nothing.
base::Status AddRegularFiles(const base::Context& ctx, const Dir& folder,
                             int64_t& sum) {
  KST_ASSIGN(std::vector<confinedfs::Entry> entries, folder.List());
  for (const confinedfs::Entry& entry : entries) {
    if (base::Error err = ctx.Err()) return base::Fail(err);
    if (S_ISREG(entry.info.st_mode)) {
      sum += entry.info.st_size;
    } else if (S_ISDIR(entry.info.st_mode)) {
      KST_ASSIGN(Dir child, folder.OpenDir(entry.name));
      KST_TRY(AddRegularFiles(ctx, child, sum));
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<int64_t> Store::Size(std::string_view folder) {
  base::Result<Dir> data = Dir::Open(DataDir(folder));
  if (!data) {
    // A snapshot without a data folder has size 0. The manifest lies outside that folder and is
    // not counted.
    if (base::Is(data.error(), base::kErrNotExist)) return 0;
    return base::Fail(data.error());
  }
  int64_t sum = 0;
  KST_TRY(AddRegularFiles(base::Context::Background(), *data, sum));
  return sum;
}

// The order is what makes this hold: content is flushed first, then the name appears, then the
// name is flushed. Renaming before syncfs could leave a finished name over missing content after a
// power loss.
base::Status Store::Commit(std::string_view staging,
                           std::string_view final_dir) {
  std::string from(staging);
  std::string to(final_dir);
  KST_ASSIGN(Dir staged, Dir::Open(from));
  if (::syncfs(staged.Descriptor()) != 0) {
    return base::Fail(SystemError("syncfs", from, errno));
  }
  std::string parent_path = base::ParentOf(to);
  // The rename below takes two plain names in one opened folder, so paths with different parents
  // cannot be expressed and are refused.
  if (base::ParentOf(from) != parent_path) return base::Fail(UnsafePath());
  KST_ASSIGN(Dir parent, Dir::Open(parent_path));
  // When the final name exists the rename fails and the staging folder stays, left for the caller
  // to Discard.
  KST_TRY(
      parent.Rename(base::BaseOf(from), base::BaseOf(to), /*no_replace=*/true));
  // EINVAL means the file system cannot sync a folder, which is accepted. Any other error is
  // returned after the rename, when the snapshot already has its final name.
  if (::fsync(parent.Descriptor()) != 0 && errno != EINVAL) {
    return base::Fail(SystemError("fsync", parent_path, errno));
  }
  return base::Ok();
}

base::Status Store::Discard(std::string_view staging) {
  std::string path(staging);
  KST_ASSIGN(Dir parent, Dir::Open(base::ParentOf(path)));
  return parent.RemoveAll(base::BaseOf(path));
}

bool Store::HasDataFile(std::string_view folder,
                        std::string_view data_subfolder,
                        std::string_view name) const {
  // The name becomes part of a path below, so it must be a single component; "../Mods/on.zip"
  // would otherwise reach a file through another folder.
  if (name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos) {
    return false;
  }
  base::Result<Dir> dir = Dir::Open(std::string(folder));
  if (!dir) return false;
  base::Result<std::optional<struct stat>> info = dir->Examine(
      fmt::format("{}/{}/{}", kDataFolder, data_subfolder, name));
  // Each test guards the next: the look-up worked, the entry exists, and it is a regular file.
  return info && *info && S_ISREG((*info)->st_mode);
}

// The name prefix alone marks a leftover, so this must run while no snapshot is being assembled,
// or it would delete that one's staging folder.
void Store::RemoveStagingLeftovers() const {
  base::Result<Dir> root = Dir::Open(root_);
  if (!root) {
    if (!base::Is(root.error(), base::kErrNotExist)) {
      base::log::Warn("could not look for unfinished snapshots",
                      {{"error", root.error()}});
    }
    return;
  }
  base::Result<std::vector<confinedfs::Entry>> instances = root->List();
  if (!instances) {
    base::log::Warn("could not look for unfinished snapshots",
                    {{"error", instances.error()}});
    return;
  }
  for (const confinedfs::Entry& instance : *instances) {
    if (!S_ISDIR(instance.info.st_mode)) continue;
    base::Result<Dir> folder = root->OpenDir(instance.name);
    // A failed open is turned into a failed listing, so both end in the one warning below. It also
    // means that once `entries` holds a value, `folder` is open and can be used for the removal.
    base::Result<std::vector<confinedfs::Entry>> entries =
        folder ? folder->List()
               : base::Result<std::vector<confinedfs::Entry>>(
                     base::Fail(folder.error()));
    if (!entries) {
      base::log::Warn("could not look for unfinished snapshots",
                      {{"instanceId", instance.name},
                       {"error", entries.error()}});
      continue;
    }
    for (const confinedfs::Entry& entry : *entries) {
      if (!entry.name.starts_with(kStagingPrefix)) continue;
      if (base::Status removed = folder->RemoveAll(entry.name); !removed) {
        base::log::Warn("could not remove an unfinished snapshot",
                        {{"instanceId", instance.name},
                         {"staging", entry.name},
                         {"error", removed.error()}});
      }
    }
  }
}

}  // namespace kestrune::platform::snapshots
