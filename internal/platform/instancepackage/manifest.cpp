/*
 * Turns a package manifest into JSON text and back. Encoding fills an ordered object key by key,
 * so the order of the assignments is the order in the output. Decoding parses the text, walks each
 * object through ForEachMember with a callback that routes the lower-cased key to a typed reader,
 * and then checks the finished struct as a whole. The readers write straight into the manifest
 * being built, which is returned only after the final checks pass, so a caller does not see a
 * half-filled one.
 */
#include "internal/platform/instancepackage/manifest.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::platform::instancepackage {

namespace json = base::json;
using instances::PackageManifest;
using instances::PackageMod;

namespace {

// Leaves the key out for an empty value. Decoding then leaves that field as it was, so an empty
// string survives the round trip without being written.
void PutText(json::OrderedJson& out, const char* key, const std::string& v) {
  if (!v.empty()) out[key] = v;
}

// The name, file name, source and enabled flag are written even when empty or false; the other
// fields go through PutText and may be absent.
json::OrderedJson EncodeMod(const PackageMod& mod) {
  json::OrderedJson out = json::OrderedJson::object();
  PutText(out, "modId", mod.mod_id);
  PutText(out, "versionId", mod.version_id);
  out["name"] = mod.name;
  PutText(out, "version", mod.version);
  out["fileName"] = mod.file_name;
  out["source"] = mod.source;
  PutText(out, "checksum", mod.checksum);
  PutText(out, "downloadUrl", mod.download_url);
  out["enabled"] = mod.enabled;
  PutText(out, "updatePolicy", mod.update_policy);
  return out;
}

base::Error Invalid(std::string message) {
  return errs::New(errs::kPackageInvalid, std::move(message));
}

// Shared by syntax errors and values of the wrong type, so both reach the caller as the same
// PACKAGE_INVALID message.
base::Error NotJson() {
  return Invalid("The package manifest is not valid JSON");
}

// The members of `object` in document order, each matched to a known key in
// any letter case; a later spelling replaces an earlier one.
template <typename OnMember>
base::Status ForEachMember(const json::OrderedJson& object,
                           OnMember on_member) {
  if (!object.is_object()) return base::Fail(NotJson());
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().is_null()) continue;  // null leaves the field as it is
    // The callback receives the key in lower case, so the names it compares with must be lower
    // case too: "schemaVersion" arrives as "schemaversion". The first failing member ends the
    // walk.
    KST_TRY(on_member(base::ToLowerAscii(it.key()), it.value()));
  }
  return base::Ok();
}

base::Status Text(const json::OrderedJson& v, std::string& out) {
  if (!v.is_string()) return base::Fail(NotJson());
  out = v.get<std::string>();
  return base::Ok();
}

base::Status Flag(const json::OrderedJson& v, bool& out) {
  if (!v.is_boolean()) return base::Fail(NotJson());
  out = v.get<bool>();
  return base::Ok();
}

base::Status Texts(const json::OrderedJson& v, std::vector<std::string>& out) {
  if (!v.is_array()) return base::Fail(NotJson());
  // A second spelling of the same key replaces the list instead of adding to it.
  out.clear();
  for (const auto& item : v) {
    // A null item becomes an empty string, so the items after it keep their positions.
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    KST_TRY(Text(item, out.emplace_back()));
  }
  return base::Ok();
}

base::Status Integer(const json::OrderedJson& v, int& out) {
  if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN ||
      v.get<int64_t>() > INT32_MAX) {
    return base::Fail(NotJson());
  }
  out = static_cast<int>(v.get<int64_t>());
  return base::Ok();
}

// Fields whose key is absent or null keep the value `mod` came in with, and an unknown key is
// accepted without effect.
base::Status DecodeMod(const json::OrderedJson& v, PackageMod& mod) {
  return ForEachMember(v,
                       [&](const std::string& key,
                           const json::OrderedJson& value) -> base::Status {
                         if (key == "modid") return Text(value, mod.mod_id);
                         if (key == "versionid")
                           return Text(value, mod.version_id);
                         if (key == "name") return Text(value, mod.name);
                         if (key == "version") return Text(value, mod.version);
                         if (key == "filename")
                           return Text(value, mod.file_name);
                         if (key == "source") return Text(value, mod.source);
                         if (key == "checksum")
                           return Text(value, mod.checksum);
                         if (key == "downloadurl")
                           return Text(value, mod.download_url);
                         if (key == "enabled") return Flag(value, mod.enabled);
                         if (key == "updatepolicy")
                           return Text(value, mod.update_policy);
                         return base::Ok();
                       });
}

base::Status DecodeFields(const json::OrderedJson& doc, PackageManifest& m) {
  return ForEachMember(
      doc,
      [&](const std::string& key,
          const json::OrderedJson& value) -> base::Status {
        if (key == "schemaversion") return Integer(value, m.schema_version);
        if (key == "name") return Text(value, m.name);
        if (key == "description") return Text(value, m.description);
        if (key == "author") {
          // Starts from the author read so far, so two spellings of the key merge:
          // {"author":{"name":"A"},"Author":{"source":"S"}} gives an author with both name and
          // source. The copy is stored only after the nested object was read without error.
          instances::PackageAuthor author =
              m.author.value_or(instances::PackageAuthor{});
          KST_TRY(
              ForEachMember(value,
                            [&](const std::string& k,
                                const json::OrderedJson& v) -> base::Status {
                              if (k == "name") return Text(v, author.name);
                              if (k == "homepage")
                                return Text(v, author.homepage);
                              if (k == "source") return Text(v, author.source);
                              return base::Ok();
                            }));
          m.author = std::move(author);
          return base::Ok();
        }
        // Writes into the manifest's own struct, so here too a second spelling changes just the
        // members it names.
        if (key == "gameversion") {
          return ForEachMember(value,
                               [&](const std::string& k,
                                   const json::OrderedJson& v) -> base::Status {
                                 if (k == "id")
                                   return Text(v, m.game_version.id);
                                 if (k == "name")
                                   return Text(v, m.game_version.name);
                                 return base::Ok();
                               });
        }
        if (key == "gameclient") return Text(value, m.game_client);
        if (key == "launcharguments") return Texts(value, m.launch_arguments);
        if (key == "mods") {
          if (!value.is_array()) return base::Fail(NotJson());
          m.mods.clear();
          for (const auto& item : value) {
            // A null item is read as an empty object and so yields a mod with its default values;
            // the list keeps one mod for each array item.
            KST_TRY(
                DecodeMod(item.is_null() ? json::OrderedJson::object() : item,
                          m.mods.emplace_back()));
          }
          return base::Ok();
        }
        if (key == "configfiles") return Texts(value, m.config_files);
        if (key == "hasicon") return Flag(value, m.has_icon);
        if (key == "createdat") {
          std::string text;
          KST_TRY(Text(value, text));
          // A string that is not an RFC 3339 time gets the same error as a value of the wrong
          // type.
          auto parsed = base::ParseRFC3339(text);
          if (!parsed) return base::Fail(NotJson());
          m.created_at = *parsed;
          return base::Ok();
        }
        return base::Ok();
      });
}

bool Blank(std::string_view text) { return base::TrimSpace(text).empty(); }

}  // namespace

// Null and empty parts are left out, but the format version, name, game version and creation time
// are written in any case. The text ends with a line feed, which Dump's result is given here.
std::string EncodeManifest(const PackageManifest& m) {
  json::OrderedJson out = json::OrderedJson::object();
  out["schemaVersion"] = m.schema_version;
  out["name"] = m.name;
  PutText(out, "description", m.description);
  if (m.author) {
    json::OrderedJson author = json::OrderedJson::object();
    PutText(author, "name", m.author->name);
    PutText(author, "homepage", m.author->homepage);
    PutText(author, "source", m.author->source);
    out["author"] = std::move(author);
  }
  // Both members are written even when blank, so an empty game version name appears as "name": "".
  out["gameVersion"] = {{"id", m.game_version.id},
                        {"name", m.game_version.name}};
  PutText(out, "gameClient", m.game_client);
  if (!m.launch_arguments.empty()) out["launchArguments"] = m.launch_arguments;
  if (!m.mods.empty()) {
    json::OrderedJson mods = json::OrderedJson::array();
    for (const PackageMod& mod : m.mods) mods.push_back(EncodeMod(mod));
    out["mods"] = std::move(mods);
  }
  if (!m.config_files.empty()) out["configFiles"] = m.config_files;
  // A false flag is expressed by leaving the key out.
  if (m.has_icon) out["hasIcon"] = true;
  out["createdAt"] = base::FormatRFC3339Nano(m.created_at);
  return json::Dump(out, 2) + "\n";
}

// The fields are read before the version is judged, so a known key with a wrong type is reported
// as invalid JSON even when the version is unsupported as well.
base::Result<PackageManifest> DecodeManifest(std::string_view text) {
  json::OrderedJson doc;
  try {
    // The text is made valid UTF-8 first, because the parser throws on malformed byte sequences; a
    // stray byte inside a description thus does not cost the whole manifest.
    doc = json::OrderedJson::parse(base::ToValidUtf8(text));
  } catch (const json::OrderedJson::exception&) {
    return base::Fail(NotJson());
  }
  PackageManifest m;
  KST_TRY(DecodeFields(doc, m));
  // Version 0 gets its own message, since it is what a manifest with no version is taken to be; 4
  // or -1 falls to the range check below and is named in the error.
  if (m.schema_version == 0) {
    return base::Fail(
        errs::New(errs::kPackageUnsupportedVersion,
                  "The package does not declare a format version"));
  }
  if (m.schema_version < 1 || m.schema_version > 3) {
    return base::Fail(errs::New(
        errs::kPackageUnsupportedVersion,
        fmt::format(
            "The package format version {} is not supported by this launcher",
            m.schema_version)));
  }
  // Version 1 is tested before the declared value, so a version 1 manifest that says "optimum"
  // still becomes "vanilla", and even an unknown client name passes there. In versions 2 and 3 an
  // empty client means "vanilla" and any name but the two known ones is refused. The comparison is
  // case-sensitive.
  if (m.schema_version == 1 || m.game_client.empty()) {
    m.game_client = "vanilla";
  } else if (m.game_client != "vanilla" && m.game_client != "optimum") {
    return base::Fail(
        Invalid("The package manifest declares an invalid game client"));
  }
  if (Blank(m.name)) {
    return base::Fail(
        Invalid("The package manifest does not name the instance"));
  }
  // One of the two is enough: an id without a name passes, and so does a name without an id.
  if (Blank(m.game_version.id) && Blank(m.game_version.name)) {
    return base::Fail(
        Invalid("The package manifest does not declare a game version"));
  }
  return m;
}

}  // namespace kestrune::platform::instancepackage
