/*
 * Parses and orders version texts and decides which releases count as upgrades. ParseSemver eats
 * its input from the front through TakeNumber and TakeIdentifiers, and NormalizeSemver adds the
 * "v" that it demands. CompareVersions and VersionEquals use the parsed form when both texts have
 * one, and the upgrade rules build on those. Numbers stay digit strings throughout, so no version
 * number is too large to compare.
 */
#include <optional>
#include <string>

#include "base/text.hpp"
#include "velquist/modpack/modpack.hpp"
#include "velquist/modpack/semver.hpp"
#include "velquist/modpack/versions_internal.hpp"

namespace velquist::modpack {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '-';
}

bool IsNumeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// A number without leading zeros ("0" itself allowed); advances `v`.
std::optional<std::string_view> TakeNumber(std::string_view& v) {
  size_t i = 0;
  while (i < v.size() && IsDigit(v[i])) ++i;
  // "0" passes, "01" and an empty run of digits fail. CompareNumbers relies on there being no
  // leading zeros.
  if (i == 0 || (v[0] == '0' && i != 1)) return std::nullopt;
  std::string_view n = v.substr(0, i);
  v.remove_prefix(i);
  return n;
}

// Dot-separated identifiers after the leading '-' or '+', up to `stop`;
// advances `v` and returns them with their leading sign.
std::optional<std::string_view> TakeIdentifiers(std::string_view& v, char stop,
                                                bool numeric_rule) {
  size_t i = 1;
  size_t start = 1;
  // Rejects an empty identifier, as in "-" or "-a..b", and under `numeric_rule` a number such as
  // "01". Build metadata is parsed without that rule, so "+01" is accepted.
  auto bad = [&](size_t end) {
    std::string_view ident = v.substr(start, end - start);
    return ident.empty() || (numeric_rule && IsNumeric(ident) &&
                             ident.size() > 1 && ident[0] == '0');
  };
  for (; i < v.size() && v[i] != stop; ++i) {
    if (v[i] == '.') {
      if (bad(i)) return std::nullopt;
      start = i + 1;
    } else if (!IsIdentChar(v[i])) {
      return std::nullopt;
    }
  }
  // The last identifier has no dot after it, so the loop has not checked it yet.
  if (bad(i)) return std::nullopt;
  std::string_view taken = v.substr(0, i);
  v.remove_prefix(i);
  return taken;
}

}  // namespace

std::optional<Semver> ParseSemver(std::string_view v) {
  if (v.empty() || v[0] != 'v') return std::nullopt;
  v.remove_prefix(1);
  Semver s;
  auto major = TakeNumber(v);
  if (!major) return std::nullopt;
  s.major = *major;
  // "v1" ends here, and minor and patch keep their default "0". "v1.2-rc.1" fails after the minor
  // number, where only a dot or the end is accepted.
  if (v.empty()) return s;
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto minor = TakeNumber(v);
  if (!minor) return std::nullopt;
  s.minor = *minor;
  if (v.empty()) return s;
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto patch = TakeNumber(v);
  if (!patch) return std::nullopt;
  s.patch = *patch;
  if (!v.empty() && v[0] == '-') {
    auto pre = TakeIdentifiers(v, '+', /*numeric_rule=*/true);
    if (!pre) return std::nullopt;
    s.prerelease = *pre;
  }
  if (!v.empty() && v[0] == '+') {
    // The metadata is checked but not stored, so it cannot affect any comparison. An embedded NUL
    // would stop the scan and fail the test for leftover text below.
    if (!TakeIdentifiers(v, '\0', /*numeric_rule=*/false)) return std::nullopt;
  }
  if (!v.empty()) return std::nullopt;
  return s;
}

std::string Semver::Canonical() const {
  std::string out = "v";
  out += major;
  out += '.';
  out += minor;
  out += '.';
  out += patch;
  out += prerelease;
  return out;
}

namespace {

int CompareNumbers(std::string_view x, std::string_view y) {
  // Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length byte
  // order is numeric order.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Leaves `rest` at the dot, not after it, so the caller can strip one leading character on every
// round, be it '-' or '.'.
std::string_view NextIdentifier(std::string_view& rest) {
  size_t dot = rest.find('.');
  std::string_view ident = rest.substr(0, dot);
  rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot);
  return ident;
}

int ComparePrerelease(std::string_view x, std::string_view y) {
  if (x == y) return 0;
  // A version without a prerelease ranks above the same version with one: 1.0.0-rc.1 is below
  // 1.0.0.
  if (x.empty()) return 1;
  if (y.empty()) return -1;
  while (!x.empty() && !y.empty()) {
    x.remove_prefix(1);  // the '-' or '.'
    y.remove_prefix(1);
    std::string_view dx = NextIdentifier(x);
    std::string_view dy = NextIdentifier(y);
    if (dx == dy) continue;
    bool nx = IsNumeric(dx);
    bool ny = IsNumeric(dy);
    // Numeric identifiers rank below those with letters, so alpha.1 comes before alpha.beta.
    if (nx != ny) return nx ? -1 : 1;
    if (nx) return CompareNumbers(dx, dy);
    return dx < dy ? -1 : 1;
  }
  // All shared identifiers were equal, and identical texts returned at the top, so exactly one
  // side has some left. The shorter one is lower: -alpha before -alpha.1.
  return x.empty() ? -1 : 1;
}

}  // namespace

int CompareSemver(const Semver& a, const Semver& b) {
  if (int c = CompareNumbers(a.major, b.major)) return c;
  if (int c = CompareNumbers(a.minor, b.minor)) return c;
  if (int c = CompareNumbers(a.patch, b.patch)) return c;
  return ComparePrerelease(a.prerelease, b.prerelease);
}

std::optional<Semver> NormalizeSemver(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty()) return std::nullopt;
  if (text[0] == 'v' || text[0] == 'V') return ParseSemver(text);
  return ParseSemver("v" + std::string(text));
}

int CompareVersions(std::string_view a, std::string_view b) {
  std::optional<Semver> na = NormalizeSemver(a);
  std::optional<Semver> nb = NormalizeSemver(b);
  if (na && nb) return CompareSemver(*na, *nb);
  if (na) return 1;
  if (nb) return -1;
  // Neither text is a version. They are compared untrimmed, so "abc " and "abc" differ.
  int c = base::ToLower(a).compare(base::ToLower(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool VersionLess(std::string_view a, std::string_view b) {
  return CompareVersions(a, b) < 0;
}

bool VersionEquals(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty()) {
    std::optional<Semver> na = NormalizeSemver(a);
    std::optional<Semver> nb = NormalizeSemver(b);
    if (na && nb) return CompareSemver(*na, *nb) == 0;
  }
  return base::ToLower(a) == base::ToLower(b);
}

bool IsStableRelease(std::string_view release_type) {
  return release_type.empty() || base::EqualFoldAscii(release_type, "stable");
}

// Text that does not parse is not a prerelease: "1.2-rc.1" gives false because a short form cannot
// carry one.
bool IsPrereleaseVersion(std::string_view version) {
  std::optional<Semver> s = NormalizeSemver(version);
  return s && !s->prerelease.empty();
}

// Either sign is enough: a type other than stable, or a prerelease part in a version that is typed
// stable.
bool IsPrereleaseTarget(const ModVersion& candidate) {
  return !IsStableRelease(candidate.release_type) ||
         IsPrereleaseVersion(candidate.version);
}

bool IsUpgradeTarget(std::string_view installed, const ModVersion& candidate) {
  // Empty text sorts below any version, so without the first check every release would look newer
  // than an unknown installed version.
  if (installed.empty() || candidate.version.empty() ||
      CompareVersions(candidate.version, installed) <= 0) {
    return false;
  }
  // From a prerelease any newer release will do, even one of another unstable type.
  if (IsPrereleaseVersion(installed)) return true;
  return !IsPrereleaseTarget(candidate);
}

}  // namespace velquist::modpack
