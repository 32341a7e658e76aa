/*
 * Keeps one JSON record per downloaded release in a folder named by mod id and release id. Save
 * goes through Write, which shortens the file path, encodes the record and replaces the file; Get
 * and List go the other way, through ReadRecord, which limits, decodes and checks the file, and
 * then ResolveFilePath, which makes the path whole again. List and RelocateOldRoot share one
 * recursive walk and differ in the visitor they pass. The methods keep no state besides root_, so
 * each call sees what is on disk at that moment.
 */
#include "internal/platform/modstorage/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "base/fserror.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/mod_files.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/securefs/securefs.hpp"

namespace kestrune::platform::modstorage {

namespace json = base::json;
using confinedfs::Dir;
using mods::DownloadedMod;

namespace {

// A record is well under a kilobyte; a file far larger is not one and is
// not read whole.
constexpr size_t kMetadataLimit = 1024 * 1024;

base::Error InvalidId() {
  return errs::New(errs::kValidationError, "Invalid mod identifier");
}

base::Error InvalidFile(std::string message) {
  return errs::New(errs::kInvalidModFile, std::move(message));
}

std::string Join(std::string_view folder, std::string_view name) {
  return fmt::format("{}/{}", folder, name);
}

bool IsAbsolute(std::string_view path) { return path.starts_with('/'); }

// Only for keys that may be missing from the file; fields assigned directly in EncodeMetadata are
// written even when empty.
void PutText(json::OrderedJson& out, const char* key, const std::string& v) {
  if (!v.empty()) out[key] = v;
}

// An unset list becomes null and an empty one becomes [], and ReadTexts turns them back into the
// same two states.
json::OrderedJson TextsOrNull(
    const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return nullptr;
  return *texts;
}

base::Status ReadTexts(const json::Json& doc, std::string_view key,
                       std::optional<std::vector<std::string>>& out) {
  const json::Json* value = json::Find(doc, key);
  // A missing key and a null both leave `out` as it was, which for the fresh record in
  // DecodeMetadata means unset.
  if (value == nullptr || value->is_null()) return base::Ok();
  std::vector<std::string> texts;
  // Read into a local first, so that a value of the wrong type fails without touching `out`.
  KST_TRY(json::Read(doc, key, texts));
  out = std::move(texts);
  return base::Ok();
}

// A stored path must name a mod file, and a relative one must stay inside
// the store: a hand-edited record cannot point the launcher at another
// file.
base::Status CheckStoredPath(std::string_view path) {
  if (path.empty()) return base::Ok();
  if (!mods::IsModFile(path)) {
    return base::Fail("downloaded mod metadata names no mod file");
  }
  if (!IsAbsolute(path)) {
    // Cleaning folds inner dot-dot parts, so one that climbs out ends up in front: "a/../../x.zip"
    // becomes "../x.zip" and is refused, while "a/../x.zip" becomes "x.zip" and passes.
    const std::string clean = base::CleanPath(path);
    if (clean == ".." || clean.starts_with("../")) {
      return base::Fail("downloaded mod metadata points outside the store");
    }
  }
  return base::Ok();
}

base::Result<std::string> ReadRecordFile(const Dir& folder) {
  KST_ASSIGN(confinedfs::OpenedFile file, folder.OpenRead(kMetadataFile));
  const std::string label = folder.Describe(kMetadataFile);
  // Tested before reading, since a pipe or device under this name could block or never end.
  if (!S_ISREG(file.info.st_mode)) {
    return base::Fail(fmt::format("{} is not a regular file", label));
  }
  if (static_cast<size_t>(file.info.st_size) > kMetadataLimit) {
    return base::Fail(fmt::format("{} is unexpectedly large", label));
  }
  // As much as the file says it holds and one byte more, so that a file
  // that grew since is still caught by the limit; the buffer is as large as
  // what is asked for.
  const size_t wanted = static_cast<size_t>(file.info.st_size) + 1;
  KST_ASSIGN(std::string text,
             confinedfs::ReadAtMost(file.fd.Get(), wanted, label));
  // For a file of exactly 1048576 bytes, 1048577 are asked for; getting them all means that it
  // grew past the limit after its size was taken.
  if (text.size() > kMetadataLimit) {
    return base::Fail(fmt::format("{} is unexpectedly large", label));
  }
  return text;
}

// Returns file_path as stored. Get and List resolve it afterwards, while RelocateOldRoot needs the
// stored text to compare it with the old prefix.
base::Result<DownloadedMod> ReadRecord(const Dir& folder) {
  KST_ASSIGN(std::string text, ReadRecordFile(folder));
  KST_ASSIGN(DownloadedMod mod, DecodeMetadata(text));
  KST_TRY(CheckStoredPath(mod.file_path));
  return mod;
}

// A record keeps a file inside the store relative to its root; callers
// get the whole path.
void ResolveFilePath(std::string_view root, DownloadedMod& mod) {
  // An empty path stays empty; joined with the root it would name the store folder itself as the
  // mod file. With root "/data/mods", "12/34/a.zip" becomes "/data/mods/12/34/a.zip".
  if (!mod.file_path.empty() && !IsAbsolute(mod.file_path)) {
    mod.file_path = base::CleanPath(Join(root, mod.file_path));
  }
}

// Visits every record file below `folder` in byte order of the names,
// never through a link. A vanished entry is passed over; `visit` gets the
// folder holding the record and what reading it gave.
using Visitor = std::function<base::Status(
    const Dir& folder, const base::Result<DownloadedMod>& record)>;

base::Status Walk(const base::Context& ctx, const Dir& folder,
                  const Visitor& visit) {
  base::Result<std::vector<confinedfs::Entry>> entries = folder.List();
  if (!entries) {
    // The folder may be deleted between being opened and being listed, which counts as having no
    // records.
    if (base::Is(entries.error(), base::kErrNotExist)) return base::Ok();
    return base::Fail(entries.error());
  }
  for (const confinedfs::Entry& entry : *entries) {
    // Checked before each entry, so a cancelled walk stops between records and returns the
    // context's error.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    // The folder test comes first, so a folder that happens to be called metadata.json is walked
    // and not read as a record.
    if (S_ISDIR(entry.info.st_mode)) {
      base::Result<Dir> child = folder.OpenDir(entry.name);
      if (!child) {
        if (base::Is(child.error(), base::kErrNotExist)) continue;
        return base::Fail(child.error());
      }
      KST_TRY(Walk(ctx, *child, visit));
    } else if (entry.name == kMetadataFile) {
      // A failed read is handed to the visitor instead of ending the walk, which lets each caller
      // decide: List warns and goes on, RelocateOldRoot leaves the file alone. An error from the
      // visitor itself does end the walk.
      KST_TRY(visit(folder, ReadRecord(folder)));
    }
  }
  return base::Ok();
}

base::Status WalkRoot(const base::Context& ctx, const std::string& root,
                      const Visitor& visit) {
  base::Result<Dir> dir = Dir::Open(root);
  if (!dir) {
    // The root does not exist until the first Save, so its absence means no records.
    if (base::Is(dir.error(), base::kErrNotExist)) return base::Ok();
    return base::Fail(dir.error());
  }
  return Walk(ctx, *dir, visit);
}

}  // namespace

base::Result<std::string> SafeSegment(std::string_view text) {
  std::optional<std::string> segment = base::PathSegment(text);
  if (!segment) return base::Fail(InvalidId());
  // Callers must build paths from this result and not from their input, as the two can differ: "
  // 12 " gives "12".
  return *segment;
}

std::string EncodeMetadata(const DownloadedMod& m) {
  json::OrderedJson out = json::OrderedJson::object();
  // Writes the constant and not the record's own schema_version, so a record whose caller never
  // set that field can still be decoded.
  out["schemaVersion"] = kSchemaVersion;
  out["modId"] = m.mod_id;
  PutText(out, "slug", m.slug);
  out["name"] = m.name;
  out["authorName"] = m.author_name;
  PutText(out, "imageUrl", m.image_url);
  out["side"] = m.side;
  out["versionId"] = m.version_id;
  out["downloadedVersion"] = m.downloaded_version;
  out["gameVersions"] = TextsOrNull(m.game_versions);
  out["tags"] = TextsOrNull(m.tags);
  out["fileName"] = m.file_name;
  out["filePath"] = m.file_path;
  out["fileSize"] = m.file_size;
  PutText(out, "checksum", m.checksum);
  out["downloadUrl"] = m.download_url;
  out["downloadedAt"] = base::FormatRFC3339Nano(m.downloaded_at);
  PutText(out, "latestVersion", m.latest_version);
  out["updateAvailable"] = m.update_available;
  return json::Dump(out, 2);
}

base::Result<DownloadedMod> DecodeMetadata(std::string_view text) {
  KST_ASSIGN(json::Json doc, json::Parse(text));
  // Valid JSON may also be an array or a number, which has no keys to read.
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(doc.type_name()) +
                      " into downloaded mod metadata");
  }
  DownloadedMod m;
  KST_TRY(json::Read(doc, "schemaVersion", m.schema_version));
  // Checked before the other fields, so a record of another version is reported as unsupported and
  // not as having some malformed field.
  if (m.schema_version != kSchemaVersion) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Unsupported downloaded mod metadata"));
  }
  KST_TRY(json::Read(doc, "modId", m.mod_id));
  KST_TRY(json::Read(doc, "slug", m.slug));
  KST_TRY(json::Read(doc, "name", m.name));
  KST_TRY(json::Read(doc, "authorName", m.author_name));
  KST_TRY(json::Read(doc, "imageUrl", m.image_url));
  KST_TRY(json::Read(doc, "side", m.side));
  KST_TRY(json::Read(doc, "versionId", m.version_id));
  KST_TRY(json::Read(doc, "downloadedVersion", m.downloaded_version));
  KST_TRY(ReadTexts(doc, "gameVersions", m.game_versions));
  KST_TRY(ReadTexts(doc, "tags", m.tags));
  KST_TRY(json::Read(doc, "fileName", m.file_name));
  KST_TRY(json::Read(doc, "filePath", m.file_path));
  KST_TRY(json::Read(doc, "fileSize", m.file_size));
  KST_TRY(json::Read(doc, "checksum", m.checksum));
  KST_TRY(json::Read(doc, "downloadUrl", m.download_url));
  KST_TRY(json::ReadTime(doc, "downloadedAt", m.downloaded_at));
  KST_TRY(json::Read(doc, "latestVersion", m.latest_version));
  KST_TRY(json::Read(doc, "updateAvailable", m.update_available));
  return m;
}

Store::Store(std::string root) {
  base::Result<std::string> absolute = base::AbsolutePath(root);
  // If no absolute form can be found, the cleaned path is used as it is, and construction still
  // succeeds.
  root_ = absolute ? *absolute : base::CleanPath(root);
}

// Gives the folder relative to the root, "12/34" for mod 12 and release 34. Delete, FilePath, Get
// and Write all build their paths from it, so no id reaches the disk without passing SafeSegment.
base::Result<std::string> Store::ReleaseFolder(
    std::string_view mod_id, std::string_view release_id) const {
  KST_ASSIGN(std::string mod, SafeSegment(mod_id));
  KST_ASSIGN(std::string release, SafeSegment(release_id));
  return Join(mod, release);
}

base::Status Store::Delete(const base::Context&, std::string_view mod_id,
                           std::string_view release_id) {
  // The ids are checked before the root is opened, so a bad id is an error even when there is no
  // store yet.
  KST_ASSIGN(std::string folder, ReleaseFolder(mod_id, release_id));
  base::Result<Dir> root = Dir::Open(root_);
  if (!root) {
    if (base::Is(root.error(), base::kErrNotExist)) return base::Ok();
    return base::Fail(root.error());
  }
  return root->RemoveAll(folder);
}

// Only computes the path: nothing is created or looked up, and the file need not exist.
base::Result<std::string> Store::FilePath(std::string_view mod_id,
                                          std::string_view release_id,
                                          std::string_view file_name) {
  KST_ASSIGN(std::string folder, ReleaseFolder(mod_id, release_id));
  std::string_view name = base::TrimSpace(file_name);
  // Keeps what follows the last separator of either kind, so "x\y/Mod.zip" gives "Mod.zip" and a
  // name ending in a separator gives an empty one, refused below.
  if (const size_t separator = name.find_last_of("/\\");
      separator != std::string_view::npos) {
    name = name.substr(separator + 1);
  }
  if (name.empty() || name == ".") {
    return base::Fail(InvalidFile("Invalid mod file name"));
  }
  if (!mods::IsModFile(name)) {
    return base::Fail(InvalidFile("Unsupported mod file type"));
  }
  return Join(Join(root_, folder), name);
}

base::Result<DownloadedMod> Store::Get(const base::Context&,
                                       std::string_view mod_id,
                                       std::string_view release_id) {
  KST_ASSIGN(std::string folder, ReleaseFolder(mod_id, release_id));
  // The lambda collects the early returns of three steps, so a missing root, release folder or
  // record file all become the same not-found error below. The id check stays outside and keeps
  // its own error.
  base::Result<DownloadedMod> mod = [&]() -> base::Result<DownloadedMod> {
    KST_ASSIGN(Dir root, Dir::Open(root_));
    KST_ASSIGN(Dir release, root.OpenDir(folder));
    return ReadRecord(release);
  }();
  if (!mod) {
    if (base::Is(mod.error(), base::kErrNotExist)) {
      return base::Fail(errs::New(errs::kModVersionNotFound,
                                  "Downloaded mod version not found"));
    }
    return mod;
  }
  ResolveFilePath(root_, *mod);
  return mod;
}

base::Result<std::vector<DownloadedMod>> Store::List(const base::Context& ctx) {
  std::vector<DownloadedMod> out;
  KST_TRY(WalkRoot(
      ctx, root_,
      [&](const Dir& folder, const base::Result<DownloadedMod>& record) {
        if (!record) {
          base::log::Warn("skipping unreadable downloaded mod metadata",
                          {{"path", folder.Describe(kMetadataFile)},
                           {"error", record.error()}});
          // Returning success keeps one damaged record from hiding all the others. A folder that
          // cannot be opened or listed still fails the whole call.
          return base::Ok();
        }
        DownloadedMod mod = *record;
        ResolveFilePath(root_, mod);
        out.push_back(std::move(mod));
        return base::Ok();
      }));
  return out;
}

base::Status Store::Write(const DownloadedMod& mod) {
  KST_ASSIGN(std::string folder, ReleaseFolder(mod.mod_id, mod.version_id));
  const std::string path = Join(root_, folder);
  // The folder must exist before the atomic write, which places the record in it.
  KST_TRY(securefs::MakeDirs(path, securefs::kDirMode));
  DownloadedMod stored = mod;
  // Storing the path relative to the root lets the store be moved without touching its records:
  // under "/data/mods", "/data/mods/12/34/a.zip" is kept as "12/34/a.zip". A path outside the root
  // stays absolute. The change is made on a copy, so the caller's record keeps its path.
  if (IsAbsolute(stored.file_path)) {
    if (std::optional<std::string> inside =
            base::RelativeInside(root_, stored.file_path)) {
      stored.file_path = *inside;
    }
  }
  return atomicfile::Write(Join(path, kMetadataFile), EncodeMetadata(stored),
                           0600);
}

base::Status Store::Save(const base::Context&, const DownloadedMod& mod) {
  KST_TRY(Write(mod));
  // Logged only once the record has been written; a failed write returns above.
  base::log::Info("cached mod saved",
                  {{"modId", mod.mod_id}, {"versionId", mod.version_id}});
  return base::Ok();
}

base::Status Store::RelocateOldRoot(const base::Context& ctx,
                                    std::string_view old_data_root) {
  // Without this, an empty old root would give the prefix "/cache/mods/" and match records that
  // have nothing to do with the move.
  if (old_data_root.empty()) return base::Ok();
  // Trailing slashes are dropped so that the prefix has a single one: "/old//" gives
  // "/old/cache/mods/".
  std::string_view old = old_data_root;
  while (old.size() > 1 && old.ends_with('/')) old.remove_suffix(1);
  const std::string prefix = fmt::format("{}/cache/mods/", old);
  return WalkRoot(
      ctx, root_,
      [&](const Dir& folder, const base::Result<DownloadedMod>& record) {
        // Unreadable records are passed over as well. A record already rewritten has a relative
        // path that no longer matches, so after a failure partway the call can be repeated and
        // picks up the rest.
        if (!record || !record->file_path.starts_with(prefix)) {
          return base::Ok();
        }
        DownloadedMod moved = *record;
        // With the prefix "/old/cache/mods/", the path "/old/cache/mods/12/34/a.zip" becomes
        // "12/34/a.zip", which Get and List then resolve against the present root.
        moved.file_path = moved.file_path.substr(prefix.size());
        // Written back to the folder where the record was found. Write would derive the folder
        // from the ids instead, and could leave a second copy elsewhere if they differ from the
        // folder names.
        return atomicfile::Write(Join(folder.Path(), kMetadataFile),
                                 EncodeMetadata(moved), 0600);
      });
}

}  // namespace kestrune::platform::modstorage
