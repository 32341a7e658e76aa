// The application error: a stable code the interface may branch on and a
// sentence for the user, carried as the payload of a base::Error.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/log.hpp"

namespace kestrune::errs {

struct AppError {
  std::string code;
  std::string message;
  bool retryable = false;
  base::Error cause;

  // "CODE: message", also for an empty message.
  std::string Text() const { return code + ": " + message; }
  base::Error Unwrap() const { return cause; }
};

// base::Error(AppError{code, message}), the form services return.
inline base::Error New(std::string_view code, std::string message,
                       base::Error cause = {}, bool retryable = false) {
  return base::Error(AppError{std::string(code), std::move(message), retryable,
                              std::move(cause)});
}

// The first AppError in err's chain, or null.
inline const AppError* Find(const base::Error& err) {
  return base::As<AppError>(err);
}

// The code of the first AppError in the chain, empty when there is none.
inline std::string CodeOf(const base::Error& err) {
  const AppError* app = Find(err);
  return app ? app->code : std::string();
}

// Whether a write in the failure ran out of space: the file system's text
// for ENOSPC, which every writer below (system calls, the ZIP and archive
// libraries, std::filesystem) passes on in its message.
bool IsDiskFull(const base::Error& err);
// INSUFFICIENT_DISK_SPACE with the failure's text (and the failure as its
// cause) when a write ran out of space; the failure unchanged otherwise.
base::Error DiskFullOr(base::Error err);

// Writes one warning record with `message` and base::log::FailureAttrs(err)
// (the error, then what a payload in its chain says of itself) to the
// process-wide logger. Cannot fail.
void LogFailure(std::string message, const base::Error& err);

// The error-code vocabulary.
inline constexpr std::string_view kValidationError = "VALIDATION_ERROR";
inline constexpr std::string_view kFilePermissionDenied =
    "FILE_PERMISSION_DENIED";
inline constexpr std::string_view kInsufficientDiskSpace =
    "INSUFFICIENT_DISK_SPACE";
inline constexpr std::string_view kDataFolderBusy = "DATA_FOLDER_BUSY";
inline constexpr std::string_view kInvalidUrl = "INVALID_URL";
inline constexpr std::string_view kOperationNotFound = "OPERATION_NOT_FOUND";
inline constexpr std::string_view kOperationInterrupted =
    "OPERATION_INTERRUPTED";
inline constexpr std::string_view kInstanceNotFound = "INSTANCE_NOT_FOUND";
inline constexpr std::string_view kInstanceAlreadyRunning =
    "INSTANCE_ALREADY_RUNNING";
inline constexpr std::string_view kInstanceDirectoryConflict =
    "INSTANCE_DIRECTORY_CONFLICT";
inline constexpr std::string_view kSnapshotInProgress = "SNAPSHOT_IN_PROGRESS";
inline constexpr std::string_view kGameVersionNotFound =
    "GAME_VERSION_NOT_FOUND";
inline constexpr std::string_view kGameVersionNotInstalled =
    "GAME_VERSION_NOT_INSTALLED";
inline constexpr std::string_view kGameVersionAlreadyInstalled =
    "GAME_VERSION_ALREADY_INSTALLED";
inline constexpr std::string_view kGameVersionInstallFailed =
    "GAME_VERSION_INSTALL_FAILED";
inline constexpr std::string_view kVersionCatalogUnavailable =
    "VERSION_CATALOG_UNAVAILABLE";
inline constexpr std::string_view kArchiveInvalid = "ARCHIVE_INVALID";
inline constexpr std::string_view kChecksumMismatch = "CHECKSUM_MISMATCH";
inline constexpr std::string_view kDownloadFailed = "DOWNLOAD_FAILED";
inline constexpr std::string_view kProcessStartFailed = "PROCESS_START_FAILED";
inline constexpr std::string_view kProcessStopFailed = "PROCESS_STOP_FAILED";
inline constexpr std::string_view kClientSettingsError =
    "CLIENT_SETTINGS_ERROR";
inline constexpr std::string_view kAccountNotFound = "ACCOUNT_NOT_FOUND";
inline constexpr std::string_view kAuthFlowExpired = "AUTH_FLOW_EXPIRED";
inline constexpr std::string_view kAuthInvalidResponse =
    "AUTH_INVALID_RESPONSE";
inline constexpr std::string_view kAuthNetworkError = "AUTH_NETWORK_ERROR";
inline constexpr std::string_view kAuthServerError = "AUTH_SERVER_ERROR";
inline constexpr std::string_view kSessionExpired = "SESSION_EXPIRED";
inline constexpr std::string_view kSecretStorageError = "SECRET_STORAGE_ERROR";
inline constexpr std::string_view kModNotFound = "MOD_NOT_FOUND";
inline constexpr std::string_view kModVersionNotFound = "MOD_VERSION_NOT_FOUND";
inline constexpr std::string_view kModIncompatible = "MOD_INCOMPATIBLE";
inline constexpr std::string_view kModInstallFailed = "MOD_INSTALL_FAILED";
inline constexpr std::string_view kModDownloadAlreadyActive =
    "MOD_DOWNLOAD_ALREADY_ACTIVE";
inline constexpr std::string_view kModCatalogUnavailable =
    "MOD_CATALOG_UNAVAILABLE";
inline constexpr std::string_view kInvalidModFile = "INVALID_MOD_FILE";
inline constexpr std::string_view kSnapshotNotFound = "SNAPSHOT_NOT_FOUND";
inline constexpr std::string_view kSnapshotInvalid = "SNAPSHOT_INVALID";
inline constexpr std::string_view kPackageInvalid = "PACKAGE_INVALID";
inline constexpr std::string_view kPackageSecurityViolation =
    "PACKAGE_SECURITY_VIOLATION";
inline constexpr std::string_view kPackageUnsupportedVersion =
    "PACKAGE_UNSUPPORTED_VERSION";
inline constexpr std::string_view kNewsUnavailable = "NEWS_UNAVAILABLE";
inline constexpr std::string_view kServerCatalogUnavailable =
    "SERVER_CATALOG_UNAVAILABLE";
inline constexpr std::string_view kServerNotFound = "SERVER_NOT_FOUND";
inline constexpr std::string_view kUpdateAlreadyInProgress =
    "UPDATE_ALREADY_IN_PROGRESS";
inline constexpr std::string_view kUpdateDownloadFailed =
    "UPDATE_DOWNLOAD_FAILED";
inline constexpr std::string_view kUpdateFailed = "UPDATE_FAILED";
inline constexpr std::string_view kUpdateInstallerStartFailed =
    "UPDATE_INSTALLER_START_FAILED";
inline constexpr std::string_view kUpdateSignatureInvalid =
    "UPDATE_SIGNATURE_INVALID";
inline constexpr std::string_view kUpdateUnavailable = "UPDATE_UNAVAILABLE";
inline constexpr std::string_view kUpdateUnsupportedInstallation =
    "UPDATE_UNSUPPORTED_INSTALLATION";

}  // namespace kestrune::errs
