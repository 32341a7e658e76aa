/*
 * Turns what the locator finds into a status for the settings side or an installation for a
 * launch. Status and Resolve share Locate, which picks between detecting and inspecting, while
 * Inspect asks the locator about the given path directly. Locator failures pass through
 * UserMessage, so the wording stays the same wherever they surface. Resolve goes furthest: after
 * locating, it compares game versions and then asks whether the installation is in use.
 */
#include "internal/optimum/service.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::optimum {

// A namespace-scope const has internal linkage by default. The extern declarations in the header
// are what make these objects visible to other sources.
const base::Error kErrOptimumNotFound =
    base::Sentinel("optimum installation not found");
const base::Error kErrOptimumExecutableMissing =
    base::Sentinel("optimum executable missing");
const base::Error kErrInvalidOptimumInstallation =
    base::Sentinel("invalid optimum installation");
const base::Error kErrOptimumUnsupported =
    base::Sentinel("optimum is unsupported on this platform");

Locator::~Locator() = default;

namespace {

constexpr char kInUseMessage[] =
    "This Optimum installation is already being used by another running "
    "instance";

// The fields are filled by position, and the first three are all strings, so reordering
// InstallationStatus would compile and silently mix them up.
InstallationStatus Ready(const Installation& installation) {
  return InstallationStatus{installation.path, installation.executable,
                            installation.game_version, true, ""};
}

InstallationStatus NotReady(std::string path, std::string message) {
  return InstallationStatus{std::move(path), "", "", false,
                            std::move(message)};
}

}  // namespace

std::string UserMessage(const base::Error& err) {
  if (base::Is(err, kErrOptimumUnsupported))
    return "Optimum is not supported on this platform. Switch the instance "
           "to Vanilla.";
  if (base::Is(err, kErrOptimumExecutableMissing))
    return "The selected Optimum installation does not contain the expected "
           "executable. Select the folder created by the official Optimum "
           "installer.";
  if (base::Is(err, kErrInvalidOptimumInstallation))
    return "The selected path is not a valid Optimum installation. Select "
           "the folder created by the official Optimum installer.";
  // Also the answer for errors that match none of the kinds above, such as a plain read failure,
  // not just for kErrOptimumNotFound.
  return "Optimum is configured for this instance but its installation could "
         "not be found. Configure Optimum or switch this instance to Vanilla.";
}

base::Result<Installation> Service::Locate(const std::string& configured_path) {
  std::string path(base::TrimSpace(configured_path));
  // Blank counts as not configured: "  " detects, while " /opt/x " inspects "/opt/x".
  return path.empty() ? locator_.Detect() : locator_.Inspect(path);
}

InstallationStatus Service::Status(const std::string& configured_path) {
  base::Result<Installation> found = Locate(configured_path);
  if (found) return Ready(*found);
  std::string path(base::TrimSpace(configured_path));
  bool not_found = base::Is(found.error(), kErrOptimumNotFound);
  // Not finding an installation is an ordinary outcome and stays out of the log. Other failures
  // are logged because the user's sentence drops their details.
  if (!not_found) {
    base::log::Debug("could not inspect Optimum installation",
                     {{"error", found.error()}});
  }
  // With no path configured, the advice is to install or browse. With a path set, a missing
  // installation gets the UserMessage sentence about the configured one.
  if (path.empty() && not_found) {
    return NotReady(path,
                    "Optimum was not detected. Install it separately, then "
                    "use Detect or Browse.");
  }
  return NotReady(path, UserMessage(found.error()));
}

Service::Inspection Service::Inspect(const std::string& path) {
  std::string trimmed(base::TrimSpace(path));
  // An empty path goes to the locator as it is; unlike Status, this never falls back to detection.
  base::Result<Installation> found = locator_.Inspect(trimmed);
  if (found) return {Ready(*found), {}};
  std::string message = UserMessage(found.error());
  return {NotReady(trimmed, message),
          errs::New(errs::kValidationError, message, found.error())};
}

base::Result<Installation> Service::Resolve(const std::string& configured_path,
                                            const std::string& game_folder) {
  base::Result<Installation> found = Locate(configured_path);
  if (!found) {
    return base::Fail(errs::New(errs::kValidationError,
                                UserMessage(found.error()), found.error()));
  }
  std::string instance_version = locator_.GameVersion(game_folder);
  // The version check applies when both sides are known, and compares the exact text: "1.2.0"
  // against "1.2.1" is refused, "1.2.0" against an empty version passes.
  if (!instance_version.empty() && !found->game_version.empty() &&
      instance_version != found->game_version) {
    return base::Fail(errs::New(
        errs::kValidationError,
        fmt::format("This Optimum installation targets Vintage Story {}, but "
                    "this instance uses Vintage Story {}. Install or "
                    "configure a compatible Optimum version, or switch the "
                    "instance to Vanilla.",
                    found->game_version, instance_version)));
  }
  base::Result<bool> in_use = locator_.InUse(*found);
  // Two levels of answer: a false Result means the probe itself failed, and the bool inside says
  // whether the installation is held. Testing the Result alone would mistake a successful probe
  // for "in use".
  if (!in_use) {
    return base::Fail(errs::New(errs::kFilePermissionDenied,
                                "Could not check whether Optimum is already "
                                "running",
                                in_use.error()));
  }
  if (*in_use) return base::Fail(errs::New(errs::kValidationError, kInUseMessage));
  return found;
}

}  // namespace kestrune::optimum
