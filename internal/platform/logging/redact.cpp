#include "internal/platform/logging/redact.hpp"

#include <re2/re2.h>

#include <array>
#include <string>

namespace kestrune::platform::logging {

namespace {

constexpr std::array<std::string_view, 16> kSensitiveKeys = {
    "password",     "passwd",           "pwd",           "secret",    "token",
    "sessionkey",   "sessionsignature", "prelogintoken", "totpcode",  "totp",
    "apikey",       "api_key",          "authorization", "useremail", "email",
    "emailaddress",
};

// The content of a double-quoted string: escaped characters (\" included)
// are part of it, so a value with an escaped quote is redacted whole.
constexpr std::string_view kQuotedContent = R"((?:[^"\\]|\\.)*)";

std::string KeyAlternation() {
  std::string keys;
  for (std::string_view key : kSensitiveKeys) {
    if (!keys.empty()) keys += '|';
    keys += RE2::QuoteMeta(key);
  }
  return "(?i:\\b(?:" + keys + "))";
}

struct Patterns {
  Patterns()
      : json("(\"" + KeyAlternation() + R"("\s*:\s*"))" +
             std::string(kQuotedContent) + "(\")"),
        credential(R"((?i)\b(Bearer|Basic)\s+([A-Za-z0-9._~+/=-]{8,}))"),
        key_value("(" + KeyAlternation() + R"()(\s*[:=]\s*)(?:")" +
                  std::string(kQuotedContent) + R"("|\S+))"),
        base64(R"([A-Za-z0-9+/]{24,}={0,2})") {}

  RE2 json;
  RE2 credential;
  RE2 key_value;
  RE2 base64;
};

// Built on first use; a function-local static gives the once-only guard.
const Patterns& CompiledPatterns() {
  static const Patterns* patterns = new Patterns();
  return *patterns;
}

}  // namespace

void RedactInPlace(std::string& text) {
  const Patterns& p = CompiledPatterns();
  RE2::GlobalReplace(&text, p.json, R"(\1***\2)");
  RE2::GlobalReplace(&text, p.credential, R"(\1 ***)");
  RE2::GlobalReplace(&text, p.key_value, R"(\1\2***)");
  RE2::GlobalReplace(&text, p.base64, "***");
}

std::string Redact(std::string_view text) {
  std::string out(text);
  RedactInPlace(out);
  return out;
}

}  // namespace kestrune::platform::logging
