// How values of records are written to and read from columns.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace kestrune::platform::sqlite {

// UTC RFC 3339 with up to nine fraction digits, trailing zeros dropped.
// Because the fraction's length varies, these texts do not sort as their
// times do ("...:05Z" sorts after "...:05.5Z"); statements order by
// rtrim(column, 'Z'), which does.
std::string TS(base::Time t);
std::optional<std::string> TS(const std::optional<base::Time>& t);
// A required timestamp column: a text that does not parse reads as the
// zero time.
base::Time ParseTS(std::string_view text);
// An optional timestamp column: NULL or an unreadable text is absent.
std::optional<base::Time> ParseOptionalTS(
    const std::optional<std::string>& text);

// JSON columns. Decoding never fails: text that is not the expected JSON
// reads as empty.
std::string EncodeList(const std::vector<std::string>& values);
std::string EncodeMap(const std::map<std::string, std::string>& values);
std::vector<std::string> DecodeList(std::string_view text);
std::map<std::string, std::string> DecodeMap(std::string_view text);

}  // namespace kestrune::platform::sqlite
