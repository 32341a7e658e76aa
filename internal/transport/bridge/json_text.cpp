/*
 * Appends JSON text piece by piece to a string the caller owns. Each member method of the writer
 * first calls Key, which places the comma and the quoted key, and then appends its value;
 * returning the writer lets calls be chained. Keys and texts alike pass through AppendJsonString,
 * which copies plain text directly and hands the rest to the JSON library.
 */
#include "internal/transport/bridge/json_text.hpp"

#include <fmt/format.h>

#include "base/json.hpp"

namespace kestrune::bridge {

namespace {

// Printable ASCII other than the quote and the backslash is written as it
// stands; everything else takes the tree's own escaping.
bool WrittenAsItStands(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view value) {
  if (!WrittenAsItStands(value)) {
    // One special byte sends the whole string through the dump. The dump brings its own quotes,
    // hence the return before the quotes below.
    out += base::json::Dump(base::json::Json(std::string(value)));
    return;
  }
  out += '"';
  out += value;
  out += '"';
}

void JsonObjectWriter::Key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  AppendJsonString(out_, key);
  out_ += ':';
}

JsonObjectWriter& JsonObjectWriter::Text(std::string_view key,
                                         std::string_view value) {
  Key(key);
  AppendJsonString(out_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Integer(std::string_view key,
                                            int64_t value) {
  Key(key);
  out_ += fmt::format_int(value).c_str();
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Boolean(std::string_view key, bool value) {
  Key(key);
  out_ += value ? "true" : "false";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Texts(
    std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  out_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_ += ',';
    AppendJsonString(out_, values[i]);
  }
  out_ += ']';
  return *this;
}

JsonObjectWriter& JsonObjectWriter::TextMap(
    std::string_view key, const std::map<std::string, std::string>& values) {
  Key(key);
  out_ += '{';
  // The nested object needs its own flag, since `first_` tracks the commas of the outer one. The
  // map already iterates in byte-wise key order, so entries inserted as "B", "A" come out as "A",
  // "B" without sorting.
  bool first = true;
  for (const auto& [name, value] : values) {
    if (!first) out_ += ',';
    first = false;
    AppendJsonString(out_, name);
    out_ += ':';
    AppendJsonString(out_, value);
  }
  out_ += '}';
  return *this;
}

}  // namespace kestrune::bridge
