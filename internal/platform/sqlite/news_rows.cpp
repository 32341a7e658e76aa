// The news state: one app_settings value.
#include "internal/platform/sqlite/news_rows.hpp"

#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/setting_values.hpp"

namespace kestrune::platform::sqlite {

namespace {

// This name is part of the stored format. Under a new name, an already saved state would read as
// absent, not as an error.
constexpr std::string_view kNewsStateKey = "news_state";

}  // namespace

base::Result<std::optional<news::State>> NewsRows::LoadNewsState(
    const base::Context& ctx) {
  KST_ASSIGN(auto stored, db_->Locked(ctx, [&](Connection& conn) {
    return ReadSettingValue(conn, kNewsStateKey);
  }));
  // A missing value is a success with an empty optional, while a value that is present but
  // unreadable fails below, so callers can tell a first run from damaged text.
  if (!stored) return std::optional<news::State>();
  auto state = news::DecodeState(*stored);
  if (!state) return base::Fail(base::Wrap(state.error(), "decode news state"));
  return std::optional<news::State>(std::move(*state));
}

base::Status NewsRows::SaveNewsState(const base::Context& ctx,
                                     const news::State& state) {
  // Encoded before the lock is taken, so the locked section covers just the write.
  std::string encoded = news::EncodeState(state);
  return db_->Locked(ctx, [&](Connection& conn) {
    return UpsertSettingValue(conn, kNewsStateKey, encoded);
  });
}

}  // namespace kestrune::platform::sqlite
