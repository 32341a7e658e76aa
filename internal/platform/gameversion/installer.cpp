/*
 * Chooses between two install paths by the download's file name, and both empty the target before
 * they fill it. The archive path hands over to the archives port. The other path wraps the process
 * run in a registry snapshot and restore, then looks for the game executable and measures the
 * folder. Snapshot, run and restore must stay in that order, and the restore comes before the
 * run's outcome is examined.
 */
#include "internal/platform/gameversion/installer.hpp"

#include <filesystem>

#include "base/text.hpp"
#include "internal/platform/filesystem/files.hpp"

namespace kestrune::platform::gameversion {

namespace fs = std::filesystem;

namespace {

bool IsArchive(const std::string& path) {
  const std::string lower = base::ToLower(fs::path(path).filename().string());
  return lower.ends_with(".tar.gz") || lower.ends_with(".tgz") ||
         lower.ends_with(".zip");
}

// The text from the last "." of the file name on.
std::string Extension(const std::string& path) {
  // "1.0.TAR.GZ" gives ".GZ", and a name without a dot gives an empty text.
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

// Creates only the parent, so the target itself is absent until the archive installer or the setup
// program makes it.
base::Status ClearTarget(const std::string& target) {
  KST_TRY(filesystem::RemoveTree(target));
  return filesystem::MakeDirs(fs::path(target).parent_path().string(), 0755);
}

}  // namespace

std::vector<std::string> InstallerArguments(const std::string& installer,
                                            const std::string& target) {
  return {installer,       "/SP-",      "/VERYSILENT",
          "/SUPPRESSMSGBOXES", "/NORESTART", "/CURRENTUSER",
          "/NOICONS",      "/MERGETASKS=!desktopicon", "/DIR=" + target};
}

Installer::Installer(Ports ports) : ports_(ports) {}

base::Result<versions::InstalledFiles> Installer::Install(
    const base::Context& ctx, const std::string& download_path,
    const std::string& target, const versions::ProgressFunc& progress) {
  if (IsArchive(download_path)) {
    KST_TRY(ClearTarget(target));
    return ports_.archives->Install(ctx, download_path, target, "", "",
                                    progress);
  }
  return RunOfficialInstaller(ctx, download_path, target);
}

base::Result<versions::InstalledFiles> Installer::RunOfficialInstaller(
    const base::Context& ctx, const std::string& download_path,
    const std::string& target) {
  // Checked before ClearTarget, so a refused download leaves an existing version in place.
  if (!base::EqualFoldAscii(Extension(download_path), ".exe")) {
    return base::Fail(
        "the official Windows distribution must be an EXE installer");
  }
  KST_TRY(ClearTarget(target));
  const InstallerState state = SnapshotInnoState(*ports_.registry, target);
  const ProcessRun run =
      ports_.process->Run(ctx, InstallerArguments(download_path, target));
  // Restored even when the run failed or was cancelled, because the installer may have changed the
  // registry before it stopped.
  const base::Status restored = Restore(*ports_.registry, state);
  if (run.error) {
    (void)filesystem::RemoveTree(target);
    // A cancelled run returns the context's own error, so callers can still recognise it as a
    // cancellation.
    if (ctx.Done()) return base::Fail(ctx.Err());
    base::Error err = run.error;
    if (!restored) {
      err = base::WrapText(err, err.Text() + " (registry state restore failed: " +
                                    restored.error().Text() + ")");
    }
    return base::Fail(base::WrapText(
        err, "Windows game installer failed: " + err.Text() + " (" +
                 std::string(base::TrimSpace(run.output)) + ")"));
  }
  if (!restored) {
    (void)filesystem::RemoveTree(target);
    return base::Fail(
        base::Wrap(restored.error(), "restore installer registry state"));
  }
  // A clean exit is not enough: a run that leaves no executable behind counts as failed.
  base::Result<std::string> executable =
      ports_.archives->FindExecutable(target, "");
  if (!executable) {
    (void)filesystem::RemoveTree(target);
    return base::Fail(executable.error());
  }
  KST_ASSIGN(const int64_t size, filesystem::DirectorySize(ctx, target));
  return versions::InstalledFiles{*executable, size};
}

}  // namespace kestrune::platform::gameversion
