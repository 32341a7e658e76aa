#include "internal/servers/service.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::servers {

namespace {

base::Error InvalidInput() {
  return errs::New(errs::kValidationError,
                   "Enter a server name and an address without spaces");
}

base::Error NoCatalog() {
  return errs::New(errs::kValidationError,
                   "Public server catalog is unavailable");
}

bool IsValid(std::string_view name, std::string_view address) {
  return !name.empty() && name.size() <= kMaxNameBytes &&
         address.size() <= kMaxAddressBytes &&
         address.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Calls `change` between Begin and End of the gate.
template <typename Change>
auto Admitted(mutations::MutationGate& gate, Change change)
    -> decltype(change()) {
  KST_TRY(gate.Begin());
  auto result = change();
  gate.End();
  return result;
}

}  // namespace

Catalog::~Catalog() = default;

base::json::Json FavoriteServerJson(const FavoriteServer& server) {
  base::json::Json out = {
      {"id", server.id},
      {"name", server.name},
      {"address", server.address},
      {"createdAt", base::FormatRFC3339Nano(server.created_at)},
      {"updatedAt", base::FormatRFC3339Nano(server.updated_at)},
  };
  if (server.instance_id) out["instanceId"] = *server.instance_id;
  return out;
}

base::Result<std::vector<FavoriteServer>> Service::List(
    const base::Context& ctx) {
  return p_.repository->ListFavoriteServers(ctx);
}

base::Result<FavoriteServer> Service::Get(const base::Context& ctx,
                                          std::string_view id) {
  return p_.repository->GetFavoriteServer(ctx, id);
}

base::Result<FavoriteServer> Service::Save(const base::Context& ctx,
                                           SaveInput input) {
  return Admitted(*p_.gate,
                  [&] { return SaveAdmitted(ctx, std::move(input)); });
}

base::Result<FavoriteServer> Service::SaveAdmitted(const base::Context& ctx,
                                                   SaveInput input) {
  FavoriteServer server;
  server.id = std::move(input.id);
  server.name = base::TrimSpace(input.name);
  server.address = base::TrimSpace(input.address);
  server.instance_id = std::move(input.instance_id);
  if (!IsValid(server.name, server.address)) return base::Fail(InvalidInput());
  if (server.instance_id) {
    KST_TRY(p_.instances->GetInstance(ctx, *server.instance_id));
  }
  server.updated_at = p_.now();
  if (server.id.empty()) {
    server.id = p_.new_id();
    server.created_at = server.updated_at;
  } else {
    KST_ASSIGN(FavoriteServer existing,
               p_.repository->GetFavoriteServer(ctx, server.id));
    server.created_at = existing.created_at;
  }
  KST_TRY(p_.repository->SaveFavoriteServer(ctx, server));
  if (p_.events != nullptr) {
    p_.events->Publish(kEventUpdated, FavoriteServerJson(server));
  }
  return server;
}

base::Status Service::Delete(const base::Context& ctx, std::string_view id) {
  return Admitted(*p_.gate, [&]() -> base::Status {
    KST_TRY(p_.repository->DeleteFavoriteServer(ctx, id));
    if (p_.events != nullptr) {
      p_.events->Publish(kEventRemoved, {{"id", std::string(id)}});
    }
    return base::Ok();
  });
}

base::Result<std::vector<PublicServer>> CatalogService::List(
    const base::Context& ctx) {
  if (catalog_ == nullptr) return base::Fail(NoCatalog());
  return catalog_->List(ctx);
}

base::Result<PublicServer> CatalogService::Get(const base::Context& ctx,
                                               std::string_view id) {
  if (catalog_ == nullptr) return base::Fail(NoCatalog());
  return catalog_->Get(ctx, id);
}

}  // namespace kestrune::servers
