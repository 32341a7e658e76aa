// Reading JSON objects into records the way Go's encoding/json does: a key
// matches its field exactly first, else case-insensitively; unknown keys are
// ignored; absent keys (and null) leave the field as it was; a value of the
// wrong type is a failure.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"

namespace base::json {

using Json = nlohmann::json;
// An object that keeps its members in insertion order, for documents whose
// stored form lists the members in a fixed order.
using OrderedJson = nlohmann::ordered_json;

// The member of `object` named `key`, or null when absent or not an object.
const Json* Find(const Json& object, std::string_view key);

// Parses text; the failure names the position like a decoder would. Invalid
// UTF-8 inside strings becomes U+FFFD, as Go's decoder does.
Result<Json> Parse(std::string_view text);
// Parse into an object that keeps the document's member order, for texts
// that are handed on as they came.
Result<OrderedJson> ParseOrdered(std::string_view text);

// Serialises without throwing on invalid UTF-8 (replaced by U+FFFD).
std::string Dump(const Json& value, int indent = -1);
std::string DumpOrdered(const OrderedJson& value, int indent = -1);
// An OrderedJson keeps its member order; only an exact OrderedJson picks
// this, so texts and other values still convert to Json unambiguously.
template <typename T>
requires std::same_as<T, OrderedJson> std::string Dump(const T& value,
                                                       int indent = -1) {
  return DumpOrdered(value, indent);
}

// Decodes one value into `out`: null leaves `out` as it was; a value of
// another type, a fraction for an integer, or a number outside the type's
// range fails with "json: cannot unmarshal <kind> into <where> of type
// <type>" and leaves `out` as it was. `where` names the value ("field
// Language", "argument 2"). Read and the bridge's arguments both decode
// through these, under the same limits and texts.
Status Decode(const Json& value, std::string_view where, std::string& out);
Status Decode(const Json& value, std::string_view where, bool& out);
Status Decode(const Json& value, std::string_view where, int64_t& out);
Status Decode(const Json& value, std::string_view where, int& out);
Status Decode(const Json& value, std::string_view where, double& out);
Status Decode(const Json& value, std::string_view where,
              std::vector<std::string>& out);
Status Decode(const Json& value, std::string_view where,
              std::map<std::string, std::string>& out);

// Reads one member into `out` as Decode does, naming it "field <key>";
// absent or null leaves `out` unchanged.
Status Read(const Json& object, std::string_view key, std::string& out);
Status Read(const Json& object, std::string_view key, bool& out);
Status Read(const Json& object, std::string_view key, int64_t& out);
Status Read(const Json& object, std::string_view key, int& out);
Status Read(const Json& object, std::string_view key, double& out);
Status Read(const Json& object, std::string_view key,
            std::vector<std::string>& out);
Status Read(const Json& object, std::string_view key,
            std::map<std::string, std::string>& out);
// An RFC 3339 time held as text; absent, null or "" leaves `out` unchanged.
Status ReadTime(const Json& object, std::string_view key, Time& out);

}  // namespace base::json
