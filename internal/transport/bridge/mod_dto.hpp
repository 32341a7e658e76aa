// The page's forms of mods: installed mods, the catalog's summaries, details,
// releases and tags, releases of the downloaded-mod library, and the
// answers of downloads, linking, uploads, update checks and updates,
// removals, clean-ups and file installs. Catalog text is carried
// as the catalog wrote it; the page shows it as text. Download addresses,
// checksums, stored file paths and the library's format version stay in
// the backend.
#pragma once

#include <cstdint>

#include "internal/mods/catalog.hpp"
#include "internal/mods/catalog_service.hpp"
#include "internal/mods/installed_mod.hpp"
#include "internal/mods/linking.hpp"
#include "internal/mods/service.hpp"
#include "internal/mods/updates.hpp"
#include "internal/transport/bridge/record.hpp"
#include "velquist/modpack/modpack.hpp"

namespace kestrune::bridge {

// The update time stays behind; the update policy is shown as the page
// knows it: a stored "ignore" as "pinned", an unknown or empty one as
// "automatic".
struct InstalledModDto {
  mods::InstalledMod mod;
};
InstalledModDto ToModDto(const mods::InstalledMod& mod);
Json ToJson(const InstalledModDto& dto);

// The archives' mod ids stay behind.
struct ModSummaryDto {
  mods::ModSummary summary;
};
Json ToJson(const ModSummaryDto& dto);

struct ModSearchResultDto {
  mods::ModSearchResult result;
};
Json ToJson(const ModSearchResultDto& dto);

// The summary's keys, then the details'; the dependency list stays behind.
struct ModDetailsDto {
  mods::ModDetails details;
};
Json ToJson(const ModDetailsDto& dto);

// The download address and the checksum stay behind.
struct ModVersionDto {
  mods::ModVersion version;
};
Json ToJson(const ModVersionDto& dto);

struct ModTagDto {
  mods::ModTag tag;
};
Json ToJson(const ModTagDto& dto);

struct DownloadedModDto {
  mods::DownloadedMod mod;
};
Json ToJson(const DownloadedModDto& dto);

// The dependencies the task downloaded on the way stay behind.
struct ModInstallResultDto {
  mods::ModInstallResult result;
};
Json ToJson(const ModInstallResultDto& dto);

// The error is left out when the target succeeded.
struct BatchModInstallResultDto {
  mods::BatchModInstallResult result;
};
Json ToJson(const BatchModInstallResultDto& dto);

struct LinkLocalModsResultDto {
  mods::LinkLocalModsResult result;
};
Json ToJson(const LinkLocalModsResultDto& dto);

struct UploadModsResultDto {
  mods::UploadModsResult result;
};
Json ToJson(const UploadModsResultDto& dto);

// The report's list of installed mods stays behind.
struct InstanceModUpdateReportDto {
  velquist::modpack::Report report;
};
Json ToJson(const InstanceModUpdateReportDto& dto);

struct ModUpdateResultDto {
  mods::ModUpdateResult result;
};
Json ToJson(const ModUpdateResultDto& dto);

struct DownloadedModCleanupResultDto {
  mods::DownloadedModCleanupResult result;
};
Json ToJson(const DownloadedModCleanupResultDto& dto);

struct ModDeletePreviewDto {
  mods::ModDeletePreview preview;
};
Json ToJson(const ModDeletePreviewDto& dto);

// The files' base names as the service reports them.
struct InstallModFilesResultDto {
  mods::InstallModFilesResult result;
};
Json ToJson(const InstallModFilesResultDto& dto);

}  // namespace kestrune::bridge
