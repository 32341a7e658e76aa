/*
 * Turns mod entries into JSON and back, and cuts a manifest down to its listing entry. Encoding
 * goes from EncodeMods through ModToJson for each entry; decoding goes from DecodeMods through
 * ModsFromJson to ModFromJson, which checks the spelling of the keys before it reads their values.
 * The functions share no state, and the first error ends a decode without a partial list.
 */
#include "internal/snapshots/records.hpp"

#include <fmt/format.h>

namespace kestrune::snapshots {

namespace json = base::json;

namespace {

// Leaves the key out for an empty string, so an unset release id and an empty one look the same in
// the JSON.
void PutIfSet(json::OrderedJson& object, const char* key,
              const std::string& value) {
  if (!value.empty()) object[key] = value;
}

}  // namespace

// Copies everything but the format version and the mod entries; mod_count still tells a listing
// how many mods there are, as the manifest recorded it.
InstanceSnapshot SnapshotOf(const Manifest& manifest) {
  return InstanceSnapshot{
      .id = manifest.id,
      .instance_id = manifest.instance_id,
      .instance_name = manifest.instance_name,
      .type = manifest.type,
      .reason = manifest.reason,
      .context = manifest.context,
      .game_version = manifest.game_version,
      .created_at = manifest.created_at,
      .size_bytes = manifest.size_bytes,
      .mod_count = manifest.mod_count,
      .world_count = manifest.world_count,
  };
}

json::OrderedJson ModToJson(const Mod& mod) {
  json::OrderedJson object = {{"source", mod.source}};
  PutIfSet(object, "modId", mod.mod_id);
  PutIfSet(object, "releaseId", mod.release_id);
  PutIfSet(object, "identifier", mod.identifier);
  PutIfSet(object, "version", mod.version);
  PutIfSet(object, "fileName", mod.file_name);
  PutIfSet(object, "sha256", mod.sha256);
  object["enabled"] = mod.enabled;
  return object;
}

// An exact match is skipped, so "modId" passes while "modid" fails against the known "modId". Keys
// that match nothing in any case are let through, and so is a value that is not an object: its
// type is for the caller to check.
base::Status RefuseCaseVariants(const json::Json& object,
                                std::initializer_list<std::string_view> keys,
                                std::string_view what) {
  if (!object.is_object()) return base::Ok();
  for (const auto& [key, value] : object.items()) {
    for (std::string_view known : keys) {
      if (key != known && base::EqualFoldAscii(key, known)) {
        return base::Fail(
            fmt::format("{} key \"{}\" differs from \"{}\" only in letter case",
                        what, key, known));
      }
    }
  }
  return base::Ok();
}

base::Result<Mod> ModFromJson(const json::Json& object) {
  Mod mod;
  // Null gives a default entry: empty strings and enabled false. A null inside an array therefore
  // still counts as one mod, unlike a null in place of the array.
  if (object.is_null()) return mod;
  if (!object.is_object()) {
    return base::Fail("json: cannot unmarshal " +
                      std::string(object.type_name()) + " into mod entry");
  }
  // A key spelled in another case would be read by nothing and hide what
  // the entry says.
  KST_TRY(RefuseCaseVariants(object,
                             {"source", "modId", "releaseId", "identifier",
                              "version", "fileName", "sha256", "enabled"},
                             "mod entry"));
  KST_TRY(json::Read(object, "source", mod.source));
  KST_TRY(json::Read(object, "modId", mod.mod_id));
  KST_TRY(json::Read(object, "releaseId", mod.release_id));
  KST_TRY(json::Read(object, "identifier", mod.identifier));
  KST_TRY(json::Read(object, "version", mod.version));
  KST_TRY(json::Read(object, "fileName", mod.file_name));
  KST_TRY(json::Read(object, "sha256", mod.sha256));
  KST_TRY(json::Read(object, "enabled", mod.enabled));
  return mod;
}

std::string EncodeMods(const std::vector<Mod>& mods) {
  json::OrderedJson array = json::OrderedJson::array();
  for (const Mod& mod : mods) array.push_back(ModToJson(mod));
  return json::Dump(array);
}

base::Result<std::vector<Mod>> ModsFromJson(const json::Json& array) {
  std::vector<Mod> mods;
  if (array.is_null()) return mods;
  if (!array.is_array()) {
    return base::Fail("json: cannot unmarshal " +
                      std::string(array.type_name()) + " into mod entries");
  }
  for (const json::Json& item : array) {
    KST_ASSIGN(Mod mod, ModFromJson(item));
    mods.push_back(std::move(mod));
  }
  return mods;
}

base::Result<std::vector<Mod>> DecodeMods(std::string_view text) {
  KST_ASSIGN(json::Json doc, json::Parse(text));
  return ModsFromJson(doc);
}

}  // namespace kestrune::snapshots
