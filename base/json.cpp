#include "base/json.hpp"

#include <cmath>
#include <limits>

#include "base/text.hpp"

namespace base::json {

const Json* Find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(key);
  if (exact != object.end()) return &*exact;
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
    return Fail(fmt::format(
        "invalid JSON at byte {}",
        e.id == 101 ? static_cast<const typename J::parse_error&>(e).byte
                    : 0));
  }
}

template <typename J>
Result<J> ParseRepairingUtf8(std::string_view text) {
  Result<J> parsed = ParseStrict<J>(text);
  if (parsed) return parsed;
  // Invalid UTF-8 inside strings decodes as U+FFFD, as Go's decoder does,
  // instead of failing the whole document; elsewhere it stays an error.
  std::string valid = ToValidUtf8(text);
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

Error Mismatch(const Json& v, std::string_view key, std::string_view want) {
  return Error(fmt::format("json: cannot unmarshal {} into field {} of type {}",
                           TypeName(v), key, want));
}

// Absent and null both mean "leave the field".
const Json* Member(const Json& object, std::string_view key) {
  const Json* v = Find(object, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

}  // namespace

Status Read(const Json& object, std::string_view key, std::string& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  if (!v->is_string()) return Fail(Mismatch(*v, key, "string"));
  out = v->get<std::string>();
  return Ok();
}

Status Read(const Json& object, std::string_view key, bool& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  if (!v->is_boolean()) return Fail(Mismatch(*v, key, "bool"));
  out = v->get<bool>();
  return Ok();
}

Status Read(const Json& object, std::string_view key, int64_t& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  if (v->is_number_unsigned()) {
    // Above the int64 range the value would wrap to a negative number.
    auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Fail(Mismatch(*v, key, "int64"));
    }
    out = static_cast<int64_t>(u);
    return Ok();
  }
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return Ok();
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
      out = static_cast<int64_t>(d);
      return Ok();
    }
  }
  return Fail(Mismatch(*v, key, "int64"));
}

Status Read(const Json& object, std::string_view key, int& out) {
  int64_t wide = out;
  KST_TRY(Read(object, key, wide));
  if (wide < std::numeric_limits<int>::min() ||
      wide > std::numeric_limits<int>::max()) {
    return Fail(Mismatch(*Find(object, key), key, "int"));
  }
  out = static_cast<int>(wide);
  return Ok();
}

Status Read(const Json& object, std::string_view key, double& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  if (!v->is_number()) return Fail(Mismatch(*v, key, "float64"));
  out = v->get<double>();
  return Ok();
}

Status Read(const Json& object, std::string_view key,
            std::vector<std::string>& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  if (!v->is_array()) return Fail(Mismatch(*v, key, "[]string"));
  std::vector<std::string> values;
  for (const Json& item : *v) {
    if (!item.is_string()) return Fail(Mismatch(item, key, "string"));
    values.push_back(item.get<std::string>());
  }
  out = std::move(values);
  return Ok();
}

Status Read(const Json& object, std::string_view key,
            std::map<std::string, std::string>& out) {
  const Json* v = Member(object, key);
  if (v == nullptr) return Ok();
  if (!v->is_object()) return Fail(Mismatch(*v, key, "map[string]string"));
  std::map<std::string, std::string> values;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it->is_string()) return Fail(Mismatch(*it, key, "string"));
    values[it.key()] = it->get<std::string>();
  }
  out = std::move(values);
  return Ok();
}

}  // namespace base::json
