// The identity rules shared by every install path.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestrune::versions {

inline constexpr size_t kMaxIdBytes = 180;

// The ID without surrounding white space; VALIDATION_ERROR when it is
// empty, longer than 180 bytes or holds a control character.
base::Result<std::string> ValidateId(std::string_view id);

// A single plain file name, or VERSION_CATALOG_UNAVAILABLE.
base::Status ValidateCatalogFilename(std::string_view filename);

// "game-version:<id>": one install of a version at a time.
std::string OperationKey(std::string_view id);

// The operation records of an installation: a catalog download becomes an
// install once the archive is there; the titles are keys of the
// interface's language files.
inline constexpr std::string_view kDownloadOperationType =
    "game_version_download";
inline constexpr std::string_view kInstallOperationType =
    "game_version_install";
inline constexpr std::string_view kDownloadingTitleKey =
    "operation_downloading_game_version";
inline constexpr std::string_view kInstallingTitleKey =
    "operation_installing_game_version";
inline constexpr std::string_view kInstallingWindowsTitleKey =
    "operation_installing_windows_game_version";

}  // namespace kestrune::versions
