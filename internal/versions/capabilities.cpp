/*
 * Puts one front on the query, local install, catalog install and removal services. Calls pass
 * through with their context, arguments and result unchanged, so checks and error texts come from
 * the service behind each call. The exception is the optional catalog installer, whose absence is
 * answered here.
 */
#include "internal/versions/capabilities.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::versions {

namespace {

// Shared by both catalog install calls, so a caller gets the same code and text whichever one it
// used.
base::Error DownloadsNotConfigured() {
  return errs::New(errs::kVersionCatalogUnavailable,
                   "Game version downloads are not configured");
}

}  // namespace

// A null installer is accepted here and tested on each call, so the other operations work without
// one.
Capabilities::Capabilities(QueryService& query,
                           LocalInstallService& local_install,
                           CatalogInstaller* catalog_install,
                           RemovalService& removal)
    : query_(query),
      local_install_(local_install),
      catalog_install_(catalog_install),
      removal_(removal) {}

base::Result<GameVersion> Capabilities::Get(const base::Context& ctx,
                                            std::string_view id) {
  return query_.Get(ctx, id);
}

base::Result<std::vector<GameVersion>> Capabilities::List(
    const base::Context& ctx) {
  return query_.List(ctx);
}

base::Result<std::vector<AvailableGameVersion>> Capabilities::ListAvailable(
    const base::Context& ctx) {
  return query_.ListAvailable(ctx);
}

base::Result<GameVersion> Capabilities::ResolveExecutable(
    const base::Context& ctx, std::string_view id) {
  return query_.ResolveExecutable(ctx, id);
}

// Returns once the install has started; the outcome comes later through the handle's Wait.
base::Result<Install> Capabilities::InstallCatalog(const base::Context& ctx,
                                                   std::string_view id) {
  if (catalog_install_ == nullptr) return base::Fail(DownloadsNotConfigured());
  return catalog_install_->InstallCatalog(ctx, id);
}

base::Result<GameVersion> Capabilities::InstallCatalogAndWait(
    const base::Context& ctx, std::string_view id) {
  // Must come before the call below, which would otherwise go through a null pointer.
  if (catalog_install_ == nullptr) return base::Fail(DownloadsNotConfigured());
  return catalog_install_->InstallCatalogAndWait(ctx, id);
}

base::Result<operations::Operation> Capabilities::InstallLocal(
    const base::Context& ctx, const LocalInstallRequest& request) {
  return local_install_.InstallLocal(ctx, request);
}

base::Status Capabilities::Remove(const base::Context& ctx,
                                  std::string_view id, bool delete_files) {
  return removal_.Remove(ctx, id, delete_files);
}

}  // namespace kestrune::versions
