/*
 * Decodes mod metadata text in two passes. Parse drops a leading byte order mark and tries strict
 * JSON; only when that fails does it pick single members out of the same text with the lenient
 * reader. The strict error is held back meanwhile and returned if the lenient pass finds no id,
 * name or version.
 */
#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "velquist/modinfo/lenient_json.hpp"
#include "velquist/modinfo/modinfo.hpp"

namespace velquist::modinfo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

base::Result<base::json::Json> ParseJson(std::string_view content) {
  auto parsed = base::json::Parse(content);
  if (parsed) return parsed;
  // Invalid UTF-8 inside strings is a decoding nuisance, not a malformed
  // document: read it with the bad bytes replaced, as other JSON readers do.
  std::string repaired = base::ToValidUtf8(content);
  // Unchanged text would only fail the same way again. When the repaired text fails too, the error
  // of the first parse is the one returned.
  if (repaired != content) {
    if (auto again = base::json::Parse(repaired)) return again;
  }
  return parsed;
}

// Dependency ids to requirement texts. A null requirement reads as an empty
// text, as standard JSON decoding into a map of texts does.
base::Status ReadDependencies(const base::json::Json& doc,
                              std::map<std::string, std::string>& out) {
  const base::json::Json* deps = base::json::Find(doc, "dependencies");
  if (deps == nullptr || deps->is_null()) return base::Ok();
  if (!deps->is_object()) {
    return base::Fail(fmt::format(
        "json: cannot decode {} into mod dependencies", deps->type_name()));
  }
  for (auto it = deps->begin(); it != deps->end(); ++it) {
    if (it->is_null()) {
      // The bare subscript does the work: it inserts the key with an empty text, so the dependency
      // stays listed.
      out[it.key()];
    } else if (it->is_string()) {
      out[it.key()] = it->get<std::string>();
    } else {
      // One such value fails the whole strict pass. The lenient pass then reads a number 5 as "5"
      // and leaves out objects and arrays.
      return base::Fail(fmt::format(
          "json: cannot decode {} into the requirement of dependency {}",
          it->type_name(), base::Quote(it.key())));
    }
  }
  return base::Ok();
}

base::Result<Info> DecodeStrict(std::string_view content) {
  KST_ASSIGN(base::json::Json doc, ParseJson(content));
  Info info;
  // A JSON null decodes to an empty record, as an absent object would.
  if (doc.is_null()) return info;
  if (!doc.is_object()) {
    return base::Fail(fmt::format("json: cannot decode {} into mod metadata",
                                  doc.type_name()));
  }
  // The first failed read leaves at once and drops the partly filled record. Texts are kept
  // untrimmed here, unlike in LenientText.
  KST_TRY(base::json::Read(doc, "modid", info.mod_id));
  KST_TRY(base::json::Read(doc, "name", info.name));
  KST_TRY(base::json::Read(doc, "version", info.version));
  KST_TRY(ReadDependencies(doc, info.dependencies));
  return info;
}

// A missing key and a blank value both give "", which Parse counts as not found.
std::string LenientText(std::string_view content, std::string_view key) {
  std::optional<lenient::Value> v = lenient::FindMember(content, key);
  if (!v) return "";
  return std::string(base::TrimSpace(lenient::ToText(*v)));
}

std::map<std::string, std::string> LenientDependencies(
    std::string_view content) {
  std::map<std::string, std::string> deps;
  std::optional<lenient::Value> v =
      lenient::FindMember(content, "dependencies");
  if (!v || v->type != lenient::ValueType::kObject) return deps;
  lenient::ForEachMember(v->raw, [&](std::string key, const lenient::Value& m) {
    if (m.type == lenient::ValueType::kObject ||
        m.type == lenient::ValueType::kArray) {
      return;
    }
    // Assignment lets the last duplicate win: "d":"1" followed by "d":"2" leaves "2".
    deps[std::move(key)] = lenient::ToText(m);
  });
  return deps;
}

}  // namespace

base::Result<Info> Parse(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) {
    content.remove_prefix(kByteOrderMark.size());
  }
  base::Result<Info> strict = DecodeStrict(content);
  if (strict) return strict;

  Info info;
  info.mod_id = LenientText(content, "modid");
  info.name = LenientText(content, "name");
  info.version = LenientText(content, "version");
  // Dependencies alone do not make a record, so they are read only after this check.
  if (info.mod_id.empty() && info.name.empty() && info.version.empty()) {
    return strict;
  }
  info.dependencies = LenientDependencies(content);
  return info;
}

}  // namespace velquist::modinfo
