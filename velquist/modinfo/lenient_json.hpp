// Reads single members out of JSON-like text that need not be valid as a
// whole (trailing commas, truncated files, stray bytes between members), the
// way mod authors' hand-edited metadata files often are. Nothing here
// recurses or allocates per byte, so hostile input costs linear time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquist::modinfo::lenient {

enum class ValueType {
  kNull,
  kFalse,
  kTrue,
  kNumber,
  kString,
  kObject,
  kArray
};

struct Value {
  ValueType type = ValueType::kNull;
  // Strings: the escaped text between the quotes. Everything else: the
  // value as written.
  std::string_view raw;
};

// The first member named exactly `key` of the top-level object in `text`.
std::optional<Value> FindMember(std::string_view text, std::string_view key);

// Calls fn for each member of the object written in `object_raw`, in order.
void ForEachMember(std::string_view object_raw,
                   const std::function<void(std::string, const Value&)>& fn);

// The value as text: strings unescaped, integers as written, other numbers
// in their shortest decimal form without exponent, booleans as words, null
// empty, objects and arrays as written.
std::string ToText(const Value& value);

}  // namespace velquist::modinfo::lenient
