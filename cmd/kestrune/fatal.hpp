// The one way start-up ends in failure: logged, written to standard error,
// shown in a message box when there is a display, exit code 1.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace kestrune::shell {

// The text shown: "<context>: <error>", or the context alone when the error
// is empty.
std::string FatalText(std::string_view context, const base::Error& err);

// Never returns and runs no shut-down hook. `display` tells whether GTK has
// a display to show the message box on; a text holding a NUL shows none
// (it would be cut short) and stands on standard error only.
[[noreturn]] void FatalStartup(std::string_view context, const base::Error& err,
                               bool display);

}  // namespace kestrune::shell
