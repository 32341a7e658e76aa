#include "internal/errs/errs.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace kestrune::errs {

namespace {

// The text of the failure in the chain that ran out of space; an
// application error's text leaves its cause out, so that is read too.
std::optional<std::string> DiskFullText(const base::Error& err) {
  for (base::Error at = err; at;) {
    std::string text = at.Text();
    if (text.find(std::strerror(ENOSPC)) != std::string::npos) return text;
    const AppError* app = Find(at);
    if (app == nullptr) break;
    at = app->cause;
  }
  return std::nullopt;
}

}  // namespace

bool IsDiskFull(const base::Error& err) {
  return CodeOf(err) == kInsufficientDiskSpace || DiskFullText(err).has_value();
}

base::Error DiskFullOr(base::Error err) {
  if (CodeOf(err) == kInsufficientDiskSpace) return err;
  std::optional<std::string> text = DiskFullText(err);
  if (!text) return err;
  return New(kInsufficientDiskSpace, std::move(*text), std::move(err));
}

void LogFailure(std::string message, const base::Error& err) {
  base::log::Warn(std::move(message), base::log::FailureAttrs(err));
}

}  // namespace kestrune::errs
