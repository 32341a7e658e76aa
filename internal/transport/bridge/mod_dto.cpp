/*
 * Turns the backend's mod records into the JSON objects the page reads. Each ToJson overload names
 * the fields it passes on, so a field added to a backend struct stays out of the page until a key
 * is set for it here. Nested records go through the local helpers or another overload, which gives
 * a record the same shape wherever it appears. Set writes its key even for an empty value,
 * SetUnlessEmpty drops the key for empty text, and SetOptional drops it for an unset value.
 */
#include "internal/transport/bridge/mod_dto.hpp"

namespace kestrune::bridge {

namespace {

// Returns the open Record rather than finished JSON, so that the details form can add its own keys
// before Build. A ModDetails is read here through its summary part, which keeps the two forms'
// shared keys the same.
Record SummaryRecord(const mods::ModSummary& s) {
  Record record;
  record.Set("id", s.id)
      .SetUnlessEmpty("slug", s.slug)
      .Set("name", s.name)
      .Set("authorName", s.author_name)
      .Set("summary", s.summary)
      .SetUnlessEmpty("imageUrl", s.image_url)
      .Set("side", s.side)
      .SetUnlessEmpty("latestVersion", s.latest_version)
      .Set("gameVersions", s.game_versions)
      .Set("downloads", s.downloads)
      .SetOptional("createdAt", s.created_at)
      .SetOptional("updatedAt", s.updated_at)
      .Set("tags", s.tags)
      .Set("isDownloaded", s.is_downloaded)
      .Set("isInstalled", s.is_installed)
      .Set("updateAvailable", s.update_available);
  return record;
}

// A screenshot without a caption becomes an object with "url" alone.
Json ScreenshotJson(const mods::ModScreenshot& shot) {
  return Record()
      .Set("url", shot.url)
      .SetUnlessEmpty("caption", shot.caption)
      .Build();
}

Json InstalledInstanceJson(const mods::InstalledModInstance& i) {
  return Record()
      .Set("instanceId", i.instance_id)
      .Set("instanceName", i.instance_name)
      .Set("version", i.version)
      .Set("enabled", i.enabled)
      .Build();
}

Json InstallationJson(const mods::ModInstallationResult& i) {
  return Record()
      .Set("instanceId", i.instance_id)
      .Set("instanceName", i.instance_name)
      .Set("installed", i.installed)
      .Set("message", i.message)
      .Build();
}

// Shared by the linked, unmatched and failed lists of both linking and uploads. Texts that may not
// apply to an entry are left out when empty, so the page must expect those keys to be missing;
// name, version, fileName and updateAvailable are written for every entry.
Json LinkJson(const mods::LocalModLink& link) {
  return Record()
      .SetUnlessEmpty("path", link.path)
      .Set("name", link.name)
      .Set("version", link.version)
      .Set("fileName", link.file_name)
      .SetUnlessEmpty("modId", link.mod_id)
      .SetUnlessEmpty("versionId", link.version_id)
      .SetUnlessEmpty("slug", link.slug)
      .SetUnlessEmpty("latestVersion", link.latest_version)
      .Set("updateAvailable", link.update_available)
      .SetUnlessEmpty("reason", link.reason)
      .Build();
}

Json DependencyJson(const velquist::modpack::Dependency& d) {
  return Record()
      .Set("modId", d.mod_id)
      .Set("name", d.name)
      .Set("requirement", d.requirement)
      .Build();
}

// Unlike the catalog forms, this one keeps empty texts: a mod that is up to date has
// "targetVersion": "" rather than no such key. The page can read each key without checking that it
// exists.
Json ModUpdateJson(const velquist::modpack::ModUpdate& u) {
  return Record()
      .Set("modId", u.mod_id)
      .Set("name", u.name)
      .Set("installedVersion", u.installed_version)
      .Set("targetVersionId", u.target_version_id)
      .Set("targetVersion", u.target_version)
      .Set("status", u.status)
      .Set("reason", u.reason)
      .Set("changelog", u.changelog)
      .Set("compatible", u.compatible)
      .Set("prerelease", u.prerelease)
      .Set("addedDeps", ListOf(u.added_deps, DependencyJson))
      .Set("removedDeps", ListOf(u.removed_deps, DependencyJson))
      .Build();
}

Json SummaryJson(const velquist::modpack::Summary& s) {
  return Record()
      .Set("totalMods", s.total_mods)
      .Set("upToDate", s.up_to_date)
      .Set("updatesAvailable", s.updates_available)
      .Set("notUpdatableLocal", s.not_updatable_local)
      .Set("notUpdatableAbsent", s.not_updatable_absent)
      .Set("notUpdatableCatalogError", s.not_updatable_catalog_error)
      .Set("incompatible", s.incompatible)
      .Build();
}

Json FileFailureJson(const mods::ModFileFailure& failure) {
  return Record().Set("path", failure.path).Set("error", failure.error).Build();
}

// Tags and game versions not known yet read as none.
const std::vector<std::string>& KnownOrNone(
    const std::optional<std::vector<std::string>>& values) {
  // Static because the function returns a reference; a plain local would be gone by the time the
  // caller read it.
  static const std::vector<std::string> kNone;
  // Both branches are const lvalues of the same type, so no temporary copy is made. When values
  // are present, the result points into the caller's optional and is valid only as long as that
  // is.
  return values ? *values : kNone;
}

}  // namespace

// Works on a copy, so the stored record keeps its own policy. ToJson below writes the policy as it
// finds it, so an InstalledModDto built without this function would show the stored word, such as
// "ignore" instead of "pinned".
InstalledModDto ToModDto(const mods::InstalledMod& mod) {
  InstalledModDto dto{.mod = mod};
  dto.mod.update_policy = mods::NormalizeUpdatePolicy(mod.update_policy);
  return dto;
}

Json ToJson(const InstalledModDto& dto) {
  const mods::InstalledMod& m = dto.mod;
  return Record()
      .Set("id", m.id)
      .Set("instanceId", m.instance_id)
      .Set("name", m.name)
      .Set("version", m.version)
      .Set("fileName", m.file_name)
      .Set("filePath", m.file_path)
      .Set("enabled", m.enabled)
      .Set("managed", m.managed)
      .Set("source", m.source)
      .Set("updatePolicy", m.update_policy)
      .Set("sizeBytes", m.size_bytes)
      .Set("installedAt", m.installed_at)
      .Build();
}

Json ToJson(const ModSummaryDto& dto) {
  return SummaryRecord(dto.summary).Build();
}

Json ToJson(const ModSearchResultDto& dto) {
  const mods::ModSearchResult& r = dto.result;
  return Record()
      .Set("items", ListOf(r.items,
                           [](const mods::ModSummary& s) {
                             // Wrapping each item in its DTO gives search results the same keys as
                             // a single summary, and the lambda settles which ToJson overload
                             // ListOf is to call.
                             return ToJson(ModSummaryDto{s});
                           }))
      .Set("page", r.page)
      .Set("pageSize", r.page_size)
      .Set("totalItems", r.total_items)
      .Set("totalPages", r.total_pages)
      .Set("hasNext", r.has_next)
      .Build();
}

// Screenshots and versions are written as empty lists when there are none, while the website,
// source and license keys disappear when empty.
Json ToJson(const ModDetailsDto& dto) {
  const mods::ModDetails& d = dto.details;
  return SummaryRecord(d)
      .Set("description", d.description)
      .Set("screenshots", ListOf(d.screenshots, ScreenshotJson))
      .Set("versions", ListOf(d.versions,
                              [](const mods::ModVersion& v) {
                                // This overload is defined further down; its declaration in the
                                // header makes the call possible here.
                                return ToJson(ModVersionDto{v});
                              }))
      .SetUnlessEmpty("websiteUrl", d.website_url)
      .SetUnlessEmpty("sourceUrl", d.source_url)
      .SetUnlessEmpty("license", d.license)
      .Build();
}

// An empty changelog is left out here, whereas an update report's entry keeps it as "".
Json ToJson(const ModVersionDto& dto) {
  const mods::ModVersion& v = dto.version;
  return Record()
      .Set("id", v.id)
      .Set("version", v.version)
      .Set("gameVersions", v.game_versions)
      .Set("releaseType", v.release_type)
      .Set("fileName", v.file_name)
      .Set("fileSize", v.file_size)
      .SetOptional("publishedAt", v.published_at)
      .SetUnlessEmpty("changelog", v.changelog)
      .Build();
}

Json ToJson(const ModTagDto& dto) {
  return Record().Set("name", dto.tag.name).Set("count", dto.tag.count).Build();
}

// Tags and game versions are optional in the record. Both an unset list and a known but empty one
// reach the page as [], so it cannot tell the two apart.
Json ToJson(const DownloadedModDto& dto) {
  const mods::DownloadedMod& m = dto.mod;
  return Record()
      .Set("modId", m.mod_id)
      .SetUnlessEmpty("slug", m.slug)
      .Set("name", m.name)
      .Set("authorName", m.author_name)
      .SetUnlessEmpty("imageUrl", m.image_url)
      .Set("side", m.side)
      .Set("versionId", m.version_id)
      .Set("downloadedVersion", m.downloaded_version)
      .Set("gameVersions", KnownOrNone(m.game_versions))
      .Set("tags", KnownOrNone(m.tags))
      .Set("fileName", m.file_name)
      .Set("fileSize", m.file_size)
      .Set("downloadedAt", m.downloaded_at)
      .Set("installedInstances",
           ListOf(m.installed_instances, InstalledInstanceJson))
      .SetUnlessEmpty("latestVersion", m.latest_version)
      .Set("updateAvailable", m.update_available)
      .Build();
}

// The downloaded mod is nested in the same form the library uses, so one reader on the page can
// serve both.
Json ToJson(const ModInstallResultDto& dto) {
  const mods::ModInstallResult& r = dto.result;
  return Record()
      .Set("taskId", r.task_id)
      .Set("downloaded", ToJson(DownloadedModDto{r.downloaded}))
      .Set("installations", ListOf(r.installations, InstallationJson))
      .Build();
}

// "result" is written for a failed target too, built from whatever the record holds, which may be
// just defaults. The presence of "error", not of "result", tells the page that a target failed.
Json ToJson(const BatchModInstallResultDto& dto) {
  const mods::BatchModInstallResult& r = dto.result;
  return Record()
      .Set("modId", r.mod_id)
      .Set("versionId", r.version_id)
      .Set("result", ToJson(ModInstallResultDto{r.result}))
      .SetUnlessEmpty("error", r.error)
      .Build();
}

Json ToJson(const LinkLocalModsResultDto& dto) {
  const mods::LinkLocalModsResult& r = dto.result;
  return Record()
      .Set("linked", ListOf(r.linked, LinkJson))
      .Set("notMatched", ListOf(r.not_matched, LinkJson))
      .Set("failed", ListOf(r.failed, LinkJson))
      .Build();
}

// The three link lists have the same shape as in the linking answer; "skipped" is handed over as
// the service filled it, without LinkJson.
Json ToJson(const UploadModsResultDto& dto) {
  const mods::UploadModsResult& r = dto.result;
  return Record()
      .Set("linked", ListOf(r.linked, LinkJson))
      .Set("notMatched", ListOf(r.not_matched, LinkJson))
      .Set("skipped", r.skipped)
      .Set("failed", ListOf(r.failed, LinkJson))
      .Build();
}

// Only the game version is taken from the report's build. "mods" comes from the report's own
// update entries, not from the build's mod list of the same name.
Json ToJson(const InstanceModUpdateReportDto& dto) {
  const velquist::modpack::Report& r = dto.report;
  return Record()
      .Set("gameVersion", r.build.game_version)
      .Set("mods", ListOf(r.mods, ModUpdateJson))
      .Set("summary", SummaryJson(r.summary))
      .Build();
}

Json ToJson(const ModUpdateResultDto& dto) {
  return Record()
      .Set("updated", dto.result.updated)
      .Set("skippedByPolicy", dto.result.skipped_by_policy)
      .Build();
}

Json ToJson(const DownloadedModCleanupResultDto& dto) {
  return Record()
      .Set("removedCount", dto.result.removed_count)
      .Set("freedBytes", dto.result.freed_bytes)
      .Build();
}

// Each dependency passes through ToModDto, so its policy is normalized as it is for any installed
// mod: one stored as "ignore" shows as "pinned" here as well.
Json ToJson(const ModDeletePreviewDto& dto) {
  const mods::ModDeletePreview& p = dto.preview;
  return Record()
      .Set("modId", p.mod_id)
      .Set("modName", p.mod_name)
      .Set("dependencies", EachAs(p.dependencies, ToModDto))
      .Build();
}

// A failed file carries its path and its own error, so one bad file can be reported beside those
// that were installed.
Json ToJson(const InstallModFilesResultDto& dto) {
  const mods::InstallModFilesResult& r = dto.result;
  return Record()
      .Set("installed", r.installed)
      .Set("skipped", r.skipped)
      .Set("failed", ListOf(r.failed, FileFailureJson))
      .Build();
}

}  // namespace kestrune::bridge
