/*
 * Turns an error from an installation or a dependency download into one sentence for the user.
 * Both functions test from the most specific cause to a general fallback, and the first test that
 * holds decides. Some causes are recognised only by phrases in the error text, so rewording those
 * errors elsewhere changes the sentence shown here.
 */
#include "internal/mods/messages.hpp"

#include <string_view>

#include "base/context.hpp"
#include "base/fserror.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::mods {

namespace {

// The search is case-sensitive and finds the phrase anywhere in the text, so context added around
// it does no harm.
bool Mentions(const base::Error& err, std::string_view phrase) {
  return err.Text().find(phrase) != std::string::npos;
}

// The file layer keeps the system's errno text in its failures.
bool IsPermissionFailure(const base::Error& err) {
  return errs::CodeOf(err) == errs::kFilePermissionDenied ||
         Mentions(err, "Permission denied") ||
         Mentions(err, "Operation not permitted");
}

}  // namespace

std::string FriendlyInstallError(const base::Error& err) {
  if (IsPermissionFailure(err)) {
    return "Kestrune does not have permission to write to this instance";
  }
  if (base::IsCancellation(err)) return "Mod installation was cancelled";
  if (base::Is(err, base::kErrNotExist)) {
    return "The downloaded mod file is missing. Download it again and retry.";
  }
  if (Mentions(err, "mod source must be a file")) {
    return "The downloaded mod is not a file";
  }
  if (Mentions(err, "unsupported mod file extension")) {
    return "The downloaded file is not a supported mod archive";
  }
  if (Mentions(err, "mod file already exists")) {
    return "A different mod file with this name already exists in the "
           "instance";
  }
  return "Could not install the mod in this instance";
}

std::string DependencyFailureMessage(const base::Error& err) {
  if (base::IsCancellation(err)) return "Download cancelled";
  // An application error with an empty message falls through to the general sentence, so the user
  // never gets a blank one.
  if (const errs::AppError* app = errs::Find(err);
      app != nullptr && !app->message.empty()) {
    return app->message;
  }
  return "Could not resolve or install mod dependencies";
}

}  // namespace kestrune::mods
