// Checks for a newer release of the launcher and installs it: the release
// is checked again, its archive downloaded through the self-update
// download manager with its SHA-256 digest, its detached signature fetched
// beside it and verified, and the archive handed to the installer helper,
// which swaps the files after the launcher has exited. Each installation
// works in a session folder "<data>/updates/<start in ns>", which a failure
// cleans up and a success leaves for the helper (the next start purges it).
//
// Check may run on any thread at any time; Install runs one at a time and
// holds the mutation gate for its whole run. The ports must outlive the
// service.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/downloads/downloads.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/updates/updates.hpp"

namespace kestrune::updates {

inline constexpr char kUpdatesFolder[] = "updates";
// The largest detached signature fetched beside an archive.
inline constexpr int64_t kMaxSignatureBytes = 4096;
inline constexpr char kSignatureSuffix[] = ".minisig";

class Service {
 public:
  struct Ports {
    Source* source = nullptr;
    // The self-update's own download manager (one download at a time).
    downloads::Downloader* downloader = nullptr;
    Installer* installer = nullptr;
    SignatureVerifier* signature_verifier = nullptr;
    mutations::MutationGate* mutation_gate = nullptr;
    std::string data_root = {};
    std::string current_version = {};
    // A build whose updates the system's package manager makes: checks
    // report nothing new and installations are refused.
    bool package_managed = false;
    // This process's id, handed to the installer helper.
    int64_t pid = 0;
  };

  explicit Service(Ports ports);

  const std::string& CurrentVersion() const { return ports_.current_version; }

  // The best release of the channel ("stable", "prerelease"; empty means
  // "stable") against the running version. VALIDATION_ERROR for another
  // channel; UPDATE_UNAVAILABLE (retryable) when the release source fails.
  base::Result<Update> Check(const base::Context& ctx,
                             std::string_view channel);

  // Downloads, verifies and hands over the channel's release. Reports each
  // phase to `progress` (may be empty) from this thread, and the download's
  // reports from a forwarding worker, never both at once and no download
  // report after the "signature" phase. Fails with the UPDATE_* codes, the
  // gate's refusal, or a plain error when the session folder cannot be
  // made. On success the helper has started and the launcher should quit.
  base::Status Install(const base::Context& ctx, std::string_view channel,
                       const ProgressFunc& progress);

 private:
  base::Status InstallAdmitted(const base::Context& ctx,
                               std::string_view channel,
                               const ProgressFunc& progress);
  base::Status InstallInSession(const base::Context& ctx,
                                std::string_view channel,
                                const std::string& session,
                                const ProgressFunc& progress);
  // The archive with its digest, and its signature when the release has
  // one; the reports of the archive's transfer go to `progress`.
  base::Status DownloadRelease(const base::Context& ctx, const Update& update,
                               const std::string& archive_path,
                               const ProgressFunc& progress);

  Ports ports_;
  std::mutex mu_;
  bool installing_ = false;  // guarded by mu_
  std::once_flag package_managed_logged_;
};

// "stable" (also for an empty text) or "prerelease", trimmed and lowered;
// VALIDATION_ERROR otherwise.
base::Result<std::string> NormalizeUpdateChannel(std::string_view channel);

// Deletes "<data>/updates" with everything in it; a missing folder is fine.
base::Status PurgeStaleUpdateSessions(const std::string& data_root);

}  // namespace kestrune::updates
