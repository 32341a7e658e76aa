// The accounts service's storage port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/account.hpp"

namespace kestrune::accounts {

class Repository {
 public:
  virtual ~Repository();
  // The selected account first, then by display name.
  virtual base::Result<std::vector<Account>> ListAccounts(
      const base::Context& ctx) = 0;
  // ACCOUNT_NOT_FOUND when there is no such account.
  virtual base::Result<Account> GetAccount(const base::Context& ctx,
                                           std::string_view id) = 0;
  // Writes is_default exactly as the record carries it.
  virtual base::Status SaveAccount(const base::Context& ctx,
                                   const Account& account) = 0;
  // With `select`, the record becomes the only default in the same
  // transaction as its save.
  virtual base::Status SaveAccountAndSelect(const base::Context& ctx,
                                            const Account& account,
                                            bool select) = 0;
  // ACCOUNT_NOT_FOUND, with the previous default kept, for an unknown id.
  virtual base::Status SetDefaultAccount(const base::Context& ctx,
                                         std::string_view id) = 0;
  virtual base::Status DeleteAccount(const base::Context& ctx,
                                     std::string_view id) = 0;
};

}  // namespace kestrune::accounts
