/*
 * Matches version texts against requirements and picks the best release from a list. A requirement
 * is trimmed and split into operator and version; when both versions parse they are compared as
 * versions, otherwise by text or not at all. BestSatisfyingVersion filters releases with that
 * match, ranks the survivors through Precedes and returns a copy of the first.
 * FindDependencyVersion may run it a second time with the game versions ignored. The functions
 * share no mutable state.
 */
#include "internal/mods/semver.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "internal/mods/identity.hpp"
#include "velquist/modpack/semver.hpp"

namespace kestrune::mods {

namespace {

namespace modpack = velquist::modpack;

// Expects trimmed text: a requirement of blanks alone is recognised only after TrimSpace has made
// it empty.
bool AcceptsAnyVersion(std::string_view requirement) {
  return requirement.empty() || requirement == "*";
}

// Longest first, so that ">=" is never read as ">" and "=".
constexpr std::array<std::string_view, 6> kOperators = {
    ">=", "<=", "==", ">", "<", "="};

// The operator the trimmed requirement begins with (empty when none) and
// the trimmed version after it.
std::pair<std::string_view, std::string_view> SplitRequirement(
    std::string_view requirement) {
  // ">= 1.2" gives {">=", "1.2"}. The version is a view into the caller's text, so that text must
  // outlive the result.
  for (std::string_view op : kOperators) {
    if (requirement.starts_with(op)) {
      return {op, base::TrimSpace(requirement.substr(op.size()))};
    }
  }
  return {"", requirement};
}

// `semver` is what gets compared; `normalized` keeps the spelling, so 1.2 and 1.2.0 stay
// distinguishable. Both are empty when the text is no version.
struct Parsed {
  std::string normalized;
  std::optional<modpack::Semver> semver;
};

Parsed Parse(std::string_view version) {
  std::optional<modpack::Semver> semver = modpack::NormalizeSemver(version);
  if (!semver) return {};
  return {NormalizeModSemver(version), std::move(semver)};
}

// `cmp` counts by its sign only. Whatever is not matched above the last line is treated as "<", so
// an empty operator must be replaced before the call, and a new entry in kOperators needs its own
// branch here.
bool Holds(std::string_view op, int cmp) {
  if (op == ">=") return cmp >= 0;
  if (op == "<=") return cmp <= 0;
  if (op == "==" || op == "=") return cmp == 0;
  if (op == ">") return cmp > 0;
  return cmp < 0;  // "<"
}

// An empty list of game versions is supported by every release.
bool SupportsAll(const ModVersion& release,
                 const std::vector<std::string>& game_versions) {
  for (const std::string& game : game_versions) {
    if (!ModSupportsVersion(release.game_versions, game)) return false;
  }
  return true;
}

// `release` points into the caller's vector, so a candidate must not outlive the
// BestSatisfyingVersion call that made it.
struct Candidate {
  const ModVersion* release;
  bool exact;
  bool stable;
  Parsed version;
};

// Whether `a` goes before `b`. Not a strict weak ordering (1.2 and 1.2.0
// tie at the version rule, yet each may be ordered against a third by
// publication), which is why the candidates are sorted by insertion.
bool Precedes(const Candidate& a, const Candidate& b) {
  if (a.exact != b.exact) return a.exact;
  if (a.stable != b.stable) return a.stable;
  if (a.version.semver && b.version.semver &&
      a.version.normalized != b.version.normalized) {
    // Differing texts are settled here even when the comparison gives 0: 1.2 and 1.2.0 then
    // precede each other in neither direction, and publication and id are not consulted.
    return modpack::CompareSemver(*a.version.semver, *b.version.semver) > 0;
  }
  const auto& pa = a.release->published_at;
  const auto& pb = b.release->published_at;
  if (pa && pb && *pa != *pb) return *pa > *pb;
  // Ids compare as text, not as numbers, so "999" goes before "1000".
  return a.release->id > b.release->id;
}

}  // namespace

std::string NormalizeModSemver(std::string_view version) {
  std::string_view trimmed = base::TrimSpace(version);
  if (trimmed.empty()) return {};
  // An upper-case "V" is kept as it is, not turned into "v"; ParseSemver then decides whether the
  // text is valid.
  std::string text = trimmed[0] == 'v' || trimmed[0] == 'V'
                         ? std::string(trimmed)
                         : "v" + std::string(trimmed);
  if (!modpack::ParseSemver(text)) return {};
  return text;
}

bool ModVersionSatisfies(std::string_view version,
                         std::string_view requirement) {
  requirement = base::TrimSpace(requirement);
  if (AcceptsAnyVersion(requirement)) return true;
  auto [op, required] = SplitRequirement(requirement);
  if (op.empty()) op = ">=";
  Parsed have = Parse(version);
  Parsed want = Parse(required);
  if (have.semver && want.semver) {
    return Holds(op, modpack::CompareSemver(*have.semver, *want.semver));
  }
  // A bare requirement has become ">=" by now, so "beta" does not satisfy "beta", while "=Beta" is
  // met by it.
  if (op == "=" || op == "==") {
    return base::EqualFold(base::TrimSpace(version), required);
  }
  return false;
}

bool ModVersionExactlyMatches(std::string_view version,
                              std::string_view requirement) {
  requirement = base::TrimSpace(requirement);
  // A wildcard names no version in particular, so under "*" no release gets the exact-match
  // advantage.
  if (AcceptsAnyVersion(requirement)) return false;
  if (!SplitRequirement(requirement).first.empty()) return false;
  Parsed have = Parse(version);
  Parsed want = Parse(requirement);
  if (have.semver && want.semver) {
    return modpack::CompareSemver(*have.semver, *want.semver) == 0;
  }
  return base::EqualFold(base::TrimSpace(version), requirement);
}

std::optional<ModVersion> BestSatisfyingVersion(
    const std::vector<ModVersion>& releases, std::string_view requirement,
    const std::vector<std::string>& game_versions, bool ignore_game_versions) {
  std::vector<Candidate> sorted;
  for (const ModVersion& release : releases) {
    if (!release.download_url.starts_with("https://")) continue;
    if (!ModVersionSatisfies(release.version, requirement)) continue;
    if (!ignore_game_versions && !SupportsAll(release, game_versions)) {
      continue;
    }
    Candidate c{&release,
                ModVersionExactlyMatches(release.version, requirement),
                base::EqualFold(release.release_type, "stable"),
                Parse(release.version)};
    // Stable insertion: past every candidate that `c` does not precede.
    auto at = sorted.end();
    while (at != sorted.begin() && Precedes(c, *(at - 1))) --at;
    sorted.insert(at, std::move(c));
  }
  if (sorted.empty()) return std::nullopt;
  return *sorted.front().release;
}

std::optional<ModVersion> FindDependencyVersion(
    const std::vector<ModVersion>& releases, std::string_view requirement,
    const std::vector<std::string>& game_versions, bool ignore_game_versions) {
  if (std::optional<ModVersion> found = BestSatisfyingVersion(
          releases, requirement, game_versions, ignore_game_versions)) {
    return found;
  }
  requirement = base::TrimSpace(requirement);
  // Only a wildcard or empty requirement may drop the game versions; one that names a version ends
  // without a result.
  if (!AcceptsAnyVersion(requirement)) return std::nullopt;
  return BestSatisfyingVersion(releases, requirement, game_versions, true);
}

}  // namespace kestrune::mods
