// Steps shared by the copies that fill a new instance folder (clone,
// existing-data import): folder checks by identity and the sanitised copy
// of the client settings.
#pragma once

#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/platform/instancedirectory/copies.hpp"

namespace kestrune::platform::instancedirectory {

// Whether `target` is a folder above `path` (its parent, the parent's
// parent, up to "/"), links followed.
base::Result<bool> AncestorIs(const std::string& path,
                              confinedfs::Identity target);

// lstat of a real folder (not a link); `not_folder` otherwise.
base::Result<struct stat> RealFolder(const std::string& path,
                                     std::string_view not_folder);

// Opens the folder and checks it is still the one `expected` describes.
base::Result<confinedfs::Dir> OpenUnchanged(const std::string& path,
                                            const struct stat& expected,
                                            std::string_view changed);

struct SettingsCopyTexts {
  std::string changed;    // not a regular file, or another file than listed
  std::string too_large;  // larger than the limit when read
  std::string grown;      // larger than the limit when opened
};

// Reads `entry` of `from` (at most the client-settings limit), sanitises
// it and writes it exclusively into `to` with the source's mode. Returns
// the bytes written.
base::Result<int64_t> CopySanitizedSettings(const base::Context& ctx,
                                            const confinedfs::Dir& from,
                                            const confinedfs::Dir& to,
                                            const confinedfs::Entry& entry,
                                            const SettingsSanitizer& sanitize,
                                            const SettingsCopyTexts& texts);

}  // namespace kestrune::platform::instancedirectory
