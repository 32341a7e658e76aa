#include "internal/transport/bridge/account_dto.hpp"

namespace kestrune::bridge {

AccountDto ToAccountDto(const accounts::Account& account) {
  return AccountDto{
      .id = account.id,
      .username = account.username,
      .display_name = account.display_name,
      .email = account.email,
      .status = account.status,
      .is_default = account.is_default,
      .last_validated_at = account.last_validated_at,
  };
}

LoginResultDto ToLoginResultDto(const accounts::LoginResult& result) {
  LoginResultDto dto{
      .status = result.status,
      .account = std::nullopt,
      .flow_id = result.flow_id,
      .message = result.message,
  };
  if (result.account) dto.account = ToAccountDto(*result.account);
  return dto;
}

Json ToJson(const AccountDto& dto) {
  return Record()
      .Set("id", dto.id)
      .Set("username", dto.username)
      .Set("displayName", dto.display_name)
      .Set("email", dto.email)
      .Set("status", dto.status)
      .Set("isDefault", dto.is_default)
      .SetOptional("lastValidatedAt", dto.last_validated_at)
      .Build();
}

Json ToJson(const LoginResultDto& dto) {
  return Record()
      .Set("status", dto.status)
      .SetOptional("account", dto.account)
      .SetUnlessEmpty("flowId", dto.flow_id)
      .SetUnlessEmpty("message", dto.message)
      .Build();
}

}  // namespace kestrune::bridge
