/*
 * Turns instances, migration candidates, package manifests and package inspections into the JSON
 * the page reads. An instance has two routes to the same text: ToJson builds a tree for one
 * record, while ToJsonText appends a whole list straight to one string through AppendInstanceJson.
 * Both take the cover address from CoverUrl and must agree on keys, values and which members are
 * left out. The package forms build their nested author, game version and mod records with the
 * small helpers at the top.
 */
#include "internal/transport/bridge/instance_dto.hpp"

#include "base/text.hpp"
#include "internal/transport/bridge/json_text.hpp"

namespace kestrune::bridge {

namespace {

Json AuthorJson(const instances::PackageAuthor& author) {
  return Record()
      .SetUnlessEmpty("name", author.name)
      .SetUnlessEmpty("homepage", author.homepage)
      .SetUnlessEmpty("source", author.source)
      .Build();
}

Json GameVersionJson(const instances::PackageGameVersion& version) {
  return Record().Set("id", version.id).Set("name", version.name).Build();
}

Json ModJson(const instances::PackageMod& mod) {
  return Record()
      .SetUnlessEmpty("modId", mod.mod_id)
      .SetUnlessEmpty("versionId", mod.version_id)
      .Set("name", mod.name)
      .SetUnlessEmpty("version", mod.version)
      .Set("fileName", mod.file_name)
      .Set("source", mod.source)
      .SetUnlessEmpty("checksum", mod.checksum)
      .SetUnlessEmpty("downloadUrl", mod.download_url)
      .Set("enabled", mod.enabled)
      .Build();
}

// Unlike ModJson, this keeps `version` even when it is empty, and it carries the outcome of the
// check in `status` and `message`. `hasEmbedded` is written only when true, so a reader must take
// its absence as false.
Json ModCheckJson(const instances::PackageModCheck& mod) {
  Record record;
  record.SetUnlessEmpty("modId", mod.mod_id)
      .SetUnlessEmpty("versionId", mod.version_id)
      .Set("name", mod.name)
      .Set("version", mod.version)
      .Set("source", mod.source)
      .Set("enabled", mod.enabled)
      .Set("status", mod.status)
      .SetUnlessEmpty("message", mod.message);
  if (mod.has_embedded) record.Set("hasEmbedded", true);
  return record.Build();
}

// The members of ToJson(InstanceDto) under the same rules, in the byte-wise
// order of their keys in which the JSON tree writes them.
void AppendInstanceJson(std::string& out, const InstanceDto& dto) {
  const instances::Instance& i = dto.instance;
  // The writer puts "{" into `out` here and "}" when it is destroyed at the end of this function.
  // The object is therefore complete only after the return, which is when ToJsonText appends the
  // next comma or the closing bracket.
  JsonObjectWriter object(out);
  // "coverUrl" has to come before "createdAt", since "o" sorts before "r". An empty address leaves
  // the member out, as SetUnlessEmpty does in the tree.
  if (std::string cover = CoverUrl(i); !cover.empty()) {
    object.Text("coverUrl", cover);
  }
  object.Text("createdAt", base::FormatRFC3339Nano(i.created_at));
  // An optional that holds an empty text is left out just like an unset one, to match what
  // SetOptional gives in the tree.
  if (i.default_account_id && !i.default_account_id->empty()) {
    object.Text("defaultAccountId", *i.default_account_id);
  }
  // The order here is that of the keys, not of the fields: "description" before "directory",
  // "gameClient" before "gameVersionId", "id" before "isPinned". A new member must go in at its
  // sorted place, or the text no longer equals the tree's dump.
  object.Text("description", i.description)
      .Text("directory", i.directory)
      .Integer("enabledModCount", dto.enabled_mod_count)
      .TextMap("environmentVariables", i.environment_variables)
      .Text("gameClient", i.game_client)
      .Text("gameVersionId", i.game_version_id)
      .Text("id", i.id)
      .Boolean("isPinned", i.is_pinned);
  if (i.last_played_at) {
    object.Text("lastPlayedAt", base::FormatRFC3339Nano(*i.last_played_at));
  }
  object.Texts("launchArguments", i.launch_arguments)
      .Text("name", i.name)
      .Integer("playtimeSeconds", dto.playtime_seconds)
      .Text("status", i.status)
      .Integer("totalModCount", dto.total_mod_count);
}

}  // namespace

// The DTO holds its own copy of the instance, so it stays usable after the source is gone.
InstanceDto ToInstanceDto(const instances::Instance& instance) {
  return InstanceDto{.instance = instance};
}

// An unset and an empty cover path both give "". Otherwise an instance "i2" gives
// "/instance-covers/i2?v=" followed by its update time. The cover handler drops everything from
// the "?" on, so the time only makes the address differ and does not select a file.
std::string CoverUrl(const instances::Instance& instance) {
  if (!instance.cover_path || instance.cover_path->empty()) return "";
  return std::string(kCoverPathPrefix) + instance.id +
         "?v=" + base::FormatRFC3339Nano(instance.updated_at);
}

// The order of the calls is free here because the tree sorts its keys. A member added, renamed or
// made optional must change in AppendInstanceJson too; the test that compares both texts catches a
// difference only for values its records contain.
Json ToJson(const InstanceDto& dto) {
  const instances::Instance& i = dto.instance;
  Record record;
  record.Set("id", i.id)
      .Set("name", i.name)
      .Set("description", i.description)
      .Set("gameVersionId", i.game_version_id)
      .Set("gameClient", i.game_client)
      .SetOptional("defaultAccountId", i.default_account_id)
      .Set("directory", i.directory)
      .Set("status", i.status)
      .Set("launchArguments", i.launch_arguments)
      .Set("environmentVariables", i.environment_variables)
      .Set("isPinned", i.is_pinned)
      .SetOptional("lastPlayedAt", i.last_played_at)
      .Set("createdAt", i.created_at)
      .Set("enabledModCount", dto.enabled_mod_count)
      .Set("totalModCount", dto.total_mod_count)
      .Set("playtimeSeconds", dto.playtime_seconds)
      .SetUnlessEmpty("coverUrl", CoverUrl(i));
  return record.Build();
}

std::string ToJsonText(const std::vector<InstanceDto>& list) {
  std::string out = "[";
  for (size_t k = 0; k < list.size(); ++k) {
    // The comma goes before each record but the first, so two records give "[{…},{…}]" and an
    // empty list gives "[]".
    if (k > 0) out += ',';
    AppendInstanceJson(out, list[k]);
  }
  out += ']';
  return out;
}

Json ToJson(const MigrationCandidateDto& dto) {
  const instances::MigrationCandidate& c = dto.candidate;
  return Record()
      .Set("path", c.path)
      .Set("worldCount", c.world_count)
      .Set("modCount", c.mod_count)
      .Set("totalBytes", c.total_bytes)
      .Set("totalFiles", c.total_files)
      .Set("hasClientSettings", c.has_client_settings)
      .Set("hasModConfig", c.has_mod_config)
      .Set("detectedGameVersion", c.detected_game_version)
      .Set("versionConfidence", c.version_confidence)
      .Set("warnings", c.warnings)
      .Build();
}

Json ToJson(const PackageManifestDto& dto) {
  const instances::PackageManifest& m = dto.manifest;
  Record record;
  record.Set("schemaVersion", m.schema_version)
      .Set("name", m.name)
      .SetUnlessEmpty("description", m.description);
  // Without an author the key is missing altogether, rather than present with a null or an empty
  // record.
  if (m.author) record.Set("author", AuthorJson(*m.author));
  return record.Set("gameVersion", GameVersionJson(m.game_version))
      .Set("launchArguments", m.launch_arguments)
      .Set("mods", ListOf(m.mods, ModJson))
      .Set("configFiles", m.config_files)
      .Set("hasIcon", m.has_icon)
      .Build();
}

Json ToJson(const PackageInspectionDto& dto) {
  const instances::PackageInspection& p = dto.inspection;
  Record record;
  record.Set("path", p.path)
      .Set("schemaVersion", p.schema_version)
      .Set("name", p.name)
      .SetUnlessEmpty("description", p.description);
  if (p.author) record.Set("author", AuthorJson(*p.author));
  return record.Set("gameVersion", GameVersionJson(p.game_version))
      .Set("versionStatus", p.version_status)
      .Set("launchArguments", p.launch_arguments)
      .Set("mods", ListOf(p.mods, ModCheckJson))
      .Set("configFiles", p.config_files)
      .Set("hasIcon", p.has_icon)
      .Set("totalSize", p.total_size)
      .Set("unverifiedFiles", p.unverified_files)
      .Set("warnings", p.warnings)
      .Build();
}

}  // namespace kestrune::bridge
