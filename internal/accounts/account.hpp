// The game account record and the records the accounts service exchanges
// with its ports.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace kestrune::accounts {

// An account's state as the accounts service names it.
using Status = std::string;

// The session was accepted at the last sign-in or validation.
inline constexpr std::string_view kStatusValid = "valid";
// The account service rejected the stored session.
inline constexpr std::string_view kStatusExpired = "expired";
// No stored secret, or logged out locally.
inline constexpr std::string_view kStatusNeedsReauth = "needs_reauth";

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

// A session as the account service returned it.
struct Session {
  std::string session_key;
  std::string session_signature;
  std::string uid;
  std::string player_name;
};

// The account service wants a one-time code; the token goes back with it.
struct TOTPChallenge {
  std::string pre_login_token;
};

// An account's stored session secret. Never serialised.
struct Credential {
  std::string session_key;
  std::string session_signature;
};

}  // namespace kestrune::accounts
