// NewsRows: the news state, one value of app_settings. Every method runs inside
// the database's locked section; the adapter keeps the database alive.
#pragma once

#include <memory>
#include <optional>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/news/repository.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::platform::sqlite {

class NewsRows final : public news::StateRepository {
 public:
  explicit NewsRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  base::Result<std::optional<news::State>> LoadNewsState(
      const base::Context& ctx) override;

  base::Status SaveNewsState(const base::Context& ctx,
                             const news::State& state) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
