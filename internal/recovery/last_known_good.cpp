#include "internal/recovery/last_known_good.hpp"

namespace kestrune::recovery {

const base::Error kErrLastKnownGoodNotFound = base::Sentinel("not found");

namespace {

void PutIfSet(nlohmann::ordered_json& object, const char* key,
              const std::string& value) {
  if (!value.empty()) object[key] = value;
}

}  // namespace

nlohmann::ordered_json ModToJson(const Mod& mod) {
  nlohmann::ordered_json object = {{"source", mod.source}};
  PutIfSet(object, "modId", mod.mod_id);
  PutIfSet(object, "releaseId", mod.release_id);
  PutIfSet(object, "identifier", mod.identifier);
  PutIfSet(object, "version", mod.version);
  PutIfSet(object, "fileName", mod.file_name);
  PutIfSet(object, "sha256", mod.sha256);
  object["enabled"] = mod.enabled;
  return object;
}

base::Result<Mod> ModFromJson(const base::json::Json& object) {
  Mod mod;
  if (object.is_null()) return mod;
  if (!object.is_object()) {
    return base::Fail("json: cannot unmarshal " +
                      std::string(object.type_name()) + " into mod entry");
  }
  KST_TRY(base::json::Read(object, "source", mod.source));
  KST_TRY(base::json::Read(object, "modId", mod.mod_id));
  KST_TRY(base::json::Read(object, "releaseId", mod.release_id));
  KST_TRY(base::json::Read(object, "identifier", mod.identifier));
  KST_TRY(base::json::Read(object, "version", mod.version));
  KST_TRY(base::json::Read(object, "fileName", mod.file_name));
  KST_TRY(base::json::Read(object, "sha256", mod.sha256));
  KST_TRY(base::json::Read(object, "enabled", mod.enabled));
  return mod;
}

std::string EncodeMods(const std::vector<Mod>& mods) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Mod& mod : mods) array.push_back(ModToJson(mod));
  return array.dump(-1, ' ', false,
                    nlohmann::ordered_json::error_handler_t::replace);
}

base::Result<std::vector<Mod>> DecodeMods(std::string_view text) {
  KST_ASSIGN(base::json::Json doc, base::json::Parse(text));
  std::vector<Mod> mods;
  if (doc.is_null()) return mods;
  if (!doc.is_array()) {
    return base::Fail("json: cannot unmarshal " + std::string(doc.type_name()) +
                      " into mod entries");
  }
  for (const base::json::Json& item : doc) {
    KST_ASSIGN(Mod mod, ModFromJson(item));
    mods.push_back(std::move(mod));
  }
  return mods;
}

}  // namespace kestrune::recovery
