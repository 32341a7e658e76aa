// The settings document and other app_settings values.
#include "internal/platform/sqlite/setting_rows.hpp"

#include "base/json.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/setting_values.hpp"

namespace kestrune::platform::sqlite {

namespace {

constexpr std::string_view kSettingsKey = "settings";

}  // namespace

base::Result<std::string> SettingRows::GetSettingValue(const base::Context& ctx,
                                                       std::string_view key) {
  return db_->Locked(ctx, [&](Connection& conn) -> base::Result<std::string> {
    KST_ASSIGN(auto value, ReadSettingValue(conn, key));
    return value.value_or("");
  });
}

base::Status SettingRows::SetSettingValue(const base::Context& ctx,
                                          std::string_view key,
                                          std::string_view value) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return UpsertSettingValue(conn, key, value);
  });
}

base::Result<settings::Settings> SettingRows::GetSettings(
    const base::Context& ctx) {
  KST_ASSIGN(auto stored, db_->Locked(ctx, [&](Connection& conn) {
    return ReadSettingValue(conn, kSettingsKey);
  }));
  // Without a document, or with an empty one, the defaults stand as they are;
  // validation belongs to the settings service.
  settings::Settings out;
  if (!stored || stored->empty()) return out;
  auto document = base::json::Parse(*stored);
  if (!document) {
    return base::Fail(base::Wrap(document.error(), "decode settings"));
  }
  if (auto read = settings::ReadDocument(*document, out); !read) {
    return base::Fail(base::Wrap(read.error(), "decode settings"));
  }
  return out;
}

base::Status SettingRows::SaveSettings(const base::Context& ctx,
                                       const settings::Settings& settings) {
  std::string encoded = base::json::Dump(settings::ToDocument(settings));
  return db_->Locked(ctx, [&](Connection& conn) {
    return UpsertSettingValue(conn, kSettingsKey, encoded);
  });
}

}  // namespace kestrune::platform::sqlite
