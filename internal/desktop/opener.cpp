#include "internal/desktop/opener.hpp"

namespace kestrune::desktop {

Opener::~Opener() = default;

}  // namespace kestrune::desktop
