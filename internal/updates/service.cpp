/*
 * Runs a launcher update as nested steps. Install takes the mutation gate, InstallAdmitted takes
 * the one-at-a-time flag and makes a fresh session folder, and InstallInSession checks the
 * release, downloads it, has it verified and passes it to the installer. A failed step ends the
 * chain and the session folder is cleaned up on the way out; after a success it stays. Progress
 * comes from the calling thread, except during the archive's transfer, when ProgressForwarder's
 * worker calls the same callback. mu_ guards just the flag and is not held while the work runs.
 */
#include "internal/updates/service.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::updates {

namespace fs = std::filesystem;

Source::~Source() = default;
Installer::~Installer() = default;
SignatureVerifier::~SignatureVerifier() = default;

base::json::Json ToJson(const Progress& progress) {
  return base::json::Json{{"phase", progress.phase},
                          {"downloadedBytes", progress.downloaded_bytes},
                          {"totalBytes", progress.total_bytes},
                          {"progress", progress.progress}};
}

namespace {

constexpr std::string_view kChannelStable = "stable";
constexpr std::string_view kChannelPrerelease = "prerelease";

// Sends a report without byte counts: both keep their defaults, and `share` is the part done, from
// 0 to 1. An empty callback is skipped, so callers need no check of their own.
void Report(const ProgressFunc& progress, std::string_view phase,
            double share) {
  if (progress)
    progress(Progress{.phase = std::string(phase), .progress = share});
}

// Trims the text and drops one leading lower-case v: " v1.0.0 " becomes "1.0.0", and "1.0.0" stays
// as it is.
std::string WithoutV(std::string_view version) {
  version = base::TrimSpace(version);
  if (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

// A folder with mode 0700 whatever the umask; an existing folder is fine.
base::Status MakePrivateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    // Saved at once, because the stat below may overwrite errno while the message still needs the
    // error from mkdir.
    const int err = errno;
    struct stat st {};
    // EEXIST also comes back when the path is a file, so stat has to confirm a folder. An existing
    // folder keeps the mode it has; the chmod below is reached for new ones.
    if (err != EEXIST || ::stat(path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return base::Fail(
          fmt::format("mkdir {}: {}", path,
                      err == EEXIST ? "not a directory" : std::strerror(err)));
    }
    return base::Ok();
  }
  // The umask can clear bits from the mode given to mkdir, but does not affect chmod. With a umask
  // of 0277, mkdir leaves 0500 and this restores 0700.
  if (::chmod(path.c_str(), 0700) != 0) {
    return base::Fail(fmt::format("chmod {}: {}", path, std::strerror(errno)));
  }
  return base::Ok();
}

// The folder and its missing parents, each new one with mode 0700.
base::Status MakePrivateDirs(const fs::path& path) {
  fs::path at;
  for (const fs::path& part : path) {
    at /= part;
    // Iterating an absolute path yields the root first: "/data/updates" gives "/", "/data" and
    // "/data/updates", and the first needs no mkdir. A relative path has an empty root, so none of
    // its parts is skipped.
    if (at == at.root_path()) continue;
    KST_TRY(MakePrivateDir(at.string()));
  }
  return base::Ok();
}

base::Result<std::string> CreateSession(const std::string& data_root) {
  KST_TRY(MakePrivateDirs(fs::path(data_root) / kUpdatesFolder));
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string session =
      (fs::path(data_root) / kUpdatesFolder / std::to_string(now)).string();
  // Unlike the parents, the session folder must be new: EEXIST is a failure here, so two
  // installations cannot end up sharing one folder.
  if (::mkdir(session.c_str(), 0700) != 0) {
    return base::Fail(
        fmt::format("mkdir {}: {}", session, std::strerror(errno)));
  }
  if (::chmod(session.c_str(), 0700) != 0) {
    return base::Fail(
        fmt::format("chmod {}: {}", session, std::strerror(errno)));
  }
  return session;
}

// Removes the session's files and then the folder; a sub-folder that is not
// empty stays. Never fails: the next start purges what is left.
void CleanupSession(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    base::log::Warn("could not clean up the update session directory",
                    {{"dir", dir}, {"error", ec.message()}});
    return;
  }
  for (const fs::directory_entry& entry : it) {
    std::error_code removed;
    // Each entry gets its own error code, so one that cannot be removed is logged and the loop
    // goes on with the next.
    fs::remove(entry.path(), removed);
    if (removed) {
      base::log::Debug("could not remove a leftover update session file",
                       {{"dir", dir},
                        {"file", entry.path().filename().string()},
                        {"error", removed.message()}});
    }
  }
  // fs::remove clears ec when it succeeds, so the test after the semicolon judges this call alone.
  // Anything the loop left behind makes it fail, since a folder that is not empty is not removed.
  if (fs::remove(dir, ec); ec) {
    base::log::Debug("could not remove the update session directory",
                     {{"dir", dir}, {"error", ec.message()}});
  }
}

// A plain file name: not empty, no folder part, not "." or "..".
bool IsPlainFileName(std::string_view name) {
  // The name is joined to the session path, so a '/' or ".." could lead out of it: "../x" would
  // land beside the session folder. A NUL byte would cut the name short where the path is used as
  // a C string.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Hands the download's reports to `progress` on a thread of its own until
// the queue is closed and drained; Finish waits for the last one.
class ProgressForwarder {
 public:
  // The worker keeps a reference to `progress`, which must outlive this object. Members are
  // initialised in declaration order, so queue_ has to stay above worker_: the thread pops from it
  // as soon as it starts.
  explicit ProgressForwarder(const ProgressFunc& progress)
      : queue_(1), worker_([this, &progress] {
          while (std::optional<downloads::Progress> report =
                     queue_.Pop(base::Context::Background())) {
            // Without a callback the reports are still popped, so that they do not pile up in the
            // queue.
            if (!progress) continue;
            // A total of 0 or less means that the size is unknown, and the share stays 0: 3 of -1
            // bytes gives 0, while 4 of 8 gives 0.5.
            const double share =
                report->total_bytes > 0
                    ? static_cast<double>(report->downloaded_bytes) /
                          static_cast<double>(report->total_bytes)
                    : 0;
            progress(Progress{.phase = std::string(kPhaseDownloading),
                              .downloaded_bytes = report->downloaded_bytes,
                              .total_bytes = report->total_bytes,
                              .progress = share});
          }
        }) {}
  // Covers an early exit from the owner's scope: destroying a std::thread that is still joinable
  // would terminate the process.
  ~ProgressForwarder() { Finish(); }

  downloads::ProgressQueue* Queue() { return &queue_; }
  // Close comes before join, because the worker leaves its loop once the queue is closed and
  // empty; joining first would wait without end. On a second call the thread is no longer
  // joinable, so the explicit call and the destructor may both run.
  void Finish() {
    queue_.Close();
    if (worker_.joinable()) worker_.join();
  }

 private:
  downloads::ProgressQueue queue_;
  std::thread worker_;
};

}  // namespace

base::Result<std::string> NormalizeUpdateChannel(std::string_view channel) {
  // Trimming comes before the test for empty, so a text of blanks also means stable, and "
  // Prerelease " is accepted as "prerelease".
  const std::string normalized = base::ToLowerAscii(base::TrimSpace(channel));
  if (normalized.empty()) return std::string(kChannelStable);
  if (normalized == kChannelStable || normalized == kChannelPrerelease) {
    return normalized;
  }
  return base::Fail(errs::New(errs::kValidationError,
                              "Update channel must be stable or prerelease"));
}

// Must not run during an installation, whose session folder it would delete as well. remove_all
// counts a missing path as zero removals, not as an error.
base::Status PurgeStaleUpdateSessions(const std::string& data_root) {
  const fs::path updates = fs::path(data_root) / kUpdatesFolder;
  std::error_code ec;
  fs::remove_all(updates, ec);
  if (ec) {
    return base::Fail(
        fmt::format("remove {}: {}", updates.string(), ec.message()));
  }
  return base::Ok();
}

Service::Service(Ports ports) : ports_(std::move(ports)) {}

base::Result<Update> Service::Check(const base::Context& ctx,
                                    std::string_view channel) {
  // Answered before the channel is read, so even an unknown channel succeeds here. Both versions
  // are the running one, `available` keeps its default and the source is not asked.
  if (ports_.package_managed) {
    // The flag belongs to the Service, so the notice is logged once per instance, however many
    // calls or threads come through.
    std::call_once(package_managed_logged_, [] {
      base::log::Info(
          "launcher self-updates are managed by the system package manager; "
          "skipping update check");
    });
    Update update;
    update.installed_version = WithoutV(ports_.current_version);
    update.version = update.installed_version;
    update.installation_mode = std::string(kModeInstalled);
    return update;
  }
  KST_ASSIGN(const std::string normalized, NormalizeUpdateChannel(channel));
  base::log::Info("checking for launcher updates", {{"channel", normalized}});
  // The source receives the running version as configured, including a leading v, but the channel
  // in its normalised form.
  base::Result<Update> update =
      ports_.source->Check(ctx, ports_.current_version, normalized);
  if (!update) {
    base::log::Warn("launcher update check failed",
                    {{"error", update.error()}});
    return base::Fail(errs::New(errs::kUpdateUnavailable,
                                "Could not check for launcher updates",
                                update.error(), /*retryable=*/true));
  }
  if (update->available) {
    base::log::Info("launcher update available",
                    {{"version", update->version}});
  }
  return update;
}

base::Status Service::Install(const base::Context& ctx,
                              std::string_view channel,
                              const ProgressFunc& progress) {
  if (ports_.package_managed) {
    return base::Fail(errs::New(
        errs::kUpdateUnsupportedInstallation,
        "Launcher updates are managed by the system package manager"));
  }
  // A refusal by the gate returns from here unchanged and without End, which pairs with a
  // successful Begin. There is no early return after this line, so End follows success and failure
  // alike.
  KST_TRY(ports_.mutation_gate->Begin());
  base::Status installed = InstallAdmitted(ctx, channel, progress);
  ports_.mutation_gate->End();
  return installed;
}

base::Status Service::InstallAdmitted(const base::Context& ctx,
                                      std::string_view channel,
                                      const ProgressFunc& progress) {
  {
    // Test and set happen under one lock, so of two callers just one gets the flag. The lock is
    // released before the work starts, and a second caller is refused at once instead of waiting
    // for a whole download.
    std::scoped_lock lock(mu_);
    if (installing_) {
      return base::Fail(errs::New(errs::kUpdateAlreadyInProgress,
                                  "A launcher update is already running"));
    }
    installing_ = true;
  }
  // The lambda gathers the early returns, so that they all come back to the lines that clear
  // installing_. A return straight out of the method would leave the flag set and block later
  // installations.
  base::Status installed = [&]() -> base::Status {
    base::Result<std::string> session = CreateSession(ports_.data_root);
    if (!session) {
      return base::Fail(
          base::Wrap(session.error(), "create update session directory"));
    }
    base::Status done = InstallInSession(ctx, channel, *session, progress);
    // A success keeps the folder, because the installer was given a path inside it.
    if (!done) CleanupSession(*session);
    return done;
  }();
  std::scoped_lock lock(mu_);
  installing_ = false;
  return installed;
}

base::Status Service::InstallInSession(const base::Context& ctx,
                                       std::string_view channel,
                                       const std::string& session,
                                       const ProgressFunc& progress) {
  Report(progress, kPhaseChecking, 0);
  KST_ASSIGN(const Update update, Check(ctx, channel));
  if (!update.available) {
    return base::Fail(
        errs::New(errs::kUpdateUnavailable, "No launcher update is available"));
  }
  base::log::Info("installing launcher update", {{"version", update.version}});
  // Nothing has been fetched yet, so a refusal by this or the next two checks leaves just an empty
  // session folder for InstallAdmitted to remove.
  if (!IsPlainFileName(update.asset_name)) {
    return base::Fail(errs::New(
        errs::kUpdateFailed, "The release contains an unsafe update filename"));
  }
  // A SHA-256 digest has 32 bytes, which is 64 characters in hex. Just the length is tested here;
  // the digest itself goes to the downloader as the expected checksum.
  if (update.sha256.size() != 64) {
    return base::Fail(
        errs::New(errs::kUpdateFailed, "The release checksum is invalid"));
  }
  if (update.installation_mode == kModePortable) {
    return base::Fail(errs::New(
        errs::kUpdateUnsupportedInstallation,
        "Automatic replacement is unavailable for portable installations. "
        "Download the new portable package and replace the current version "
        "manually."));
  }
  const std::string archive = (fs::path(session) / update.asset_name).string();
  if (base::Status downloaded = DownloadRelease(ctx, update, archive, progress);
      !downloaded) {
    base::log::Error(
        "launcher update download failed",
        {{"version", update.version}, {"error", downloaded.error()}});
    return base::Fail(errs::New(errs::kUpdateDownloadFailed,
                                "Could not download the launcher update",
                                downloaded.error(), /*retryable=*/true));
  }

  Report(progress, kPhaseSignature, 1);
  if (base::Status verified = ports_.signature_verifier->Verify(ctx, archive);
      !verified) {
    // Both files go before the error is returned. A missing signature file is no error to
    // fs::remove, and other failures are ignored because the session cleanup tries again.
    std::error_code ec;
    fs::remove(archive, ec);
    fs::remove(archive + kSignatureSuffix, ec);
    base::log::Error(
        "launcher update signature verification failed",
        {{"version", update.version}, {"error", verified.error()}});
    // Unlike the download failure above, this one is not marked retryable.
    return base::Fail(errs::New(
        errs::kUpdateSignatureInvalid,
        "Could not verify update signature: " + verified.error().Text(),
        verified.error()));
  }

  Report(progress, kPhaseInstalling, 1);
  if (base::Status applied = ports_.installer->Apply(ctx, archive, ports_.pid);
      !applied) {
    base::log::Error("launcher update install failed",
                     {{"version", update.version}, {"error", applied.error()}});
    return base::Fail(
        errs::New(errs::kUpdateInstallerStartFailed,
                  "Could not start the installer: " + applied.error().Text(),
                  applied.error()));
  }
  Report(progress, kPhaseRestarting, 1);
  base::log::Info("launcher update applied", {{"version", update.version}});
  return base::Ok();
}

base::Status Service::DownloadRelease(const base::Context& ctx,
                                      const Update& update,
                                      const std::string& archive_path,
                                      const ProgressFunc& progress) {
  {
    // Lives in a block of its own, so the worker has ended before the signature is fetched.
    ProgressForwarder forwarder(progress);
    // Sent before the download starts, so it cannot overlap a report from the worker.
    Report(progress, kPhaseDownloading, 0);
    base::Status downloaded = ports_.downloader->Download(
        ctx,
        downloads::Request{
            .url = update.download_url,
            .destination_path = archive_path,
            .expected_checksum = base::ToLowerAscii(update.sha256),
        },
        forwarder.Queue());
    // No download report may follow the next phase.
    forwarder.Finish();
    // Checked after Finish, so the reports of a failed transfer have been delivered too.
    KST_TRY(downloaded);
  }
  // Without a signature the verifier refuses the archive as unsigned.
  if (update.signature_url.empty()) return base::Ok();
  // The signature has no digest to compare; the verifier judges it, and max_bytes bounds its size.
  // A null queue keeps its transfer out of the progress reports. A failure here returns like one
  // of the archive, so Install gives both the same error code.
  return ports_.downloader->Download(
      ctx,
      downloads::Request{
          .url = update.signature_url,
          .destination_path = archive_path + kSignatureSuffix,
          .max_bytes = kMaxSignatureBytes,
      },
      nullptr);
}

}  // namespace kestrune::updates
