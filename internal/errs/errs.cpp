#include "internal/errs/errs.hpp"

namespace kestrune::errs {

void LogFailure(std::string message, const base::Error& err) {
  base::log::Warn(std::move(message), base::log::FailureAttrs(err));
}

}  // namespace kestrune::errs
