/*
 * Turns the pending marker into one line of JSON and back, so that a move survives the end of the
 * process that began it.
 */
#include "internal/platform/dataroot/marker.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace kestrune::platform::dataroot {

std::string EncodeMarker(const Marker& m) {
  nlohmann::ordered_json j;
  j["from"] = m.from;
  j["to"] = m.to;
  if (!m.copy_target.empty()) j["copyTarget"] = m.copy_target;
  j["phase"] = m.phase;
  j["sourcePid"] = m.source_pid;
  j["targetCreated"] = m.target_created;
  if (m.committed) j["committed"] = true;
  if (!m.owner_file.empty()) j["ownerFile"] = m.owner_file;
  // Indent -1 keeps the text on one line. Bytes that are not valid UTF-8 are replaced, where the
  // default handler would throw.
  return j.dump(-1, ' ', false,
                nlohmann::ordered_json::error_handler_t::replace);
}

base::Result<Marker> DecodeMarker(std::string_view text) {
  KST_ASSIGN(base::json::Json doc, base::json::Parse(text));
  if (!doc.is_object())
    return base::Fail("json: cannot unmarshal into marker: not an object");
  // EncodeMarker omits copyTarget, committed and ownerFile when empty or false, so a text without
  // them must still decode, with the defaults of Marker.
  Marker m;
  KST_TRY(base::json::Read(doc, "from", m.from));
  KST_TRY(base::json::Read(doc, "to", m.to));
  KST_TRY(base::json::Read(doc, "copyTarget", m.copy_target));
  KST_TRY(base::json::Read(doc, "phase", m.phase));
  KST_TRY(base::json::Read(doc, "sourcePid", m.source_pid));
  KST_TRY(base::json::Read(doc, "targetCreated", m.target_created));
  KST_TRY(base::json::Read(doc, "committed", m.committed));
  KST_TRY(base::json::Read(doc, "ownerFile", m.owner_file));
  return m;
}

}  // namespace kestrune::platform::dataroot
