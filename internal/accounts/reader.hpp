// The narrow port through which other packages read accounts. `Service`
// provides it.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/account.hpp"

namespace kestrune::accounts {

class AccountReader {
 public:
  virtual ~AccountReader();
  virtual base::Result<Account> GetAccount(const base::Context& ctx,
                                           std::string_view id) = 0;
  // The default account first; secrets blank.
  virtual base::Result<std::vector<Account>> ListAccounts(
      const base::Context& ctx) = 0;
  // The account with a freshly validated session, secrets included.
  virtual base::Result<Account> ValidateAuthorizedAccount(
      const base::Context& ctx, std::string_view id) = 0;
};

}  // namespace kestrune::accounts
