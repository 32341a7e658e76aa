// Key and value rows of app_settings, shared by the settings, news-state and
// generic value methods.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/platform/sqlite/db.hpp"

namespace kestrune::platform::sqlite {

base::Status UpsertSettingValue(Connection& conn, std::string_view key,
                                std::string_view value);
// nullopt when the key has no row.
base::Result<std::optional<std::string>> ReadSettingValue(Connection& conn,
                                                          std::string_view key);

}  // namespace kestrune::platform::sqlite
