#include "internal/buildinfo/version.hpp"

#include <vector>

#include "base/json.hpp"
#include "base/text.hpp"

namespace kestrune::buildinfo {

// Generated from build-config.json.
extern const char kBuildConfig[];

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '-';
}

// Splits on "." into at most `limit` parts, the last holding the rest.
std::vector<std::string_view> Split(std::string_view text, size_t limit) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < limit) {
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) break;
    parts.push_back(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  parts.push_back(text);
  return parts;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// "0" or digits without a leading zero.
bool IsNumericIdentifier(std::string_view s) {
  return !s.empty() && AllDigits(s) && (s.size() == 1 || s.front() != '0');
}

bool IsIdentifierRun(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsIdentChar(c)) return false;
  }
  return true;
}

bool IsPreReleaseIdentifier(std::string_view s) {
  if (!IsIdentifierRun(s)) return false;
  return AllDigits(s) ? IsNumericIdentifier(s) : true;
}

template <typename Pred>
bool EveryDotPart(std::string_view s, Pred pred) {
  for (std::string_view part : Split(s, std::string_view::npos)) {
    if (!pred(part)) return false;
  }
  return true;
}

bool IsSemanticVersion(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::vector<std::string_view> numbers = Split(core, std::string_view::npos);
  if (numbers.size() != 3) return false;
  for (std::string_view n : numbers) {
    if (!IsNumericIdentifier(n)) return false;
  }
  if (has_pre && !EveryDotPart(pre, IsPreReleaseIdentifier)) return false;
  if (has_build && !EveryDotPart(build, IsIdentifierRun)) return false;
  return true;
}

std::string ProductVersion(std::string_view build_config) {
  auto doc = base::json::Parse(build_config);
  if (!doc) return "";
  const base::json::Json* info = base::json::Find(*doc, "info");
  if (info == nullptr) return "";
  std::string product;
  if (!base::json::Read(*info, "productVersion", product)) return "";
  return product;
}

}  // namespace

std::string CanonicalSemanticVersion(std::string_view text) {
  std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.starts_with('v')) trimmed.remove_prefix(1);
  return IsSemanticVersion(trimmed) ? std::string(trimmed) : std::string();
}

std::string NormalizeVersion(std::string_view text) {
  std::string_view trimmed = base::TrimSpace(text);
  std::vector<std::string_view> parts = Split(trimmed, 4);
  if (parts.size() == 4 && parts[3] == "0") {
    return std::string(trimmed.substr(0, trimmed.size() - 2));
  }
  return std::string(trimmed);
}

std::string VersionFrom(std::string_view build_value,
                        std::string_view build_config) {
  if (std::string v = CanonicalSemanticVersion(build_value); !v.empty()) {
    return v;
  }
  std::string product = NormalizeVersion(ProductVersion(build_config));
  if (!CanonicalSemanticVersion(product).empty()) return product;
  return "0.0.0";
}

std::string Version() {
  static const std::string version =
      VersionFrom(KESTRUNE_BUILD_VERSION, kBuildConfig);
  return version;
}

}  // namespace kestrune::buildinfo
