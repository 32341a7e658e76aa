// The page's form of game accounts and sign-in results. The account's game
// user id, its creation and update times and its session secrets stay in
// the backend: these records have no field for them.
#pragma once

#include <optional>
#include <string>

#include "base/text.hpp"
#include "internal/accounts/account.hpp"
#include "internal/accounts/service.hpp"
#include "internal/transport/bridge/record.hpp"

namespace kestrune::bridge {

struct AccountDto {
  std::string id;
  std::string username;
  std::string display_name;
  std::string email;
  std::string status;
  bool is_default = false;
  std::optional<base::Time> last_validated_at;  // left out: never validated
};

// `account` is left out when there is none, `flowId` and `message` when
// empty.
struct LoginResultDto {
  std::string status;
  std::optional<AccountDto> account;
  std::string flow_id;
  std::string message;
};

AccountDto ToAccountDto(const accounts::Account& account);
LoginResultDto ToLoginResultDto(const accounts::LoginResult& result);

Json ToJson(const AccountDto& dto);
Json ToJson(const LoginResultDto& dto);

}  // namespace kestrune::bridge
