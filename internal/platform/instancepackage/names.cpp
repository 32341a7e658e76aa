/*
 * Decides which archive entry names are acceptable and where each lands. A raw name is first
 * brought into one form by CleanArchiveName; ValidateEntryName then sorts it by exact name or
 * prefix and applies the rule of that kind. The checks work on the text alone and do not look at
 * the disk, so links in the destination are left to the code that writes.
 */
#include "internal/platform/instancepackage/names.hpp"

#include <algorithm>
#include <vector>

#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::platform::instancepackage {

namespace {

base::Error Violation(std::string message) {
  return errs::New(errs::kPackageSecurityViolation, std::move(message));
}

// Empty segments are kept so that Unsafe can see them: "a//b" gives "a", "", "b", and an empty
// path gives one empty segment. The views point into `path`, which must outlive them.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

bool Unsafe(std::string_view segment) {
  return segment.empty() || segment == "." || segment == "..";
}

}  // namespace

base::Result<std::string> CleanArchiveName(std::string_view name) {
  if (name.empty()) {
    return base::Fail(Violation("Package contains an empty file name"));
  }
  std::string cleaned(name);
  // Comes before the other steps, so that "..\\x" meets the same checks as "../x".
  std::ranges::replace(cleaned, '\\', '/');
  // One "./" is dropped, no more: "././a" becomes "./a", and its "." segment is refused below.
  if (cleaned.starts_with("./")) cleaned.erase(0, 2);
  if (cleaned.ends_with('/')) cleaned.pop_back();
  if (cleaned.starts_with('/') || cleaned.starts_with("../") ||
      cleaned == "..") {
    return base::Fail(Violation("Package contains an absolute or parent path"));
  }
  if (cleaned.find('\0') != std::string::npos) {
    return base::Fail(Violation("Package contains a malformed path"));
  }
  for (std::string_view segment : Segments(cleaned)) {
    if (Unsafe(segment)) {
      return base::Fail(Violation("Package contains an unsafe path segment"));
    }
  }
  return cleaned;
}

base::Status ValidateConfigRelative(std::string_view rel) {
  if (rel.empty()) {
    return base::Fail(Violation("Package contains an empty config path"));
  }
  std::vector<std::string_view> segments = Segments(rel);
  // The file name counts as a segment, so 24 allows 23 folders above the file.
  if (segments.size() > kMaxConfigSegments) {
    return base::Fail(Violation("Package config path is too deep"));
  }
  if (std::ranges::any_of(segments, Unsafe)) {
    return base::Fail(Violation("Package contains an unsafe config path"));
  }
  if (base::ToLowerAscii(segments.back()).starts_with(".kestrune")) {
    return base::Fail(Violation("Package contains a launcher metadata file"));
  }
  return base::Ok();
}

base::Result<EntryTarget> ValidateEntryName(std::string_view name) {
  KST_ASSIGN(std::string cleaned, CleanArchiveName(name));
  if (cleaned == kIconName) {
    return EntryTarget{EntryKind::kIcon, cleaned, kIconLimit};
  }
  if (cleaned.starts_with(kConfigPrefix)) {
    std::string rel = cleaned.substr(kConfigPrefix.size());
    KST_TRY(ValidateConfigRelative(rel));
    return EntryTarget{EntryKind::kConfig, std::move(rel), kConfigLimit};
  }
  if (cleaned.starts_with(kModPrefix)) {
    std::string rel = cleaned.substr(kModPrefix.size());
    // Mods land directly in one folder, so "mods/sub/a.zip" is refused here before its file type
    // is looked at.
    if (rel.find('/') != std::string::npos) {
      return base::Fail(
          Violation("Package contains a mod file in a subdirectory"));
    }
    if (!IsModFile(rel)) {
      return base::Fail(
          Violation("Package contains an unsupported mod file type"));
    }
    return EntryTarget{EntryKind::kMod, std::move(rel), kModLimit};
  }
  return base::Fail(Violation("Package contains an unexpected file"));
}

}  // namespace kestrune::platform::instancepackage
