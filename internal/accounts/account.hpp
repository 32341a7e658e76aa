// The game account record.
#pragma once

#include <optional>
#include <string>

#include "base/text.hpp"

namespace kestrune::accounts {

// An account's state as the accounts service names it.
using Status = std::string;

struct Account {
  std::string id;
  std::string username;
  std::string display_name;
  std::string email;
  std::string uid;
  // The session secrets live in the credential store only; the database
  // never sees them and they are never serialised.
  std::string session_key;
  std::string session_signature;
  Status status;
  bool is_default = false;  // the selected account
  base::Time created_at{};
  base::Time updated_at{};
  std::optional<base::Time> last_validated_at;
};

}  // namespace kestrune::accounts
