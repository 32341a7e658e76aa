// The game's account service: logging a player in (with the one-time-code
// step) and checking whether a stored session is still valid. Every reply
// becomes a session, a challenge or one of the sentinels below, so callers
// never read the service's own texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "velquist/vshttp/client.hpp"
#include "velquist/vshttp/options.hpp"

namespace velquist::auth {

// Sentinels, compared by identity.
extern const base::Error kErrInvalidCredentials;   // "invalid credentials"
extern const base::Error kErrTOTPRequired;         // "totp required"
extern const base::Error kErrIPChanged;            // "ip changed"
extern const base::Error kErrTemporarilyBlocked;   // "temporarily blocked"
extern const base::Error kErrInvalidAuthResponse;  // "invalid auth response"
extern const base::Error kErrAuthNetworkError;     // "auth network error"
extern const base::Error kErrAuthServerError;      // "auth server error"
extern const base::Error kErrUnknownAuthError;     // "unknown auth error"

// The account service's address (an HTTPS origin) the build was given.
std::string DefaultBaseUrl();

struct Session {
  std::string session_key;
  std::string session_signature;
  std::string uid;
  std::string player_name;
};

// The service wants a one-time code: send it back with this token. Travels
// as the failure of Login; it matches kErrTOTPRequired, and
// base::As<TOTPChallenge>(err) gives the token.
struct TOTPChallenge {
  std::string pre_login_token;

  std::string Text() const { return kErrTOTPRequired.Text(); }
  base::Error Unwrap() const { return {}; }
  bool Is(const base::Error& target) const {
    return target.SameAs(kErrTOTPRequired);
  }
};

class Client {
 public:
  // Without an HTTP client it makes vshttp::DefaultClient with a 20 s time-out.
  // Either way it works on a copy that never follows redirects: a redirect
  // reply fails as the service's own answer. The base address is an origin
  // without a trailing slash, DefaultBaseUrl() when empty. Without a user
  // agent the requests carry none.
  explicit Client(vshttp::Options options = {});

  // The first attempt passes an empty code and token; the second passes the
  // player's code and the challenge's token. Succeeds with a session, or
  // fails with a TOTPChallenge, one of the sentinels, or an ApiError carrying
  // one.
  base::Result<Session> Login(const base::Context& ctx, std::string_view email,
                              std::string_view password,
                              std::string_view totp_code,
                              std::string_view pre_login_token) const;

  // False without failure: the service says the session is not valid.
  base::Result<bool> Validate(const base::Context& ctx, std::string_view uid,
                              std::string_view session_key) const;

  const std::string& LoginUrl() const { return login_url_; }
  const std::string& ValidateUrl() const { return validate_url_; }

 private:
  vshttp::Client http_;
  std::string user_agent_;
  std::string login_url_;
  std::string validate_url_;
};

}  // namespace velquist::auth
