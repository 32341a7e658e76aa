/*
 * Signs players in and validates their sessions through the library client, handing results back
 * in the accounts service's own types. Login and Validate both send a failure through
 * MapAuthError, which swaps it for a bare accounts sentinel and logs it unless it is one of the
 * expected refusals. Login also lifts the pre-login token out of a two-factor challenge, because a
 * bare sentinel cannot carry it.
 */
#include "internal/platform/vintagestory/auth_client.hpp"

#include <utility>

#include "internal/accounts/errors.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::platform::vintagestory {

namespace auth = velquist::auth;

base::Error MapAuthError(const base::Error& err) {
  if (!err) return {};
  struct Quiet {
    const base::Error* library;
    const base::Error* mapped;
  };
  const Quiet quiet[] = {
      {&auth::kErrInvalidCredentials, &accounts::kErrInvalidCredentials},
      {&auth::kErrTOTPRequired, &accounts::kErrTOTPRequired},
      {&auth::kErrIPChanged, &accounts::kErrIPChanged},
      {&auth::kErrTemporarilyBlocked, &accounts::kErrTemporarilyBlocked},
  };
  // Checked first and without logging: wrong credentials, a missing code, a changed IP or a block
  // are ordinary answers to a login, not breakdowns of the service.
  for (const Quiet& row : quiet) {
    if (base::Is(err, *row.library)) return *row.mapped;
  }
  struct Logged {
    const base::Error* library;
    const base::Error* mapped;
    const char* message;
  };
  const Logged logged[] = {
      {&auth::kErrInvalidAuthResponse, &accounts::kErrInvalidAuthResponse,
       "authentication service returned an invalid reply"},
      {&auth::kErrAuthNetworkError, &accounts::kErrAuthNetworkError,
       "authentication request failed"},
      {&auth::kErrAuthServerError, &accounts::kErrAuthServerError,
       "authentication service failed"},
  };
  for (const Logged& row : logged) {
    if (base::Is(err, *row.library)) {
      // Logged before returning because the sentinel drops the original error and the details it
      // carries, such as the endpoint.
      errs::LogFailure(row.message, err);
      return *row.mapped;
    }
  }
  errs::LogFailure("authentication failed with an unmapped error", err);
  return accounts::kErrUnknownAuthError;
}

AuthClient::AuthClient(velquist::vshttp::Options options)
    : client_(std::move(options)) {}

accounts::LoginAttempt AuthClient::Login(const base::Context& ctx,
                                         std::string_view email,
                                         std::string_view password,
                                         std::string_view totp_code,
                                         std::string_view pre_login_token) {
  base::Result<auth::Session> session =
      client_.Login(ctx, email, password, totp_code, pre_login_token);
  accounts::LoginAttempt out;
  if (!session) {
    // A challenge arrives as an error, so a login that still needs its code fills both fields: the
    // challenge with its token, and a failed session holding kErrTOTPRequired. Without a challenge
    // in the error, only the session is set.
    if (const auto* challenge =
            base::As<auth::TOTPChallenge>(session.error())) {
      out.challenge = accounts::TOTPChallenge{challenge->pre_login_token};
    }
    out.session = base::Fail(MapAuthError(session.error()));
    return out;
  }
  out.session = accounts::Session{
      .session_key = std::move(session->session_key),
      .session_signature = std::move(session->session_signature),
      .uid = std::move(session->uid),
      .player_name = std::move(session->player_name),
  };
  return out;
}

base::Result<bool> AuthClient::Validate(const base::Context& ctx,
                                        std::string_view uid,
                                        std::string_view session_key) {
  base::Result<bool> valid = client_.Validate(ctx, uid, session_key);
  // Only a check that could not be completed is mapped. A session that is not valid comes back as
  // a plain false, not as an error.
  if (!valid) return base::Fail(MapAuthError(valid.error()));
  return valid;
}

}  // namespace kestrune::platform::vintagestory
