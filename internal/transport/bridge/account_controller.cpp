#include "internal/transport/bridge/account_controller.hpp"

#include <utility>

namespace kestrune::bridge {

namespace {

base::Result<LoginResultDto> Converted(
    base::Result<accounts::LoginResult> result) {
  if (!result) return base::Fail(result.error());
  return ToLoginResultDto(*result);
}

}  // namespace

base::Status AccountController::CancelLogin(std::string flow_id) const {
  // The service forgets unknown flows too; nothing here can fail.
  (void)p_.service->CancelLogin(flow_id);
  return base::Ok();
}

base::Result<LoginResultDto> AccountController::CompleteTOTP(
    std::string flow_id, std::string code) const {
  return Converted(p_.service->CompleteTOTP(Context(), flow_id, code));
}

base::Result<std::vector<AccountDto>> AccountController::ListAccounts() const {
  KST_ASSIGN(std::vector<accounts::Account> listed,
             p_.service->ListAccounts(Context()));
  return EachAs(listed, ToAccountDto);
}

base::Result<LoginResultDto> AccountController::Login(
    std::string email, std::string password) const {
  return Converted(p_.service->Login(Context(), email, password));
}

base::Result<LoginResultDto> AccountController::ReauthenticateAccount(
    std::string account_id, std::string email, std::string password) const {
  return Converted(p_.service->ReauthenticateAccount(Context(), account_id,
                                                     email, password));
}

base::Status AccountController::RemoveAccount(std::string account_id) const {
  return p_.service->RemoveAccount(Context(), account_id);
}

base::Status AccountController::SetDefaultAccount(
    std::string account_id) const {
  return p_.service->SelectAccount(Context(), account_id);
}

base::Result<AccountDto> AccountController::ValidateAccount(
    std::string account_id) const {
  KST_ASSIGN(accounts::Account account,
             p_.service->ValidateAccount(Context(), account_id));
  return ToAccountDto(account);
}

void AccountController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const AccountController> controller) {
  dispatcher.Bind("AccountController")
      .Method("CancelLogin", controller, &AccountController::CancelLogin)
      .Method("CompleteTOTP", controller, &AccountController::CompleteTOTP)
      .Method("ListAccounts", controller, &AccountController::ListAccounts)
      .Method("Login", controller, &AccountController::Login)
      .Method("ReauthenticateAccount", controller,
              &AccountController::ReauthenticateAccount)
      .Method("RemoveAccount", controller, &AccountController::RemoveAccount)
      .Method("SetDefaultAccount", controller,
              &AccountController::SetDefaultAccount)
      .Method("ValidateAccount", std::move(controller),
              &AccountController::ValidateAccount);
}

}  // namespace kestrune::bridge
