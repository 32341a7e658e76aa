#include "internal/versions/query_service.hpp"

#include <map>
#include <utility>

#include "internal/errs/errs.hpp"

namespace kestrune::versions {

QueryService::QueryService(Ports ports) : ports_(std::move(ports)) {}

base::Result<GameVersion> QueryService::Get(const base::Context& ctx,
                                            std::string_view id) {
  return ports_.repository->GetVersion(ctx, id);
}

base::Result<std::vector<GameVersion>> QueryService::List(
    const base::Context& ctx) {
  return ListVerified(ctx);
}

base::Result<std::vector<GameVersion>> QueryService::ListVerified(
    const base::Context& ctx) {
  KST_ASSIGN(std::vector<GameVersion> versions,
             ports_.repository->ListVersions(ctx));
  for (GameVersion& version : versions) KST_TRY(Verify(ctx, version));
  return versions;
}

base::Result<std::vector<AvailableGameVersion>> QueryService::ListAvailable(
    const base::Context& ctx) {
  if (ports_.catalog == nullptr) {
    return base::Fail(errs::New(errs::kVersionCatalogUnavailable,
                                "The game version catalog is not configured"));
  }
  base::Result<std::vector<AvailableGameVersion>> entries =
      ports_.catalog->List(ctx);
  if (!entries) {
    errs::LogFailure("game version catalog request failed", entries.error());
    return base::Fail(
        errs::New(errs::kVersionCatalogUnavailable,
                  "Could not load the official game version catalog",
                  entries.error(), /*retryable=*/true));
  }
  KST_ASSIGN(std::vector<GameVersion> installed, ListVerified(ctx));
  std::map<std::string, std::string, std::less<>> status_by_id;
  for (const GameVersion& version : installed) {
    status_by_id.emplace(version.id, version.status);
  }
  for (AvailableGameVersion& entry : *entries) {
    auto it = status_by_id.find(entry.id);
    if (it == status_by_id.end()) continue;
    entry.installed = it->second == kStatusInstalled;
    entry.install_status = it->second;
  }
  return entries;
}

base::Result<GameVersion> QueryService::ResolveExecutable(
    const base::Context& ctx, std::string_view id) {
  KST_ASSIGN(GameVersion version, ports_.repository->GetVersion(ctx, id));
  KST_ASSIGN(bool found, Verify(ctx, version));
  if (!found) {
    return base::Fail(errs::New(errs::kGameVersionNotFound,
                                "Game version executable not found"));
  }
  return version;
}

base::Result<bool> QueryService::EnsureMissing(const base::Context& ctx,
                                               std::string_view id) {
  base::Result<GameVersion> stored = ports_.repository->GetVersion(ctx, id);
  if (!stored) {
    if (errs::CodeOf(stored.error()) == errs::kGameVersionNotFound) {
      return false;
    }
    return base::Fail(stored.error());
  }
  KST_ASSIGN(bool found, Verify(ctx, *stored));
  if (!found) return true;
  return base::Fail(errs::New(errs::kGameVersionAlreadyInstalled,
                              "This game version is already installed"));
}

base::Result<bool> QueryService::Verify(const base::Context& ctx,
                                        GameVersion& version) {
  if (ports_.filesystem->ExecutableExists(version.executable_path)) {
    if (version.status == kStatusInstalled) return true;
    version.status = std::string(kStatusInstalled);
    version.verified_at = ports_.now();
    KST_TRY(ports_.repository->UpdateVersion(ctx, version));
    return true;
  }
  base::Result<std::string> found =
      ports_.local_installer->FindExecutable(version.installation_dir, "");
  if (!found || !ports_.filesystem->MakeExecutable(*found)) {
    return MarkMissing(ctx, version);
  }
  version.executable_path = *found;
  version.status = std::string(kStatusInstalled);
  version.verified_at = ports_.now();
  KST_TRY(ports_.repository->UpdateVersion(ctx, version));
  return true;
}

base::Result<bool> QueryService::MarkMissing(const base::Context& ctx,
                                             GameVersion& version) {
  if (version.status == kStatusFailed && version.executable_path.empty()) {
    return false;
  }
  version.status = std::string(kStatusFailed);
  version.executable_path.clear();
  version.verified_at = ports_.now();
  KST_TRY(ports_.repository->UpdateVersion(ctx, version));
  return false;
}

}  // namespace kestrune::versions
