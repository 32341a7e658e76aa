/*
 * Serves the page's calls on favourite and public servers: each goes to the favourites service or
 * the catalogue with the lifecycle's context, and results that carry servers are wrapped in DTOs
 * by Convert, which passes errors on. The ToJson overloads then fix the keys and null rules the
 * page sees. In the other direction FromJson fills the save request, which SaveFavoriteServer
 * turns into the service's input.
 */
#include "internal/transport/bridge/server_controller.hpp"

namespace kestrune::bridge {

namespace {

// The page reads an empty list of these two as null.
Json LanguagesOrNull(const std::vector<std::string>& languages) {
  // Record::Set keeps a Json null as it stands, so the key is still sent; the vector form of
  // ToJson would give [] here.
  if (languages.empty()) return Json(nullptr);
  return ToJson(languages);
}

Json ModsOrNull(const std::vector<servers::ServerMod>& mods) {
  if (mods.empty()) return Json(nullptr);
  // The mod's object is built in place and handed to ListOf, because the vector form of ToJson
  // would need a ToJson for the mod type.
  return ListOf(mods, [](const servers::ServerMod& mod) {
    return Record()
        .Set("name", mod.name)
        .Set("version", mod.version)
        .Set("url", mod.url)
        .Build();
  });
}

// Wraps each listed value in its DTO, in order, moving it out of the result taken by value. For a
// result holding a vector this overload is more specialised than the single-value one below, so
// the compiler picks it.
template <typename DTO, typename T>
base::Result<std::vector<DTO>> Convert(base::Result<std::vector<T>> values) {
  if (!values) return base::Fail(values.error());
  std::vector<DTO> out;
  out.reserve(values->size());
  for (T& value : *values) out.push_back(DTO{std::move(value)});
  return out;
}

template <typename DTO, typename T>
base::Result<DTO> Convert(base::Result<T> value) {
  if (!value) return base::Fail(value.error());
  return DTO{std::move(*value)};
}

}  // namespace

// Null leaves the request as it was, and any other non-object is refused. Keys are read in order
// and the first failure ends the read, so on an error the earlier fields may already be filled.
base::Status FromJson(const Json& value, SaveFavoriteServerRequest& out) {
  if (value.is_null()) return {};
  if (!value.is_object()) {
    return base::Fail(base::Error("a favourite server must be a JSON object"));
  }
  KST_TRY(base::json::Read(value, "id", out.id));
  KST_TRY(base::json::Read(value, "name", out.name));
  KST_TRY(base::json::Read(value, "address", out.address));
  return base::json::Read(value, "instanceId", out.instance_id);
}

Json ToJson(const FavoriteServerDTO& dto) {
  const servers::FavoriteServer& server = dto.server;
  // An instance id that is present but empty is left out as well, by SetOptional's rule for texts.
  return Record()
      .Set("id", server.id)
      .Set("name", server.name)
      .Set("address", server.address)
      .SetOptional("instanceId", server.instance_id)
      .Build();
}

// Beyond the change of letter case, operator_name goes out as operator. Texts use plain Set, so an
// empty description is sent as an empty text and its key is not dropped.
Json ToJson(const PublicServerDTO& dto) {
  const servers::PublicServer& s = dto.server;
  return Record()
      .Set("id", s.id)
      .Set("url", s.url)
      .Set("name", s.name)
      .Set("address", s.address)
      .Set("description", s.description)
      .Set("fullDescription", s.full_description)
      .Set("descriptionHtml", s.description_html)
      .Set("imageUrl", s.image_url)
      .Set("bannerUrl", s.banner_url)
      .Set("gameVersion", s.game_version)
      .Set("players", s.players)
      .Set("maxPlayers", s.max_players)
      .Set("modCount", s.mod_count)
      .Set("location", s.location)
      .Set("languages", LanguagesOrNull(s.languages))
      .Set("operator", s.operator_name)
      .Set("operatorUrl", s.operator_url)
      .Set("modified", s.modified)
      .Set("requiresWhitelist", s.requires_whitelist)
      .Set("accessRestricted", s.password_protected)
      .Set("joinable", s.joinable)
      .Set("mods", ModsOrNull(s.mods))
      .Build();
}

base::Status ServerController::DeleteFavoriteServer(std::string id) const {
  return p_.favorites->Delete(Context(), id);
}

base::Result<PublicServerDTO> ServerController::GetPublicServer(
    std::string id) const {
  return Convert<PublicServerDTO>(p_.catalog->Get(Context(), id));
}

base::Result<std::vector<FavoriteServerDTO>>
ServerController::ListFavoriteServers() const {
  return Convert<FavoriteServerDTO>(p_.favorites->List(Context()));
}

base::Result<std::vector<PublicServerDTO>>
ServerController::ListPublicServers() const {
  return Convert<PublicServerDTO>(p_.catalog->List(Context()));
}

base::Result<FavoriteServerDTO> ServerController::SaveFavoriteServer(
    SaveFavoriteServerRequest request) const {
  servers::SaveInput input{
      .id = std::move(request.id),
      .name = std::move(request.name),
      .address = std::move(request.address),
  };
  // An empty id in the request means none, so the input's optional stays unset and the service
  // does not receive an empty text as an id.
  if (!request.instance_id.empty()) {
    input.instance_id = std::move(request.instance_id);
  }
  return Convert<FavoriteServerDTO>(
      p_.favorites->Save(Context(), std::move(input)));
}

void ServerController::BindTo(Dispatcher& dispatcher,
                              std::shared_ptr<const ServerController> c) {
  using S = ServerController;
  // The quoted names are what the page calls; renaming a C++ method must leave them as they are.
  dispatcher.Bind("ServerController")
      .Method("DeleteFavoriteServer", c, &S::DeleteFavoriteServer)
      .Method("GetPublicServer", c, &S::GetPublicServer)
      .Method("ListFavoriteServers", c, &S::ListFavoriteServers)
      .Method("ListPublicServers", c, &S::ListPublicServers)
      .Method("SaveFavoriteServer", c, &S::SaveFavoriteServer);
}

}  // namespace kestrune::bridge
