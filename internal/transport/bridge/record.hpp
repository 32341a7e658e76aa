// The one set of rules every result record follows on its way to the page:
// lists and maps are never null (empty instead) and optional values are left
// out of the object rather than sent as null or as an empty text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::bridge {

using Json = base::json::Json;

// Conversion of one value to its JSON form. Records provide their own
// `Json ToJson(const Record&)` found by argument-dependent lookup.
inline Json ToJson(const Json& value) { return value; }
inline Json ToJson(const std::string& value) { return value; }
inline Json ToJson(std::string_view value) { return std::string(value); }
inline Json ToJson(const char* value) { return std::string(value); }
inline Json ToJson(bool value) { return value; }
inline Json ToJson(int value) { return value; }
inline Json ToJson(long value) { return value; }
inline Json ToJson(long long value) { return value; }
inline Json ToJson(double value) { return value; }
// Stored times reach the page as RFC 3339 with nanoseconds.
inline Json ToJson(base::Time value) { return base::FormatRFC3339Nano(value); }

template <typename T>
Json ToJson(const std::vector<T>& values) {
  Json list = Json::array();
  for (const T& value : values) list.push_back(ToJson(value));
  return list;
}

template <typename T>
Json ToJson(const std::map<std::string, T>& values) {
  Json map = Json::object();
  for (const auto& [key, value] : values) map[key] = ToJson(value);
  return map;
}

// A list of values that have no `ToJson` of their own, each converted by
// `convert`.
template <typename T, typename F>
Json ListOf(const std::vector<T>& items, F convert) {
  Json list = Json::array();
  for (const T& item : items) list.push_back(convert(item));
  return list;
}

// Each of `items` in its page form, in order.
template <typename T, typename F>
auto EachAs(const std::vector<T>& items, F convert)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
  std::vector<std::invoke_result_t<F&, const T&>> out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(convert(item));
  return out;
}

// Builds a result record's JSON object key by key under the rules above.
class Record {
 public:
  Record() : object_(Json::object()) {}

  template <typename T>
  Record& Set(std::string_view key, const T& value) {
    object_[std::string(key)] = ToJson(value);
    return *this;
  }

  // Left out when absent; an optional text also when it is empty, since
  // the page never receives an optional value as an empty text.
  template <typename T>
  Record& SetOptional(std::string_view key, const std::optional<T>& value) {
    if (!value) return *this;
    if constexpr (std::is_same_v<T, std::string>) {
      if (value->empty()) return *this;
    }
    return Set(key, *value);
  }

  // Left out when empty: optional texts, lists and maps that the page
  // treats as absent when there is nothing in them.
  template <typename T>
  Record& SetUnlessEmpty(std::string_view key, const T& value) {
    if (!value.empty()) Set(key, value);
    return *this;
  }

  // Hands the object over; the builder is empty afterwards.
  Json Build() { return std::move(object_); }
  const Json& Peek() const { return object_; }

 private:
  Json object_;
};

}  // namespace kestrune::bridge
