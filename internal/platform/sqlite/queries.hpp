// Reading whole result sets through one row converter.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "internal/platform/sqlite/db.hpp"

namespace kestrune::platform::sqlite {

namespace detail {

template <typename T>
struct ResultValue {
  using type = T;
};
template <typename T>
struct ResultValue<base::Result<T>> {
  using type = T;
};

template <typename T>
base::Result<T> AsResult(T value) {
  return value;
}
template <typename T>
base::Result<T> AsResult(base::Result<T> value) {
  return value;
}

}  // namespace detail

// The converted value of a converter that returns T or Result<T>.
template <typename Convert>
using Converted = typename detail::ResultValue<
    std::invoke_result_t<Convert, const Row&>>::type;

// Every row, converted; a row that fails to convert ends the read.
template <typename Convert, typename... Args>
base::Result<std::vector<Converted<Convert>>> QueryList(Connection& conn,
                                                        std::string_view sql,
                                                        Convert convert,
                                                        const Args&... args) {
  KST_ASSIGN(Statement stmt, conn.Prepare(sql));
  KST_TRY(stmt.Bind(args...));
  std::vector<Converted<Convert>> out;
  while (true) {
    KST_ASSIGN(bool row, stmt.Step());
    if (!row) break;
    KST_ASSIGN(auto value, detail::AsResult(convert(stmt.CurrentRow())));
    out.push_back(std::move(value));
  }
  return out;
}

// The first row, converted, or nullopt when there is none. The statement is
// stepped to its end: an UPDATE ... RETURNING commits only there, and a
// failure of that commit must not be lost in the reset.
template <typename Convert, typename... Args>
base::Result<std::optional<Converted<Convert>>> QueryOne(Connection& conn,
                                                         std::string_view sql,
                                                         Convert convert,
                                                         const Args&... args) {
  KST_ASSIGN(Statement stmt, conn.Prepare(sql));
  KST_TRY(stmt.Bind(args...));
  KST_ASSIGN(bool row, stmt.Step());
  if (!row) return std::optional<Converted<Convert>>();
  KST_ASSIGN(auto value, detail::AsResult(convert(stmt.CurrentRow())));
  KST_TRY(stmt.Run());
  return std::optional<Converted<Convert>>(std::move(value));
}

// Turns "no row" into the table's not-found failure.
template <typename T>
base::Result<T> Required(base::Result<std::optional<T>> found,
                         base::Error not_found) {
  if (!found) return base::Fail(std::move(found).error());
  if (!*found) return base::Fail(std::move(not_found));
  return std::move(**found);
}

// A delete or update by key that touched no row is the table's not-found
// failure.
inline base::Status RequireChange(base::Result<int64_t> changed,
                                  base::Error not_found) {
  if (!changed) return base::Fail(std::move(changed).error());
  if (*changed == 0) return base::Fail(std::move(not_found));
  return base::Ok();
}

// Discards the change count of a statement whose count does not matter.
inline base::Status Done(base::Result<int64_t> changed) {
  if (!changed) return base::Fail(std::move(changed).error());
  return base::Ok();
}

}  // namespace kestrune::platform::sqlite
