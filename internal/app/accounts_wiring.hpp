// The accounts feature: its services and the late-bound instance clean-up.
#pragma once

#include <utility>

#include "internal/accounts/ports.hpp"
#include "internal/accounts/service.hpp"
#include "internal/app/core.hpp"
#include "internal/app/services.hpp"

namespace kestrune::app {

// The accounts service's instance clean-up, bound late: the launch
// coordinator that removes an account's session from the instances is built
// after the accounts service. Filled once during start-up and only read
// afterwards; while empty, the clean-up does nothing and succeeds.
class AccountCleanupCell {
 public:
  void Fill(accounts::InstanceCleanup cleanup) { cleanup_ = std::move(cleanup); }
  base::Status operator()(const base::Context& ctx,
                          std::string_view account_id) const {
    if (!cleanup_) return base::Ok();
    return cleanup_(ctx, account_id);
  }

 private:
  accounts::InstanceCleanup cleanup_;
};

struct AccountServices {
  accounts::Service* accounts = nullptr;
  // Filled by the launch wiring with the coordinator's clean-up.
  AccountCleanupCell* account_cleanup = nullptr;
};

// Sign-in and the account service over the account rows and the credential
// store; needs WireCredentials.
void WireAccounts(Core& core, Services& services);

}  // namespace kestrune::app
