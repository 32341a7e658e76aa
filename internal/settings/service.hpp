// Reading the settings for everyone who needs one, and writing them for the
// settings page.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/settings/reader.hpp"
#include "internal/settings/repository.hpp"
#include "internal/settings/settings.hpp"

namespace kestrune::settings {

// Turns any language text into a supported language code (the language
// package's NormalizeLanguage).
using LanguageNormalizer = std::function<std::string(std::string_view)>;

// Blanks trimmed and lower-cased: "" and "stable" give "stable",
// "prerelease" gives itself; anything else is a VALIDATION_ERROR "Update
// channel must be stable or prerelease".
base::Result<std::string> NormalizeUpdateChannel(std::string_view channel);

// The five sort orders pass unchanged (bytes compared exactly, nothing
// trimmed); anything else gives "lastPlayed".
std::string NormalizeLibrarySort(std::string_view sort);

class Reader final : public SettingsReader {
 public:
  Reader(Repository& repository, LanguageNormalizer normalize_language);

  // The stored settings with disallowed values repaired: language, update
  // channel, library sort and snapshot retention. When the language, the
  // channel or the sort had to change, the repaired record is stored.
  // DownloadsParallel, UIScale, OptimumPath and SkippedUpdateVersion are
  // handed out as stored.
  base::Result<Settings> Get(const base::Context& ctx) const override;

  std::string NormalizeLanguage(std::string_view language) const;

 private:
  Repository& repository_;
  LanguageNormalizer normalize_language_;
};

class Service {
 public:
  // `limiter` may be null.
  Service(Repository& repository, const Reader& reader,
          DownloadLimiter* limiter);

  // Validates and normalises a whole record, stores it in place of the
  // stored one and hands DownloadsParallel to the download limiter. The
  // first failing rule is reported as a VALIDATION_ERROR; then nothing is
  // stored and the limit stays. Returns the record as stored.
  base::Result<Settings> Update(const base::Context& ctx, Settings settings);

  // Stores a new library sort (normalised) and returns the whole record.
  base::Result<Settings> SetLibrarySort(const base::Context& ctx,
                                        std::string_view sort);

 private:
  Repository& repository_;
  const Reader& reader_;
  DownloadLimiter* limiter_;
  // Held for the whole of Update and SetLibrarySort, so that a read, its
  // save and the limit handed on are never interleaved with another change.
  std::mutex mu_;
};

}  // namespace kestrune::settings
