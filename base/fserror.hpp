// File-system failures that callers test for by identity (base::Is), the
// way Go code tests for fs.ErrNotExist.
#pragma once

#include "base/error.hpp"

namespace base {

// A path that does not exist, or is not of the kind the caller needs.
inline const Error kErrNotExist = Sentinel("file does not exist");

}  // namespace base
