// AccountRows: the accounts table. Session secrets never reach it. Every method
// runs inside the database's locked section; the adapter keeps the database
// alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/repository.hpp"
#include "internal/instances/repository.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::platform::sqlite {

// Serves two interfaces from one object, so account management and the instances code read the
// same table. It caches no rows: each call goes to the database, and a change made through one
// interface is seen at once through the other.
class AccountRows final : public accounts::Repository,
                          public instances::AccountReader {
 public:
  explicit AccountRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  base::Result<std::vector<accounts::Account>> ListAccounts(
      const base::Context& ctx) override;

  base::Result<accounts::Account> GetAccount(const base::Context& ctx,
                                             std::string_view id) override;

  base::Status SaveAccount(const base::Context& ctx,
                           const accounts::Account& account) override;

  // The stored flag is `select` or account.is_default; false leaves the other rows' flags
  // untouched.
  base::Status SaveAccountAndSelect(const base::Context& ctx,
                                    const accounts::Account& account,
                                    bool select) override;

  base::Status SetDefaultAccount(const base::Context& ctx,
                                 std::string_view id) override;

  base::Status DeleteAccount(const base::Context& ctx,
                             std::string_view id) override;

 private:
  // Shared ownership keeps the Database object alive, but Database::Close can still drop its
  // connection while this object exists.
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
