#include "internal/envvars/envvars.hpp"

#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::envvars {

namespace {

base::Error Invalid(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ValidName(std::string_view name) {
  if (name.empty() || IsAsciiDigit(name.front())) return false;
  for (char c : name) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') return false;
  }
  return true;
}

base::Result<Variables> Clean(const Variables& variables) {
  Variables cleaned;
  for (const auto& [raw_name, value] : variables) {
    std::string_view name = base::TrimSpace(raw_name);
    if (!ValidName(name)) {
      return base::Fail(
          Invalid("Environment variable names must use letters, numbers, and "
                  "underscores and cannot start with a number"));
    }
    if (name == kInstanceDirVariable) {
      return base::Fail(
          Invalid("KESTRUNE_INSTANCE_DIR is reserved by Kestrune"));
    }
    if (value.find('\0') != std::string::npos) {
      return base::Fail(
          Invalid("Environment variable values cannot contain NUL characters"));
    }
    cleaned.insert_or_assign(std::string(name), value);
  }
  return cleaned;
}

}  // namespace kestrune::envvars
