// What the settings services need from the outside.
#pragma once

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/settings/settings.hpp"

namespace kestrune::settings {

class Repository {
 public:
  virtual ~Repository();
  // The defaults overlaid with the stored document (ReadDocument); exactly
  // the defaults when nothing is stored. Repairs nothing.
  virtual base::Result<Settings> GetSettings(const base::Context& ctx) = 0;
  // Replaces the stored document with the whole record (ToDocument).
  virtual base::Status SaveSettings(const base::Context& ctx,
                                    const Settings& settings) = 0;
};

// The download manager's concurrency.
class DownloadLimiter {
 public:
  virtual ~DownloadLimiter();
  // Values below 1 count as 1.
  virtual void SetLimit(int limit) = 0;
};

}  // namespace kestrune::settings
