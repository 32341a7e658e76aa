#include "internal/errs/errs.hpp"
