// The narrow port through which other packages read the settings: the
// stored record with disallowed values repaired. `Reader` provides it.
#pragma once

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/settings/settings.hpp"

namespace kestrune::settings {

class SettingsReader {
 public:
  virtual ~SettingsReader();
  virtual base::Result<Settings> Get(const base::Context& ctx) const = 0;
};

}  // namespace kestrune::settings
