/*
 * Forwards list and detail requests to the library client and turns its answers into the servers
 * module's own types. A successful answer is copied field by field through MapPublicServer; a
 * failed one goes through Unavailable, which picks between the caller's cancellation and the
 * catalog error. List and Get differ only in the texts they pass for the log and the user.
 */
#include "internal/platform/servercatalog/servercatalog.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::platform::servercatalog {

namespace {

// The caller's cancellation stays itself; any other failure is logged and
// becomes the retryable catalog error.
base::Error Unavailable(const base::Context& ctx, const base::Error& failure,
                        std::string log_line, std::string message) {
  // Asked before logging: once the context has ended, its error is returned whatever the library
  // reported, and nothing is logged.
  if (base::Error ended = ctx.Err()) return ended;
  errs::LogFailure(std::move(log_line), failure);
  // The library's failure goes along as the cause, so callers can still match it with base::Is.
  return errs::New(errs::kServerCatalogUnavailable, std::move(message), failure,
                   /*retryable=*/true);
}

}  // namespace

servers::PublicServer MapPublicServer(const velquist::servers::Server& server) {
  // The mods start empty because their element type differs from the library's; the loop below
  // converts them one by one.
  servers::PublicServer out{
      .id = server.id,
      .url = server.url,
      .name = server.name,
      .address = server.address,
      .description = server.description,
      .full_description = server.full_description,
      .description_html = server.description_html,
      .image_url = server.image_url,
      .banner_url = server.banner_url,
      .game_version = server.game_version,
      .players = server.players,
      .max_players = server.max_players,
      .mod_count = server.mod_count,
      .location = server.location,
      .languages = server.languages,
      .operator_name = server.operator_name,
      .operator_url = server.operator_url,
      .modified = server.modified,
      .requires_whitelist = server.requires_whitelist,
      .password_protected = server.password_protected,
      .joinable = server.joinable,
      .mods = {},
  };
  out.mods.reserve(server.mods.size());
  for (const velquist::servers::Mod& mod : server.mods) {
    // Filled by position, so the order name, version, url has to match the target struct's
    // members.
    out.mods.push_back({mod.name, mod.version, mod.url});
  }
  return out;
}

base::Result<std::vector<servers::PublicServer>> Client::List(
    const base::Context& ctx) {
  auto listed = client_->List(ctx);
  if (!listed) {
    return base::Fail(Unavailable(ctx, listed.error(),
                                  "public server catalog request failed",
                                  "Could not load the public server catalog"));
  }
  std::vector<servers::PublicServer> out;
  out.reserve(listed->size());
  // Keeps the library's order and drops no entry.
  for (const velquist::servers::Server& server : *listed) {
    out.push_back(MapPublicServer(server));
  }
  return out;
}

base::Result<servers::PublicServer> Client::Get(const base::Context& ctx,
                                                std::string_view id) {
  auto found = client_->Get(ctx, id);
  if (!found) {
    return base::Fail(Unavailable(ctx, found.error(),
                                  "public server detail request failed",
                                  "Could not load public server details"));
  }
  return MapPublicServer(*found);
}

}  // namespace kestrune::platform::servercatalog
