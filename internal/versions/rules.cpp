/*
 * Checks version IDs and catalog file names, and builds the key that identifies a version's
 * operation. ValidateId trims first and applies its limits to what is left, so a tab at the edge
 * is dropped while one inside is refused.
 */
#include "internal/versions/rules.hpp"

#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::versions {

namespace {

// U+0000 to U+001F, U+007F, and U+0080 to U+009F (encoded as C2 80..9F).
bool HasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would otherwise be negative and pass for a control
    // character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // C2 A0, the no-break space, is allowed: its second byte lies above 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

base::Error InvalidId(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

}  // namespace

base::Result<std::string> ValidateId(std::string_view id) {
  const std::string_view trimmed = base::TrimSpace(id);
  if (trimmed.empty()) return base::Fail(InvalidId("Enter a version ID"));
  // Counts bytes, not characters: 90 two-byte letters just fit.
  if (trimmed.size() > kMaxIdBytes) {
    return base::Fail(InvalidId("Version ID cannot exceed 180 bytes"));
  }
  if (HasControlCharacter(trimmed)) {
    return base::Fail(
        InvalidId("Version ID cannot contain control characters"));
  }
  return std::string(trimmed);
}

base::Status ValidateCatalogFilename(std::string_view filename) {
  // Both separators are refused on every platform; "..a" passes, as only the exact names "." and
  // ".." are special.
  const bool plain = !filename.empty() && filename != "." &&
                     filename != ".." &&
                     filename.find_first_of("/\\") == std::string_view::npos;
  if (plain) return base::Ok();
  return base::Fail(
      errs::New(errs::kVersionCatalogUnavailable,
                "The game version catalog contains an invalid package "
                "filename"));
}

std::string OperationKey(std::string_view id) {
  return "game-version:" + std::string(id);
}

}  // namespace kestrune::versions
