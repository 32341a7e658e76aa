// The accounts screen's controller: sign-in with its one-time-code step,
// revalidation, selection and removal of game accounts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "internal/accounts/service.hpp"
#include "internal/transport/bridge/account_dto.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"

namespace kestrune::bridge {

// Holds no state; the service and the lifecycle must outlive it. A sign-in
// waits for the account service while CancelLogin and ListAccounts still
// answer: the service locks nothing across that wait.
class AccountController {
 public:
  struct Ports {
    accounts::Service* service = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit AccountController(Ports ports) : p_(ports) {}

  // Forgets the pending sign-in, known or not; never fails and takes no
  // context.
  base::Status CancelLogin(std::string flow_id) const;
  base::Result<LoginResultDto> CompleteTOTP(std::string flow_id,
                                            std::string code) const;
  base::Result<std::vector<AccountDto>> ListAccounts() const;
  base::Result<LoginResultDto> Login(std::string email,
                                     std::string password) const;
  base::Result<LoginResultDto> ReauthenticateAccount(
      std::string account_id, std::string email, std::string password) const;
  base::Status RemoveAccount(std::string account_id) const;
  // Makes the account the selected one.
  base::Status SetDefaultAccount(std::string account_id) const;
  base::Result<AccountDto> ValidateAccount(std::string account_id) const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const AccountController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
