// SettingRows: the settings document and the other key and value rows of
// app_settings. Every method runs inside the database's locked section; the
// adapter keeps the database alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/settings/repository.hpp"

namespace kestrune::platform::sqlite {

class SettingRows final : public settings::Repository {
 public:
  explicit SettingRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // The settings document, overlaid on the defaults.
  base::Result<settings::Settings> GetSettings(
      const base::Context& ctx) override;

  base::Status SaveSettings(const base::Context& ctx,
                            const settings::Settings& settings) override;

  // Key and value texts of app_settings; a missing key reads as "".
  base::Result<std::string> GetSettingValue(const base::Context& ctx,
                                            std::string_view key);

  base::Status SetSettingValue(const base::Context& ctx, std::string_view key,
                               std::string_view value);

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
