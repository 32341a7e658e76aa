// JSON objects handled member by member with each value kept as its exact
// text, for files that other programs own: a member the launcher does not
// rewrite keeps its number texts and string escapes, which a round trip
// through a parsed document would change (1.50 would become 1.5, 1e400
// would fail). Only white space outside strings is normalised on output.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base::json {

// Member name (decoded) → the member's value as its exact JSON text.
// Iterating gives the names in ascending byte order.
using RawObject = std::map<std::string, std::string>;

// The end of the input where a value was expected; its text is "EOF".
extern const Error kEndOfInput;

// Reads complete JSON values one after another from a text, the way a
// streaming decoder does. Holds a view: the text must outlive the reader.
class RawReader {
 public:
  explicit RawReader(std::string_view text) : text_(text) {}

  // The next value's exact text without the white space around it;
  // kEndOfInput when only white space remains; a syntax failure otherwise
  // ("unexpected EOF" for a value cut short).
  Result<std::string_view> Next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The kind of a complete value: "object", "array", "string", "number",
// "bool" or "null"; white space around it is ignored.
std::string_view KindOf(std::string_view value);

// True when the value is the literal null (white space around allowed).
bool IsNull(std::string_view value);

// The members of an object value. Names are decoded (escapes resolved,
// invalid UTF-8 and unpaired surrogates become U+FFFD); of duplicate names
// the last one wins. Another kind of value (null included) fails with
// "json: cannot unmarshal <kind> into an object"; invalid text with its
// syntax failure.
Result<RawObject> ReadObject(std::string_view value);

// The object as compact JSON: members in ascending byte order of their
// names, names encoded by EncodeString, values compacted by Compact. Fails
// when a value is not one valid JSON value.
Result<std::string> WriteObject(const RawObject& object);

// The value without white space outside strings, with "<", ">", "&",
// U+2028 and U+2029 inside strings escaped as \u003c, \u003e, \u0026,
// \u2028, \u2029; every other byte, number texts included, kept. Fails for
// text that is not exactly one valid value.
Result<std::string> Compact(std::string_view value);

// Compact JSON text laid out with one member or element a line, `indent`
// per level, ": " after names; empty objects and arrays stay "{}" and "[]".
std::string Indent(std::string_view compact, std::string_view indent = "  ");

// A JSON string literal for the text: quotes, backslashes and control
// characters escaped (\b \f \n \r \t short, others \u00XX), "<", ">", "&",
// U+2028 and U+2029 escaped, invalid UTF-8 written as \ufffd.
std::string EncodeString(std::string_view text);

}  // namespace base::json
