/*
 * Sets environment defaults for this process and remembers their names, so that the list built for
 * children can leave them out. Both sides share one function-local list, which has no lock.
 */
#include "base/environment.hpp"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace base::environment {

namespace {

std::vector<std::string>& SetHere() {
  static std::vector<std::string> names;
  return names;
}

bool IsSetHere(std::string_view entry) {
  for (const std::string& name : SetHere()) {
    // The strict size check keeps the index in range, and the '=' test demands a whole name:
    // "AB=1" does not match a recorded "A".
    if (entry.size() > name.size() && entry.starts_with(name) &&
        entry[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

}  // namespace

void DefaultForThisProcess(const std::string& name, const std::string& value) {
  // A variable set to an empty text counts as set and is left alone.
  if (std::getenv(name.c_str()) != nullptr) return;
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return;
  SetHere().push_back(name);
}

const std::vector<std::string>& ThisProcessOnly() { return SetHere(); }

std::vector<std::string> ForChildren() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!IsSetHere(*e)) entries.emplace_back(*e);
  }
  return entries;
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts)
    out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace base::environment
