// Strict reading of the package's small JSON files.
#pragma once

#include <initializer_list>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kestrune::platform::credentials {

// The outcome of reading one JSON value from the start of a text.
enum class ParseOutcome { kOk, kInvalid, kTrailingData };

// Reads one JSON value from the start of `text` into `out`: kInvalid when it
// is not valid JSON, kTrailingData when anything but white space follows it.
ParseOutcome ParseOne(std::string_view text, base::json::Json& out);

// True when every member of `object` is one of `keys`.
bool OnlyKeys(const base::json::Json& object,
              std::initializer_list<std::string_view> keys);

}  // namespace kestrune::platform::credentials
