/*
 * Parses and prints JSON through nlohmann::json and decodes its values into C++ fields. Parsing
 * tries the text as it came and repairs bad UTF-8 only after a failure. Each Read overload goes
 * through ReadMember, which looks the member up, drops absent and null, and hands the value to the
 * Decode overload for the field's type. A mismatch comes back as a Status, and a field is assigned
 * only after its whole value has been checked.
 */
#include "base/json.hpp"

#include <cmath>
#include <limits>

#include "base/text.hpp"

namespace base::json {

const Json* Find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(key);
  if (exact != object.end()) return &*exact;
  // Json keeps its keys sorted, so among several keys that differ only in case the first in byte
  // order wins: looking up "name" in an object with "NAME" and "Name" finds "NAME".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFoldAscii(it.key(), key)) return &*it;
  }
  return nullptr;
}

namespace {

template <typename J>
Result<J> ParseStrict(std::string_view text) {
  try {
    return J::parse(text);
  } catch (const typename J::exception& e) {
    // Only a syntax error, id 101, is known to be a parse_error with a byte position, so the cast
    // depends on that test. Other failures, such as a number too large for a double, report byte
    // 0.
    return Fail(fmt::format(
        "invalid JSON at byte {}",
        e.id == 101 ? static_cast<const typename J::parse_error&>(e).byte : 0));
  }
}

template <typename J>
Result<J> ParseRepairingUtf8(std::string_view text) {
  Result<J> parsed = ParseStrict<J>(text);
  if (parsed) return parsed;
  // Invalid UTF-8 inside strings decodes as U+FFFD, as Go's decoder does,
  // instead of failing the whole document; elsewhere it stays an error.
  std::string valid = ToValidUtf8(text);
  // With nothing to repair, a second parse would fail the same way. When the repaired text fails
  // too, the first error is kept, because U+FFFD takes three bytes and can shift later positions
  // away from those in the caller's text.
  if (valid == text) return parsed;
  Result<J> repaired = ParseStrict<J>(valid);
  return repaired ? repaired : parsed;
}

}  // namespace

Result<Json> Parse(std::string_view text) {
  return ParseRepairingUtf8<Json>(text);
}

Result<OrderedJson> ParseOrdered(std::string_view text) {
  return ParseRepairingUtf8<OrderedJson>(text);
}

std::string Dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string DumpOrdered(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {

const char* TypeName(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

Error Mismatch(const Json& v, std::string_view where, std::string_view want) {
  // A string read into an int member Port gives "json: cannot unmarshal string into field Port of
  // type int".
  return Error(fmt::format("json: cannot unmarshal {} into {} of type {}",
                           TypeName(v), where, want));
}

// Whole numbers inside [min, max] only: a fraction, NaN or 1e300 would make
// the conversion undefined, and a large unsigned value would wrap around.
template <typename Int>
Status DecodeInteger(const Json& v, std::string_view where,
                     std::string_view want, Int& out) {
  if (v.is_null()) return Ok();
  constexpr auto kMin = std::numeric_limits<Int>::min();
  constexpr auto kMax = std::numeric_limits<Int>::max();
  // The unsigned test must come first, since is_number_integer is also true for unsigned values,
  // and reading 2^64-1 as int64_t would turn it into -1.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(kMax)) {
      out = static_cast<Int>(u);
      return Ok();
    }
  } else if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (i >= kMin && i <= kMax) {
      out = static_cast<Int>(i);
      return Ok();
    }
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // kMax + 1 is a power of two, exact as a double, unlike kMax itself.
    const double upper = static_cast<double>(kMax / 2 + 1) * 2.0;
    // For int, upper is 2^31: 3.0 decodes to 3, while 3.5 and 2147483648.0 are refused. NaN fails
    // the first comparison. The range is checked before the cast because casting an out-of-range
    // double is undefined.
    if (d >= static_cast<double>(kMin) && d < upper && d == std::trunc(d)) {
      out = static_cast<Int>(d);
      return Ok();
    }
  }
  return Fail(Mismatch(v, where, want));
}

// Absent and null both mean "leave the field".
const Json* Member(const Json& object, std::string_view key) {
  const Json* v = Find(object, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

template <typename T>
Status ReadMember(const Json& object, std::string_view key, T& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  return Decode(*v, fmt::format("field {}", key), out);
}

}  // namespace

Status Decode(const Json& value, std::string_view where, std::string& out) {
  if (value.is_null()) return Ok();
  if (!value.is_string()) return Fail(Mismatch(value, where, "string"));
  out = value.get<std::string>();
  return Ok();
}

Status Decode(const Json& value, std::string_view where, bool& out) {
  if (value.is_null()) return Ok();
  if (!value.is_boolean()) return Fail(Mismatch(value, where, "bool"));
  out = value.get<bool>();
  return Ok();
}

Status Decode(const Json& value, std::string_view where, int64_t& out) {
  return DecodeInteger(value, where, "int64", out);
}

Status Decode(const Json& value, std::string_view where, int& out) {
  return DecodeInteger(value, where, "int", out);
}

Status Decode(const Json& value, std::string_view where, double& out) {
  if (value.is_null()) return Ok();
  if (!value.is_number()) return Fail(Mismatch(value, where, "float64"));
  out = value.get<double>();
  return Ok();
}

Status Decode(const Json& value, std::string_view where,
              std::vector<std::string>& out) {
  if (value.is_null()) return Ok();
  if (!value.is_array()) return Fail(Mismatch(value, where, "[]string"));
  // Collected aside so that a bad element halfway through leaves `out` untouched. A null element
  // is a mismatch here, unlike a null in place of the whole array.
  std::vector<std::string> values;
  values.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return Fail(Mismatch(item, where, "string"));
    values.push_back(item.get<std::string>());
  }
  out = std::move(values);
  return Ok();
}

Status Decode(const Json& value, std::string_view where,
              std::map<std::string, std::string>& out) {
  if (value.is_null()) return Ok();
  if (!value.is_object()) {
    return Fail(Mismatch(value, where, "map[string]string"));
  }
  std::map<std::string, std::string> values;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it->is_string()) return Fail(Mismatch(*it, where, "string"));
    values[it.key()] = it->get<std::string>();
  }
  // Replaces the whole map: entries that `out` held before and the object lacks are gone.
  out = std::move(values);
  return Ok();
}

Status Read(const Json& object, std::string_view key, std::string& out) {
  return ReadMember(object, key, out);
}
Status Read(const Json& object, std::string_view key, bool& out) {
  return ReadMember(object, key, out);
}
Status Read(const Json& object, std::string_view key, int64_t& out) {
  return ReadMember(object, key, out);
}
Status Read(const Json& object, std::string_view key, int& out) {
  return ReadMember(object, key, out);
}
Status Read(const Json& object, std::string_view key, double& out) {
  return ReadMember(object, key, out);
}
Status Read(const Json& object, std::string_view key,
            std::vector<std::string>& out) {
  return ReadMember(object, key, out);
}
Status Read(const Json& object, std::string_view key,
            std::map<std::string, std::string>& out) {
  return ReadMember(object, key, out);
}

Status ReadTime(const Json& object, std::string_view key, Time& out) {
  // Starts empty, so an absent or null member, which Read leaves alone, ends at the same early
  // return as "".
  std::string text;
  KST_TRY(Read(object, key, text));
  if (text.empty()) return Ok();
  KST_ASSIGN(out, ParseRFC3339(text));
  return Ok();
}

}  // namespace base::json
