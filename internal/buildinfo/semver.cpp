#include "internal/buildinfo/semver.hpp"

namespace kestrune::buildinfo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '-';
}

// A number without leading zeros at the front of `text`, consumed.
std::optional<std::string> TakeNumber(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  if (n == 0 || (n > 1 && text[0] == '0')) return std::nullopt;
  std::string out(text.substr(0, n));
  text.remove_prefix(n);
  return out;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Dot-separated identifiers up to the end or the first "+".
std::optional<std::vector<std::string>> TakeIdentifiers(std::string_view& text,
                                                        bool prerelease) {
  std::vector<std::string> out;
  for (;;) {
    size_t n = 0;
    while (n < text.size() && IsIdentChar(text[n])) ++n;
    const std::string_view ident = text.substr(0, n);
    if (ident.empty()) return std::nullopt;
    if (prerelease && ident.size() > 1 && ident[0] == '0' && AllDigits(ident)) {
      return std::nullopt;
    }
    out.emplace_back(ident);
    text.remove_prefix(n);
    if (text.empty() || text[0] != '.') return out;
    text.remove_prefix(1);
  }
}

int CompareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareIdentifiers(std::string_view a, std::string_view b) {
  const bool a_num = AllDigits(a);
  const bool b_num = AllDigits(b);
  if (a_num && b_num) return CompareNumbers(a, b);
  if (a_num != b_num) return a_num ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int ComparePrerelease(const std::vector<std::string>& a,
                      const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;
  }
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int c = CompareIdentifiers(a[i], b[i]); c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<SemanticVersion> ParseSemanticVersion(std::string_view text) {
  if (text.empty() || text[0] != 'v') return std::nullopt;
  text.remove_prefix(1);
  SemanticVersion v;
  std::optional<std::string> major = TakeNumber(text);
  if (!major) return std::nullopt;
  v.major = *major;
  v.minor = "0";
  v.patch = "0";
  if (text.empty()) return v;
  if (text[0] != '.') return std::nullopt;
  text.remove_prefix(1);
  std::optional<std::string> minor = TakeNumber(text);
  if (!minor) return std::nullopt;
  v.minor = *minor;
  if (text.empty()) return v;
  if (text[0] != '.') return std::nullopt;
  text.remove_prefix(1);
  std::optional<std::string> patch = TakeNumber(text);
  if (!patch) return std::nullopt;
  v.patch = *patch;
  if (!text.empty() && text[0] == '-') {
    text.remove_prefix(1);
    auto pre = TakeIdentifiers(text, /*prerelease=*/true);
    if (!pre) return std::nullopt;
    v.prerelease = std::move(*pre);
  }
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!TakeIdentifiers(text, /*prerelease=*/false)) return std::nullopt;
  }
  if (!text.empty()) return std::nullopt;
  return v;
}

int CompareSemanticVersions(std::string_view a, std::string_view b) {
  const std::optional<SemanticVersion> pa = ParseSemanticVersion(a);
  const std::optional<SemanticVersion> pb = ParseSemanticVersion(b);
  if (!pa || !pb) {
    if (!pa && !pb) return 0;
    return pa ? 1 : -1;
  }
  if (int c = CompareNumbers(pa->major, pb->major); c != 0) return c;
  if (int c = CompareNumbers(pa->minor, pb->minor); c != 0) return c;
  if (int c = CompareNumbers(pa->patch, pb->patch); c != 0) return c;
  return ComparePrerelease(pa->prerelease, pb->prerelease);
}

}  // namespace kestrune::buildinfo
