/*
 * Turns page calls on the mod screens into calls on the mod services and turns their results into
 * DTOs for the page. The FromJson overloads fill request structs from the page's JSON, and the
 * controller methods then move or pass those fields on with a context taken from the lifecycle.
 * Results come back either as a value or an error, or as an outcome that holds both, and for the
 * latter small helpers put the error first. The two BindTo functions at the end of each
 * controller's section give the dispatcher the names under which the methods can be called. Rules
 * about mods stay in the services: apart from JSON kinds and the search date, request values are
 * passed on unchecked.
 */
#include "internal/transport/bridge/mod_controllers.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mods/partial.hpp"

namespace kestrune::bridge {

namespace {

// Absent or empty: no date filter.
base::Result<std::optional<base::Time>> UpdatedAfter(
    const std::optional<std::string>& text) {
  // This is a success that holds an empty optional, not a failure, so SearchMods carries on and
  // sends the query without a date. The empty string counts as absent here because the parser
  // would otherwise be asked to read it and the search would fail.
  if (!text || text->empty()) return std::optional<base::Time>();
  base::Result<base::Time> parsed = base::ParseRFC3339(*text);
  if (!parsed) {
    // The parser's own error is dropped for a validation error with a fixed text, so the page gets
    // the same code and message whatever was wrong with the date. A text such as "yesterday" ends
    // here.
    return base::Fail(
        errs::New(errs::kValidationError, "Invalid updated date"));
  }
  return std::optional<base::Time>(*parsed);
}

// A failed task's half-built result never reaches the page.
base::Result<ModInstallResultDto> Answer(mods::ModTaskOutcome outcome) {
  // The outcome can carry a value next to its error, so the error has to be tested before the
  // value is looked at. Both DownloadMod and InstallDownloadedMod answer through this check.
  if (outcome.error) return base::Fail(std::move(outcome.error));
  return ModInstallResultDto{std::move(outcome.value)};
}

// A {modId, versionId} object; null leaves `out` as it is.
template <typename Target>
base::Status ReadTarget(const Json& value, Target& out) {
  if (value.is_null()) return base::Ok();
  // A string, number or list in place of the object fails here, before a key is looked up in it.
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "modId", out.mod_id));
  return base::json::Read(value, "versionId", out.version_id);
}

// Member `key`, a list of {modId, versionId} objects.
template <typename Target>
base::Status ReadTargets(const Json& object, std::string_view key,
                         std::vector<Target>& out) {
  const Json* targets = base::json::Find(object, key);
  // A missing key and an explicit null are both accepted and leave `out` untouched, which for a
  // freshly made request means an empty list.
  if (targets == nullptr || targets->is_null()) return base::Ok();
  if (!targets->is_array()) {
    // The message names the kind that was found and the key, so a wrong `mods` member ends with
    // "into field mods of type list". `out` has not been touched at this point.
    return base::Fail(base::Error(
        fmt::format("json: cannot unmarshal {} into field {} of type list",
                    targets->type_name(), key)));
  }
  // Clearing makes the JSON list replace what `out` held instead of adding to it. It comes after
  // the kind checks, so a member of the wrong kind does not wipe the old content.
  out.clear();
  for (const Json& target : *targets) {
    // A new target for each element keeps ids from leaking from one element into the next. It
    // matters for a null element, which ReadTarget accepts without writing: a list of one object
    // and one null gives two targets, the second with both ids empty.
    Target read;
    // A bad element ends the read at once and leaves the targets before it in `out`: if the third
    // one fails, two are already there. Callers must therefore discard the request when the status
    // is a failure.
    KST_TRY(ReadTarget(target, read));
    out.push_back(std::move(read));
  }
  return base::Ok();
}

// Converts the page's targets into the service's type one for one, keeping order, duplicates and
// empty ids. The list is taken by value so that the strings can be moved out of it, which leaves
// nothing useful behind for a caller that moved its list in.
std::vector<mods::ModUpdateTarget> UpdateTargets(
    std::vector<ModUpdateTargetRequest> requested) {
  std::vector<mods::ModUpdateTarget> out;
  out.reserve(requested.size());
  for (ModUpdateTargetRequest& t : requested) {
    out.push_back(
        {.mod_id = std::move(t.mod_id), .version_id = std::move(t.version_id)});
  }
  return out;
}

// The page receives the failure as it is; the log keeps it with the
// instance.
base::Result<ModUpdateResultDto> Logged(
    mods::Partial<mods::ModUpdateResult> outcome, const char* message,
    std::string_view instance_id) {
  if (!outcome) {
    // The log line is written before the error is moved into the answer; the other way round it
    // would log a moved-from error. `instance_id` is only a view, so the string behind it must
    // still be alive and unmoved when the service call has returned.
    base::log::Warn(message,
                    {{"instanceId", instance_id}, {"error", outcome.error}});
    return base::Fail(std::move(outcome.error));
  }
  return ModUpdateResultDto{outcome.value};
}

// Wraps each item in a DTO that can be brace-initialised from it, keeping the order; an empty list
// gives an empty list. The items are moved, so callers hand over a list they no longer need. DTOs
// that need a conversion function go through EachAs instead.
template <typename Dto, typename T>
std::vector<Dto> Wrapped(std::vector<T> items) {
  std::vector<Dto> out;
  out.reserve(items.size());
  for (T& item : items) out.push_back(Dto{std::move(item)});
  return out;
}

}  // namespace

// Members are read one after another and the first failure ends the read, so `out` may be half
// filled when the status is an error. A null request keeps the struct's defaults, including 0 for
// both the page and the page size.
base::Status FromJson(const Json& value, ModSearchRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "text", out.text));
  KST_TRY(base::json::Read(value, "gameVersion", out.game_version));
  KST_TRY(base::json::Read(value, "side", out.side));
  // The date stays text at this stage, with absence kept apart from a value. It is parsed in
  // SearchMods, so a malformed date fails there as a validation error and not here as a JSON
  // error.
  KST_TRY(ReadOptional(value, "updatedAfter", out.updated_after));
  KST_TRY(base::json::Read(value, "tags", out.tags));
  KST_TRY(base::json::Read(value, "compatibleOnly", out.compatible_only));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  KST_TRY(base::json::Read(value, "sort", out.sort));
  KST_TRY(base::json::Read(value, "page", out.page));
  return base::json::Read(value, "pageSize", out.page_size);
}

// Only the JSON kinds are checked. A null request passes with an empty mod id, and it is then up
// to the service to answer for it.
base::Status FromJson(const Json& value, DownloadCatalogModRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "modId", out.mod_id));
  KST_TRY(base::json::Read(value, "versionId", out.version_id));
  KST_TRY(base::json::Read(value, "instanceIds", out.instance_ids));
  KST_TRY(base::json::Read(value, "downloadOnly", out.download_only));
  return base::json::Read(value, "allowIncompatible", out.allow_incompatible);
}

base::Status FromJson(const Json& value, DownloadModsBatchRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  // The whole batch shares the one instance id read above; a target carries only its mod and
  // version. One target of the wrong kind fails the whole request before any download is started.
  return ReadTargets(value, "targets", out.targets);
}

base::Status FromJson(const Json& value, InstallDownloadedModRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "modId", out.mod_id));
  KST_TRY(base::json::Read(value, "versionId", out.version_id));
  KST_TRY(base::json::Read(value, "instanceIds", out.instance_ids));
  return base::json::Read(value, "allowIncompatible", out.allow_incompatible);
}

base::Status FromJson(const Json& value, UpdateInstanceModsRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  // An absent or null `mods` is no error here: the service is then called with an empty list of
  // targets.
  KST_TRY(ReadTargets(value, "mods", out.mods));
  return base::json::Read(value, "allowIncompatible", out.allow_incompatible);
}

base::Status FromJson(const Json& value, ChangeInstanceModVersionRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  // A missing `mod` and a null one end the same way, with both ids empty, since ReadTarget ignores
  // null. Any other value that is not an object fails the request.
  if (const Json* mod = base::json::Find(value, "mod"); mod != nullptr) {
    KST_TRY(ReadTarget(*mod, out.mod));
  }
  return base::json::Read(value, "allowIncompatible", out.allow_incompatible);
}

base::Status FromJson(const Json& value, InstallModFileRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  KST_TRY(base::json::Read(value, "sourcePath", out.source_path));
  KST_TRY(base::json::Read(value, "name", out.name));
  return base::json::Read(value, "version", out.version);
}

base::Status FromJson(const Json& value, InstallModFilesRequest& out) {
  if (value.is_null()) return base::Ok();
  KST_TRY(ExpectObject(value));
  KST_TRY(base::json::Read(value, "instanceId", out.instance_id));
  return base::json::Read(value, "sourcePaths", out.source_paths);
}

base::Status ModCatalogController::CancelModTask(std::string task_id) const {
  return p_.svc->CancelModTask(task_id);
}

base::Result<std::vector<DownloadedModDto>>
ModCatalogController::CheckModUpdates(std::string mod_id) const {
  // A failure leaves the method here, so the wrapping below only sees a complete list. The rows
  // have the same type as those of ListDownloadedMods.
  KST_ASSIGN(std::vector<mods::DownloadedMod> library,
             p_.svc->CheckModUpdates(Context(), mod_id));
  return Wrapped<DownloadedModDto>(std::move(library));
}

base::Result<ModInstallResultDto> ModCatalogController::DownloadMod(
    DownloadCatalogModRequest request) const {
  // The request was received by value, so its strings and lists can be moved into the service's
  // request. The designated initialisers have to follow the order in which
  // mods::DownloadModRequest declares its fields, so a new field must be put in at its declared
  // place.
  return Answer(p_.svc->DownloadCatalogMod(
      Context(), mods::DownloadModRequest{
                     .mod_id = std::move(request.mod_id),
                     .version_id = std::move(request.version_id),
                     .instance_ids = std::move(request.instance_ids),
                     .download_only = request.download_only,
                     .allow_incompatible = request.allow_incompatible,
                 }));
}

// The return type has no room for a failure of the batch as a whole, so whatever goes wrong has to
// be reported inside an entry.
std::vector<BatchModInstallResultDto> ModCatalogController::DownloadModsBatch(
    DownloadModsBatchRequest request) const {
  mods::BatchDownloadModsRequest batch{.instance_id =
                                           std::move(request.instance_id)};
  // Targets are copied over in the page's order and none is left out or merged, even if it is
  // empty or a duplicate. The page relies on this to match answers to its targets by position.
  for (DownloadModTargetRequest& target : request.targets) {
    batch.targets.push_back({.mod_id = std::move(target.mod_id),
                             .version_id = std::move(target.version_id)});
  }
  return Wrapped<BatchModInstallResultDto>(
      p_.svc->DownloadCatalogModsBatch(Context(), batch));
}

base::Result<ModDetailsDto> ModCatalogController::GetMod(
    std::string mod_id) const {
  KST_ASSIGN(mods::ModDetails details,
             p_.svc->GetCatalogMod(Context(), mod_id));
  return ModDetailsDto{std::move(details)};
}

base::Result<ModInstallResultDto> ModCatalogController::InstallDownloadedMod(
    InstallDownloadedModRequest request) const {
  // The fields go to the service as separate arguments, and no download options are involved as in
  // DownloadMod. Answer then drops any value that came along with an error, so the page sees
  // either a result or a failure.
  return Answer(p_.svc->InstallDownloadedMod(
      Context(), request.mod_id, request.version_id, request.instance_ids,
      request.allow_incompatible));
}

base::Result<std::vector<DownloadedModDto>>
ModCatalogController::ListDownloadedMods() const {
  KST_ASSIGN(std::vector<mods::DownloadedMod> library,
             p_.svc->ListDownloadedMods(Context()));
  return Wrapped<DownloadedModDto>(std::move(library));
}

base::Result<std::vector<std::string>>
ModCatalogController::ListFavoriteModIDs() const {
  // The ids are plain strings and need no DTO, so the service's result, error included, is passed
  // straight through. ListFavoriteMods is the call that returns summaries.
  return p_.svc->ListFavoriteModIds(Context());
}

base::Result<std::vector<ModSummaryDto>>
ModCatalogController::ListFavoriteMods() const {
  KST_ASSIGN(std::vector<mods::ModSummary> favorites,
             p_.svc->ListFavoriteMods(Context()));
  return Wrapped<ModSummaryDto>(std::move(favorites));
}

base::Result<std::vector<ModTagDto>> ModCatalogController::ListModTags() const {
  KST_ASSIGN(std::vector<mods::ModTag> tags, p_.svc->ListModTags(Context()));
  return Wrapped<ModTagDto>(std::move(tags));
}

base::Result<DownloadedModCleanupResultDto>
ModCatalogController::PreviewUnusedDownloadedMods() const {
  KST_ASSIGN(mods::DownloadedModCleanupResult preview,
             p_.svc->PreviewUnusedDownloadedMods(Context()));
  return DownloadedModCleanupResultDto{preview};
}

base::Status ModCatalogController::RemoveDownloadedMod(
    std::string mod_id, std::string version_id) const {
  return p_.svc->RemoveDownloadedMod(Context(), mod_id, version_id);
}

base::Result<DownloadedModCleanupResultDto>
ModCatalogController::RemoveUnusedDownloadedMods() const {
  // Nothing from an earlier preview is passed in: the service is given only the context and
  // decides by itself what is unused. A page that shows the preview first should take the numbers
  // from this answer, not from the preview.
  KST_ASSIGN(mods::DownloadedModCleanupResult removed,
             p_.svc->RemoveUnusedDownloadedMods(Context()));
  return DownloadedModCleanupResultDto{removed};
}

base::Result<ModSearchResultDto> ModCatalogController::SearchMods(
    ModSearchRequest request) const {
  // Parsing comes first because a bad date must end the call before the service is asked and
  // before the request's fields are moved out.
  KST_ASSIGN(std::optional<base::Time> updated_after,
             UpdatedAfter(request.updated_after));
  // The remaining filters go on as the page sent them, with no limits applied to the page number
  // or size; a null request asks for page 0 with size 0. The initialisers must keep the
  // declaration order of mods::ModSearchQuery.
  KST_ASSIGN(mods::ModSearchResult found,
             p_.svc->SearchMods(
                 Context(), mods::ModSearchQuery{
                                .text = std::move(request.text),
                                .game_version = std::move(request.game_version),
                                .side = std::move(request.side),
                                .updated_after = updated_after,
                                .tags = std::move(request.tags),
                                .compatible_only = request.compatible_only,
                                .instance_id = std::move(request.instance_id),
                                .sort = std::move(request.sort),
                                .page = request.page,
                                .page_size = request.page_size,
                            }));
  return ModSearchResultDto{std::move(found)};
}

base::Status ModCatalogController::SetModFavorite(std::string mod_id,
                                                  bool favorite) const {
  return p_.svc->SetModFavorite(Context(), mod_id, favorite);
}

base::Result<UploadModsResultDto> ModCatalogController::UploadMods(
    std::vector<std::string> paths) const {
  mods::Partial<mods::UploadModsResult> uploaded =
      p_.svc->UploadMods(Context(), paths);
  // The error decides alone: if it is set, the value is dropped, even if it describes some of the
  // files. Answer cannot be used here because it is tied to the mod task outcome and its DTO.
  if (!uploaded) return base::Fail(std::move(uploaded.error));
  return UploadModsResultDto{std::move(uploaded.value)};
}

// The strings are the names the page calls, so they are part of the contract with it: renaming a
// C++ method is harmless as long as its string stays. All bindings are given the same shared
// controller, which works because the methods are const and it holds no state of its own.
void ModCatalogController::BindTo(
    Dispatcher& dispatcher, std::shared_ptr<const ModCatalogController> c) {
  dispatcher.Bind("ModCatalogController")
      .Method("CancelModTask", c, &ModCatalogController::CancelModTask)
      .Method("CheckModUpdates", c, &ModCatalogController::CheckModUpdates)
      .Method("DownloadMod", c, &ModCatalogController::DownloadMod)
      .Method("DownloadModsBatch", c, &ModCatalogController::DownloadModsBatch)
      .Method("GetMod", c, &ModCatalogController::GetMod)
      .Method("InstallDownloadedMod", c,
              &ModCatalogController::InstallDownloadedMod)
      .Method("ListDownloadedMods", c,
              &ModCatalogController::ListDownloadedMods)
      .Method("ListFavoriteModIDs", c,
              &ModCatalogController::ListFavoriteModIDs)
      .Method("ListFavoriteMods", c, &ModCatalogController::ListFavoriteMods)
      .Method("ListModTags", c, &ModCatalogController::ListModTags)
      .Method("PreviewUnusedDownloadedMods", c,
              &ModCatalogController::PreviewUnusedDownloadedMods)
      .Method("RemoveDownloadedMod", c,
              &ModCatalogController::RemoveDownloadedMod)
      .Method("RemoveUnusedDownloadedMods", c,
              &ModCatalogController::RemoveUnusedDownloadedMods)
      .Method("SearchMods", c, &ModCatalogController::SearchMods)
      .Method("SetModFavorite", c, &ModCatalogController::SetModFavorite)
      .Method("UploadMods", c, &ModCatalogController::UploadMods);
}

base::Result<ModUpdateResultDto> ModManagerController::ChangeInstanceModVersion(
    ChangeInstanceModVersionRequest request) const {
  // The mod's ids are moved into the service call, but `instance_id` must not be: Logged receives
  // a view of it as a sibling argument and reads it after the service has returned. The string
  // lives in the by-value request, which lasts until this method ends.
  return Logged(p_.catalog->ChangeInstanceModVersion(
                    Context(), request.instance_id,
                    mods::ModUpdateTarget{
                        .mod_id = std::move(request.mod.mod_id),
                        .version_id = std::move(request.mod.version_id)},
                    request.allow_incompatible),
                "instance mod version change failed", request.instance_id);
}

base::Result<InstanceModUpdateReportDto>
ModManagerController::CheckInstanceModUpdates(std::string instance_id) const {
  KST_ASSIGN(velquist::modpack::Report report,
             p_.catalog->CheckInstanceModUpdates(Context(), instance_id));
  return InstanceModUpdateReportDto{std::move(report)};
}

base::Result<std::vector<ModVersionDto>>
ModManagerController::GetInstanceModUpgradeVersions(std::string instance_id,
                                                    std::string mod_id) const {
  // Both ids are needed here, while the calls that preview, remove, switch or set the policy of a
  // mod get a mod id alone. The two kinds of call go to different services, the catalog and the
  // installed-mod service.
  KST_ASSIGN(std::vector<mods::ModVersion> versions,
             p_.catalog->GetInstanceModUpgradeVersions(Context(), instance_id,
                                                       mod_id));
  return Wrapped<ModVersionDto>(std::move(versions));
}

base::Result<ModDeletePreviewDto> ModManagerController::GetModDeletePreview(
    std::string mod_id) const {
  // The preview and RemoveMod are separate calls with nothing handed from one to the other. What
  // is removed along with the mod depends on the `with_dependencies` flag the page sends then.
  KST_ASSIGN(mods::ModDeletePreview preview,
             p_.svc->PreviewDeleteMod(Context(), mod_id));
  return ModDeletePreviewDto{std::move(preview)};
}

base::Result<OperationDto> ModManagerController::InstallModFile(
    InstallModFileRequest request) const {
  // If the service fails, the page gets just the error and no operation record. The conversion
  // below is reached only with an operation in hand.
  KST_ASSIGN(operations::Operation operation,
             p_.svc->InstallModFile(Context(), request.instance_id,
                                    request.source_path, request.name,
                                    request.version));
  return ToOperationDto(operation);
}

base::Result<InstallModFilesResultDto> ModManagerController::InstallModFiles(
    InstallModFilesRequest request) const {
  // One result covers all the paths. An error from the service replaces it entirely, so the page
  // then gets no result for single files.
  KST_ASSIGN(mods::InstallModFilesResult result,
             p_.svc->InstallModFiles(Context(), request.instance_id,
                                     request.source_paths));
  return InstallModFilesResultDto{std::move(result)};
}

base::Result<LinkLocalModsResultDto> ModManagerController::LinkLocalMods(
    std::string instance_id) const {
  mods::Partial<mods::LinkLocalModsResult> linked =
      p_.catalog->LinkLocalMods(Context(), instance_id);
  // As in UploadMods, an error wins over any value that came with it. Unlike the updates and
  // version changes, this failure is handed back without a log line from here.
  if (!linked) return base::Fail(std::move(linked.error));
  return LinkLocalModsResultDto{std::move(linked.value)};
}

base::Result<std::vector<InstalledModDto>>
ModManagerController::ListInstalledMods(std::string instance_id) const {
  KST_ASSIGN(std::vector<mods::InstalledMod> listed,
             p_.svc->ListMods(Context(), instance_id));
  // InstalledModDto is built by ToModDto, not by wrapping the record, so EachAs applies that
  // function to the list. SetModEnabled and SetModUpdatePolicy use the same function, which gives
  // the page rows of one shape from all three calls.
  return EachAs(listed, ToModDto);
}

base::Status ModManagerController::RemoveMod(std::string mod_id,
                                             bool with_dependencies) const {
  return p_.svc->DeleteMod(Context(), mod_id, with_dependencies);
}

base::Result<InstalledModDto> ModManagerController::SetModEnabled(
    std::string mod_id, bool enabled) const {
  KST_ASSIGN(mods::InstalledMod mod,
             p_.svc->SetModEnabled(Context(), mod_id, enabled));
  // The record the service returned is sent back, so the page can show the state after the change
  // without listing the mods again.
  return ToModDto(mod);
}

base::Result<InstalledModDto> ModManagerController::SetModUpdatePolicy(
    std::string mod_id, std::string policy) const {
  KST_ASSIGN(mods::InstalledMod mod,
             p_.svc->SetUpdatePolicy(Context(), mod_id, policy));
  return ToModDto(mod);
}

base::Result<ModUpdateResultDto> ModManagerController::UpdateInstanceMods(
    UpdateInstanceModsRequest request) const {
  // Only `mods` is moved out of the request. `instance_id` is passed unmoved because Logged still
  // needs it for the log line when the update fails.
  return Logged(
      p_.catalog->UpdateInstanceMods(Context(), request.instance_id,
                                     UpdateTargets(std::move(request.mods)),
                                     request.allow_incompatible),
      "instance mod update failed", request.instance_id);
}

// A new page call needs an entry here as well as its method, and a FromJson overload if it takes a
// request struct of its own. As with the catalog controller, the strings are what the page depends
// on.
void ModManagerController::BindTo(
    Dispatcher& dispatcher, std::shared_ptr<const ModManagerController> c) {
  dispatcher.Bind("ModManagerController")
      .Method("ChangeInstanceModVersion", c,
              &ModManagerController::ChangeInstanceModVersion)
      .Method("CheckInstanceModUpdates", c,
              &ModManagerController::CheckInstanceModUpdates)
      .Method("GetInstanceModUpgradeVersions", c,
              &ModManagerController::GetInstanceModUpgradeVersions)
      .Method("GetModDeletePreview", c,
              &ModManagerController::GetModDeletePreview)
      .Method("InstallModFile", c, &ModManagerController::InstallModFile)
      .Method("InstallModFiles", c, &ModManagerController::InstallModFiles)
      .Method("LinkLocalMods", c, &ModManagerController::LinkLocalMods)
      .Method("ListInstalledMods", c, &ModManagerController::ListInstalledMods)
      .Method("RemoveMod", c, &ModManagerController::RemoveMod)
      .Method("SetModEnabled", c, &ModManagerController::SetModEnabled)
      .Method("SetModUpdatePolicy", c,
              &ModManagerController::SetModUpdatePolicy)
      .Method("UpdateInstanceMods", c,
              &ModManagerController::UpdateInstanceMods);
}

}  // namespace kestrune::bridge
