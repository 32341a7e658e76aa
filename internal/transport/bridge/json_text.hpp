// Writing a result's JSON text directly, for the few results too large for
// the JSON tree: building the tree and dumping it costs about as much as
// reading the records from the store. What is written here is byte for byte
// what the tree's dump gives, so the page cannot tell the two apart.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bridge {

// Writes one JSON object's members in the order they are given: give them
// in byte-wise order of their keys, the order in which the JSON tree writes
// an object.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObjectWriter() { out_ += '}'; }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  JsonObjectWriter& Text(std::string_view key, std::string_view value);
  JsonObjectWriter& Integer(std::string_view key, int64_t value);
  JsonObjectWriter& Boolean(std::string_view key, bool value);
  JsonObjectWriter& Texts(std::string_view key,
                          const std::vector<std::string>& values);
  JsonObjectWriter& TextMap(std::string_view key,
                            const std::map<std::string, std::string>& values);

 private:
  void Key(std::string_view key);

  std::string& out_;
  bool first_ = true;
};

// Appends `value` as a JSON string, escaped as the JSON tree's dump escapes
// it (invalid UTF-8 replaced).
void AppendJsonString(std::string& out, std::string_view value);

}  // namespace kestrune::bridge
