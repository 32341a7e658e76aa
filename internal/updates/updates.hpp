// The launcher's self-update: the record of a release check, the progress
// of an installation, and the ports the service works through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace kestrune::updates {

inline constexpr std::string_view kModeInstalled = "installed";
inline constexpr std::string_view kModePortable = "portable";

// What a check found.
struct Update {
  std::string installed_version = {};  // canonical, without a leading "v"
  std::string version = {};            // the selected release's, alike
  bool available = false;
  // Back to a lower version, or from a prerelease build to a stable one.
  bool downgrade = false;
  bool prerelease = false;
  std::string release_notes = {};  // Markdown, trimmed
  std::string release_page_url = {};
  // Set only when available.
  std::string asset_name = {};
  int64_t asset_size = 0;
  std::string download_url = {};
  std::string sha256 = {};  // 64 lower-case hexadecimal characters
  // The detached signature of the asset ("<asset>.minisig"); empty when the
  // release has none.
  std::string signature_url = {};
  std::string installation_mode = {};  // "installed" or "portable"
};

// Phases of an installation, in order.
inline constexpr std::string_view kPhaseChecking = "checking";
inline constexpr std::string_view kPhaseDownloading = "downloading";
inline constexpr std::string_view kPhaseSignature = "signature";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseRestarting = "restarting";

struct Progress {
  std::string phase = {};
  int64_t downloaded_bytes = 0;  // downloading only
  int64_t total_bytes = 0;       // downloading only
  double progress = 0;           // 0 to 1
};

// The "updates:progress" payload: "phase", "downloadedBytes",
// "totalBytes", "progress".
base::json::Json ToJson(const Progress& progress);

using ProgressFunc = std::function<void(const Progress&)>;

// The release list of the launcher's repository.
class Source {
 public:
  virtual ~Source();
  virtual base::Result<Update> Check(const base::Context& ctx,
                                     std::string_view current_version,
                                     std::string_view channel) = 0;
};

// Hands a verified release archive over to a helper that replaces the
// launcher once this process has exited.
class Installer {
 public:
  virtual ~Installer();
  virtual base::Status Apply(const base::Context& ctx,
                             const std::string& archive_path, int64_t pid) = 0;
};

// Checks the detached signature "<path>.minisig" of a downloaded archive.
class SignatureVerifier {
 public:
  virtual ~SignatureVerifier();
  virtual base::Status Verify(const base::Context& ctx,
                              const std::string& path) = 0;
};

}  // namespace kestrune::updates
