/*
 * Reads and writes the settings under two different policies. Reader::Get repairs what it finds,
 * because a stored record must stay readable, and saves the repair only when the language, channel
 * or sort changed. Service::Update refuses out-of-range numbers and unknown channels, normalises
 * the rest, and only then saves and passes on the download limit. SetLibrarySort builds on the
 * reader's repaired record and changes one field. Both sides share the same normalising functions,
 * so a record written by Update needs no repair when read, provided normalising a language code
 * twice gives the same code.
 */
#include "internal/settings/service.hpp"

#include <array>

#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/envvars/envvars.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::settings {

SettingsReader::~SettingsReader() = default;

namespace {

constexpr int64_t kMinDownloads = 1;
constexpr int64_t kMaxDownloads = 10;
constexpr int64_t kMinRetention = 1;
constexpr int64_t kMaxRetention = 100;
// Replaces a stored retention outside 1 to 100 on reading; Update rejects such a value instead.
constexpr int64_t kDefaultRetention = 10;
constexpr double kMinUIScale = 0.75;
constexpr double kMaxUIScale = 1.5;
// Counted in bytes after trimming, not in characters: 22 three-byte characters make 66 and are too
// long.
constexpr size_t kMaxSkippedVersionBytes = 64;

constexpr std::array<std::string_view, 5> kSorts = {
    kSortName, kSortPlaytime, kSortCreatedAt, kSortGameVersion,
    kSortLastPlayed};

base::Error Invalid(std::string message) {
  return errs::New(errs::kValidationError, std::move(message));
}

bool RetentionAllowed(int64_t retention) {
  return retention >= kMinRetention && retention <= kMaxRetention;
}

// Written so that NaN falls outside the range too.
bool UIScaleAllowed(double scale) {
  return scale >= kMinUIScale && scale <= kMaxUIScale;
}

// The first rule the record breaks, before anything is normalised.
base::Status CheckRanges(const Settings& s) {
  // The order decides which message the user sees when several values are wrong: downloads, then
  // retention, then scale.
  if (s.downloads_parallel < kMinDownloads ||
      s.downloads_parallel > kMaxDownloads) {
    return base::Fail(Invalid("Parallel downloads must be between 1 and 10"));
  }
  if (!RetentionAllowed(s.automatic_snapshot_retention)) {
    return base::Fail(
        Invalid("Automatic snapshots to keep must be between 1 and 100"));
  }
  if (!UIScaleAllowed(s.ui_scale)) {
    return base::Fail(Invalid("UI scale must be between 0.75 and 1.5"));
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> NormalizeUpdateChannel(std::string_view channel) {
  // " PreRelease " becomes "prerelease" before the comparison, and blank text counts as stable.
  std::string lowered = base::ToLowerAscii(base::TrimSpace(channel));
  if (lowered.empty() || lowered == kUpdateChannelStable) {
    return std::string(kUpdateChannelStable);
  }
  if (lowered == kUpdateChannelPrerelease) return lowered;
  return base::Fail(Invalid("Update channel must be stable or prerelease"));
}

std::string NormalizeLibrarySort(std::string_view sort) {
  for (std::string_view allowed : kSorts) {
    if (sort == allowed) return std::string(allowed);
  }
  return std::string(kSortLastPlayed);
}

Reader::Reader(Repository& repository, LanguageNormalizer normalize_language)
    : repository_(repository),
      normalize_language_(std::move(normalize_language)) {}

std::string Reader::NormalizeLanguage(std::string_view language) const {
  return normalize_language_(language);
}

base::Result<Settings> Reader::Get(const base::Context& ctx) const {
  KST_ASSIGN(const Settings stored, repository_.GetSettings(ctx));
  Settings repaired = stored;
  repaired.language = NormalizeLanguage(stored.language);
  // An unknown channel is an error to Update, but here it falls back to stable so that the read
  // can go on.
  repaired.update_channel = NormalizeUpdateChannel(stored.update_channel)
                                .value_or(std::string(kUpdateChannelStable));
  repaired.library_sort = NormalizeLibrarySort(stored.library_sort);
  // A repaired retention alone does not cause a save. It reaches the store only when one of the
  // three fields compared below changed too, because then the whole record is written.
  if (!RetentionAllowed(repaired.automatic_snapshot_retention)) {
    repaired.automatic_snapshot_retention = kDefaultRetention;
  }
  if (repaired.language != stored.language ||
      repaired.update_channel != stored.update_channel ||
      repaired.library_sort != stored.library_sort) {
    // A failed save fails the read, and the repaired record is not handed out.
    KST_TRY(repository_.SaveSettings(ctx, repaired));
  }
  return repaired;
}

Service::Service(Repository& repository, const Reader& reader,
                 DownloadLimiter* limiter)
    : repository_(repository), reader_(reader), limiter_(limiter) {}

base::Result<Settings> Service::Update(const base::Context& ctx,
                                       Settings settings) {
  std::scoped_lock lock(mu_);
  // Ranges come first, so a bad number is reported ahead of a bad channel or variable name.
  KST_TRY(CheckRanges(settings));
  settings.language = reader_.NormalizeLanguage(settings.language);
  KST_ASSIGN(settings.update_channel,
             NormalizeUpdateChannel(settings.update_channel));
  settings.library_sort = NormalizeLibrarySort(settings.library_sort);
  settings.skipped_update_version =
      std::string(base::TrimSpace(settings.skipped_update_version));
  settings.optimum_path = std::string(base::TrimSpace(settings.optimum_path));
  KST_ASSIGN(settings.global_environment_variables,
             envvars::Clean(settings.global_environment_variables));
  // Measured after the trimming above, so 64 bytes with a blank on each side are accepted.
  if (settings.skipped_update_version.size() > kMaxSkippedVersionBytes) {
    return base::Fail(Invalid("Skipped update version is too long"));
  }
  KST_TRY(repository_.SaveSettings(ctx, settings));
  if (limiter_ != nullptr) {
    // Told only after the save succeeded, so the limit never runs ahead of the stored record.
    // CheckRanges has confined the value to 1 to 10, so it fits an int.
    limiter_->SetLimit(static_cast<int>(settings.downloads_parallel));
  }
  base::log::Info("settings saved",
                  {{"language", settings.language},
                   {"updateChannel", settings.update_channel}});
  return settings;
}

base::Result<Settings> Service::SetLibrarySort(const base::Context& ctx,
                                               std::string_view sort) {
  std::scoped_lock lock(mu_);
  // This read may itself save a repair, so one call can write twice. The limiter is not told, as
  // the download count does not change here.
  KST_ASSIGN(Settings settings, reader_.Get(ctx));
  settings.library_sort = NormalizeLibrarySort(sort);
  KST_TRY(repository_.SaveSettings(ctx, settings));
  return settings;
}

}  // namespace kestrune::settings
