#include "internal/platform/credentials/strict_json.hpp"

#include <algorithm>
#include <sstream>
#include <string>

namespace kestrune::platform::credentials {

ParseOutcome ParseOne(std::string_view text, base::json::Json& out) {
  // A stream read stops after the first value, so what follows it can be
  // told apart from a value that is itself malformed.
  std::istringstream in{std::string(text)};
  try {
    in >> out;
  } catch (const base::json::Json::exception&) {
    return ParseOutcome::kInvalid;
  }
  in >> std::ws;
  return in.peek() == std::char_traits<char>::eof()
             ? ParseOutcome::kOk
             : ParseOutcome::kTrailingData;
}

bool OnlyKeys(const base::json::Json& object,
              std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
  }
  return true;
}

}  // namespace kestrune::platform::credentials
