// Local mod files linked to the catalog releases they are: the records of
// one instance, and files the user takes into the library.
#include "internal/mods/linking.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/fserror.hpp"
#include "base/log.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/archive.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/identity.hpp"
#include "internal/mods/mod_files.hpp"
#include "internal/mods/partial.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::mods {

// LinkLocalMods and UploadMods test for these two with base::Is to sort a file's outcome, so they
// must stay distinct from real failures.
const base::Error kErrLocalModNotMatched =
    base::Sentinel("local mod not matched to the catalog");
const base::Error kErrLocalModAlreadyInLibrary =
    base::Sentinel("local mod already in the library");

namespace {

// Each of these texts serves both as the link's reason and as the message of the error.
constexpr char kUnsupportedType[] = "Unsupported mod file type";
constexpr char kUnreadableFile[] = "Could not read the mod file";
constexpr char kNotRegularFile[] = "The mod file is not a regular file";

// Accepts both separators on every platform: "mods\\oak.zip" and "mods/oak.zip" both give
// "oak.zip". A path ending in a separator gives an empty name.
std::string_view BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path
                                             : path.substr(separator + 1);
}

// Expects a base name, since a dot in a folder name would be taken for the extension. Only the
// last dot counts: "a.b.zip" gives "a.b", and ".zip" gives an empty text.
std::string_view Stem(std::string_view base_name) {
  const size_t dot = base_name.rfind('.');
  return dot == std::string_view::npos ? base_name : base_name.substr(0, dot);
}

base::Error InvalidModFile(std::string message) {
  return errs::New(errs::kInvalidModFile, std::move(message));
}

// Only records no catalog release is bound to take part.
bool IsCandidate(const InstalledMod& mod) {
  // An empty source counts as local. A managed record is left out whatever its source says.
  return !mod.managed && (mod.source.empty() || mod.source == kLocalSource);
}

// Leaves name and version alone; LinkLocalModFile has already set those from the match.
void CopyLibraryMarks(const DownloadedMod& record, LocalModLink& link) {
  link.mod_id = record.mod_id;
  link.version_id = record.version_id;
  link.slug = record.slug;
  link.latest_version = record.latest_version;
  link.update_available = record.update_available;
}

// A library file whose record names it and that still lies there.
bool LibraryFileExists(const DownloadedMod& record) {
  // The size result is tested for success, not for its value, so an empty file still exists.
  return !record.file_path.empty() && RegularFileSize(record.file_path);
}

DownloadedMod LibraryRecord(const ModVersionMatch& match,
                            const std::string& file, int64_t size,
                            base::Time now) {
  const ModDetails& details = match.details;
  const ModVersion& release = match.version;
  DownloadedMod record = NewLibraryRecord(details, release, file, size, now);
  // An empty list is kept as such here.
  record.game_versions = release.game_versions;
  // With "1.0" matched and "2.0" the newest in the catalog, the record says "2.0" and marks an
  // update. Without a newer release both fields stay as NewLibraryRecord left them.
  if (std::optional<ModVersion> upgrade =
          NewestStrictUpgrade(release.version, details)) {
    record.latest_version = upgrade->version;
    record.update_available = true;
  }
  return record;
}

// Why the path names no regular file of its own, or null.
const char* UnusableFileReason(const std::string& path) {
  std::error_code ec;
  // Looks at the entry itself and does not follow it, so a symbolic link to a good archive is
  // still no regular file. The error_code form reports trouble without throwing.
  const std::filesystem::file_status st =
      std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return kUnreadableFile;
  if (!std::filesystem::is_regular_file(st)) return kNotRegularFile;
  return nullptr;
}

// Works on its own copy of the record. Id, name, file, enabled state, update policy and install
// time stay; only the binding, the version and the update time change.
InstalledMod BoundTo(InstalledMod mod, const DownloadedMod& release,
                     std::string version, base::Time now) {
  mod.source = ModDbSource(release.mod_id, release.version_id);
  mod.managed = true;
  mod.version = std::move(version);
  mod.updated_at = now;
  return mod;
}

}  // namespace

// Falls back to the system clock when no clock was passed in.
base::Time CatalogService::Now() const {
  return p_.now ? p_.now() : base::Now();
}

void CatalogService::Publish(std::string_view event, events::Payload payload) {
  if (p_.events != nullptr) p_.events->Publish(event, std::move(payload));
}

// Takes one file through the checks, the catalog match and the library. The error tells the
// outcome: none for a new library record, one sentinel for no match, the other for a release
// already held, and anything else for a failure. The link is filled on the way, so even a failed
// file reports what was known about it by then.
CatalogService::LinkedFile CatalogService::LinkLocalModFile(
    const base::Context& ctx, const std::string& path, bool copy,
    std::string_view display_name) {
  LinkedFile out;
  LocalModLink& link = out.link;
  link.path = path;
  link.file_name = std::string(BaseName(path));
  // The explicit move is needed because `out` is captured by reference and would otherwise be
  // copied. `link` refers into `out`, so neither may be used after this returns.
  auto fail = [&](std::string reason, base::Error err) {
    link.reason = std::move(reason);
    out.error = std::move(err);
    return std::move(out);
  };
  // Judged by the name alone, before the disk is touched.
  if (!IsModFile(link.file_name)) {
    return fail(kUnsupportedType, InvalidModFile(kUnsupportedType));
  }
  // A link, a folder or a FIFO under a mod's name is refused before it is
  // opened; the reader and the copy would otherwise follow or wait on it.
  if (const char* why = UnusableFileReason(path)) {
    return fail(why, InvalidModFile(why));
  }
  base::Result<ModArchiveInfo> info = ReadModArchiveInfo(path);
  // The reason stays empty here; only the error tells why the metadata could not be read.
  if (!info) {
    out.error = info.error();
    return out;
  }
  // A provisional name for files that find no match: the caller's, else the declared mod id, else
  // the file name, so "plain.zip" without an id shows as "plain". A match replaces it with the
  // catalog's name.
  link.name = std::string(display_name);
  if (link.name.empty()) link.name = base::TrimSpace(info->mod_id);
  if (link.name.empty()) link.name = Stem(link.file_name);
  link.version = base::TrimSpace(info->version);

  MatchOutcome matched = MatchLocalMod(ctx, p_.catalog, info->mod_id,
                                       info->version, link.file_name);
  if (!matched.match) return fail(matched.reason, kErrLocalModNotMatched);
  // Refers into `matched`, which therefore has to live until the record has been entered.
  const ModVersionMatch& match = *matched.match;
  link.name = match.details.name;
  link.version = match.version.version;

  // Held from the lookup to the save, so that two runs linking the same release do not both find
  // it absent and enter it.
  std::unique_lock release_lock =
      LockRelease(match.details.id, match.version.id);
  // A record alone is not enough. If its file is gone, control falls through and the record is
  // written anew.
  if (base::Result<DownloadedMod> held =
          p_.downloads->Get(ctx, match.details.id, match.version.id);
      held && LibraryFileExists(*held)) {
    CopyLibraryMarks(*held, link);
    // Filled in spite of the error, because LinkLocalMods binds instance records to it.
    out.record = std::move(*held);
    out.error = kErrLocalModAlreadyInLibrary;
    return out;
  }
  if (base::Status entered = EnterInLibrary(ctx, path, copy, match, out);
      !entered) {
    out.error = entered.error();
    return out;
  }
  // The record is saved by now, so the lock is not kept while the change is announced.
  release_lock.unlock();
  CopyLibraryMarks(out.record, link);
  if (p_.tasks != nullptr) {
    // The task id is empty because no download task stands behind this change.
    p_.tasks->EmitDownloadsChanged("", out.record.mod_id, {});
  }
  return out;
}

// The file the library record names (the path itself, or with `copy` the
// release's place in the library, under the release's file name when the
// library takes it, else the file's own), sized and saved.
base::Status CatalogService::EnterInLibrary(const base::Context& ctx,
                                            const std::string& path, bool copy,
                                            const ModVersionMatch& match,
                                            LinkedFile& out) {
  LocalModLink& link = out.link;
  std::string named = path;
  if (copy) {
    // Starts as a failure so that there is an error to return even if no name gets tried.
    base::Result<std::string> destination =
        base::Fail(InvalidModFile(kUnsupportedType));
    // The first name the library accepts wins. If both are refused, the error of the last one
    // tried is reported.
    for (std::string_view name : {std::string_view(match.version.file_name),
                                  std::string_view(link.file_name)}) {
      if (base::TrimSpace(name).empty()) continue;
      destination =
          p_.downloads->FilePath(match.details.id, match.version.id, name);
      if (destination) break;
    }
    if (!destination) {
      link.reason = destination.error().Text();
      return base::Fail(destination.error());
    }
    named = std::move(*destination);
    // A regular file already at that place is used as it is; only a missing one is copied.
    if (!RegularFileSize(named)) {
      if (base::Status copied = CopyModFile(ctx, path, named); !copied) {
        link.reason = "Could not copy the mod into the library";
        return copied;
      }
    }
  }
  // Measured on the file the record will name, hence after the copy.
  base::Result<int64_t> size = RegularFileSize(named);
  if (!size) {
    link.reason = kUnreadableFile;
    return base::Fail(size.error());
  }
  // Set before the save, so callers have to look at the status before they use the record.
  out.record = LibraryRecord(match, named, *size, Now());
  if (base::Status saved = p_.downloads->Save(ctx, out.record); !saved) {
    link.reason = "Could not save the mod metadata";
    return saved;
  }
  return base::Ok();
}

// Links the unbound records of one instance, file by file. A file that cannot be linked lands in a
// list and the run goes on; an error from binding ends it, and the lists filled so far are
// returned with that error.
Partial<LinkLocalModsResult> CatalogService::LinkLocalMods(
    const base::Context& ctx, std::string_view instance_id) {
  Partial<LinkLocalModsResult> out;
  // Kept in a local so that the admission lasts until the function returns.
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  if (!admission) return {{}, admission.error()};
  base::Result<InstanceRef> instance =
      p_.repository->GetInstance(ctx, instance_id);
  if (!instance) return {{}, instance.error()};
  base::Result<std::vector<InstalledMod>> listed =
      p_.lister->ListMods(ctx, instance->id);
  if (!listed) return {{}, listed.error()};
  LinkLocalModsResult& result = out.value;
  for (const InstalledMod& mod : *listed) {
    if (!IsCandidate(mod)) continue;
    // Nothing is copied: the library record will name the file in the instance's own folder. The
    // record's name is passed on for files without a match.
    LinkedFile linked = LinkLocalModFile(ctx, mod.file_path, false, mod.name);
    if (base::Is(linked.error, kErrLocalModNotMatched)) {
      result.not_matched.push_back(std::move(linked.link));
      continue;
    }
    // A release already in the library is no failure here, since its record can be bound just as
    // well.
    if (linked.error && !base::Is(linked.error, kErrLocalModAlreadyInLibrary)) {
      result.failed.push_back(std::move(linked.link));
      continue;
    }
    if (base::Status bound = BindLinkedRecord(
            ctx, *instance, mod, linked.record, result, std::move(linked.link));
        !bound) {
      out.error = bound.error();
      return out;
    }
  }
  base::log::Info(
      "local mods linked",
      {{"instance", instance->name},
       {"linked", static_cast<int64_t>(result.linked.size())},
       {"notMatched", static_cast<int64_t>(result.not_matched.size())}});
  return out;
}

// Returns an error only when the instance cannot be locked, which stops the whole run. Trouble
// with a single record goes into `failed` and the status is still Ok.
base::Status CatalogService::BindLinkedRecord(const base::Context& ctx,
                                              const InstanceRef& instance,
                                              const InstalledMod& listed,
                                              const DownloadedMod& release,
                                              LinkLocalModsResult& result,
                                              LocalModLink link) {
  KST_ASSIGN(mutations::InstanceReservations::ReleaseFunc unlock,
             p_.lock->Lock(instance.id, kInstanceMutationLabel));
  // Gives the instance free again on every return below.
  base::ScopeExit reservation(std::move(unlock));
  // Read again under the lock, because the matching ran without it and may have taken long enough
  // for the record to change.
  base::Result<InstalledMod> stored = p_.repository->GetMod(ctx, listed.id);
  if (!stored) {
    link.reason = "Could not verify the current mod metadata";
    result.failed.push_back(std::move(link));
    return base::Ok();
  }
  // If the file was moved from "Mods" to "ModsDisabled" meanwhile, the paths differ; if the record
  // was bound by someone else, it is no candidate any more. Either way the file appears in no
  // list.
  if (stored->id != listed.id || stored->instance_id != listed.instance_id ||
      stored->instance_id != instance.id ||
      stored->file_path != listed.file_path || !IsCandidate(*stored)) {
    return base::Ok();  // changed meanwhile: whatever changed it stands
  }
  // Built from the stored record, not the listed one, so that other fields changed in between are
  // not written back to their old values.
  InstalledMod bound =
      BoundTo(*stored, release, release.downloaded_version, Now());
  if (!p_.repository->SaveMod(ctx, bound)) {
    link.reason = "Could not save the linked mod metadata";
    result.failed.push_back(std::move(link));
    return base::Ok();
  }
  Publish("mod:linked", ToJson(bound));
  result.linked.push_back(std::move(link));
  return base::Ok();
}

// Copies each file into the library and sorts it into exactly one of the four lists. One file's
// failure does not keep the next from being tried.
Partial<UploadModsResult> CatalogService::UploadMods(
    const base::Context& ctx, const std::vector<std::string>& paths) {
  Partial<UploadModsResult> out;
  base::Result<mutations::Admission> admission =
      mutations::Admission::Enter(p_.gate);
  if (!admission) return {{}, admission.error()};
  if (paths.empty()) {
    return {{},
            errs::New(errs::kValidationError, "Select at least one mod file")};
  }
  UploadModsResult& result = out.value;
  for (const std::string& path : paths) {
    LinkedFile linked = LinkLocalModFile(ctx, path, true, "");
    if (base::Is(linked.error, kErrLocalModNotMatched)) {
      result.not_matched.push_back(std::move(linked.link));
    } else if (base::Is(linked.error, kErrLocalModAlreadyInLibrary)) {
      result.skipped.push_back(linked.link.file_name);
    } else if (linked.error) {
      result.failed.push_back(std::move(linked.link));
    } else {
      result.linked.push_back(std::move(linked.link));
      // Runs only for releases newly entered; a skipped file triggers no binding.
      BindMatchingInstanceMods(ctx, linked.record);
    }
  }
  // An error needs at least one failure and no success: one failed and one skipped file give it,
  // while skipped or unmatched files alone do not. The lists are returned with it.
  if (result.linked.empty() && !result.failed.empty()) {
    out.error = InvalidModFile("No mods were added to the library");
  }
  return out;
}

// Binds local records in all instances that are the release just uploaded. It returns nothing:
// trouble is logged and passed over, and the upload's own result stays as it is.
void CatalogService::BindMatchingInstanceMods(const base::Context& ctx,
                                              const DownloadedMod& release) {
  base::Result<std::vector<InstanceRef>> instances =
      p_.repository->ListInstances(ctx);
  if (!instances) {
    base::log::Warn("could not bind local mods to catalog entries",
                    {{"error", instances.error()}});
    return;
  }
  for (const InstanceRef& instance : *instances) {
    base::Result<mutations::InstanceReservations::ReleaseFunc> unlock =
        p_.lock->Lock(instance.id, kInstanceMutationLabel);
    // A busy instance is passed over here, whereas LinkLocalMods stops on one.
    if (!unlock) {
      base::log::Debug("skipping catalog metadata binding for a busy instance",
                       {{"instance", instance.name}});
      continue;
    }
    // Declared inside the loop, so each instance is freed before the next one is locked.
    base::ScopeExit reservation(std::move(*unlock));
    base::Result<std::vector<InstalledMod>> mods =
        p_.repository->ListMods(ctx, instance.id);
    if (!mods) {
      base::log::Warn("could not list mods while binding catalog entries",
                      {{"instance", instance.name}, {"error", mods.error()}});
      continue;
    }
    for (const InstalledMod& mod : *mods) {
      if (!IsCandidate(mod) || mod.file_path.empty()) continue;
      std::optional<ModVersionMatch> match =
          MatchLocalModForFile(ctx, p_.catalog, mod.file_path);
      // Each record is matched by its own file and must be the same mod and the same release;
      // another release of that mod stays local.
      if (!match || match->details.id != release.mod_id ||
          match->version.id != release.version_id) {
        continue;
      }
      InstalledMod bound = BoundTo(mod, release, match->version.version, Now());
      // A record that cannot be saved stays local; the upload still counts.
      if (p_.repository->SaveMod(ctx, bound)) {
        Publish("mod:linked", ToJson(bound));
      }
    }
  }
}

}  // namespace kestrune::mods
