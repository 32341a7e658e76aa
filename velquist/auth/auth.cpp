#include "velquist/auth/auth.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "velquist/vshttp/vshttp.hpp"

#ifndef VELQUIST_AUTH_BASE_URL
#error "VELQUIST_AUTH_BASE_URL is a build setting (see CMakeLists.txt)"
#endif

namespace velquist::auth {

const base::Error kErrInvalidCredentials =
    base::Sentinel("invalid credentials");
const base::Error kErrTOTPRequired = base::Sentinel("totp required");
const base::Error kErrIPChanged = base::Sentinel("ip changed");
const base::Error kErrTemporarilyBlocked =
    base::Sentinel("temporarily blocked");
const base::Error kErrInvalidAuthResponse =
    base::Sentinel("invalid auth response");
const base::Error kErrAuthNetworkError = base::Sentinel("auth network error");
const base::Error kErrAuthServerError = base::Sentinel("auth server error");
const base::Error kErrUnknownAuthError = base::Sentinel("unknown auth error");

namespace {

using base::json::Json;

constexpr std::string_view kLoginOp = "auth: login";
constexpr std::string_view kValidateOp = "auth: validate session";
constexpr int64_t kReplyLimit = 1 << 20;
constexpr const char* kFormType = "application/x-www-form-urlencoded";

base::Error PickLegacy(std::string_view kind) {
  using namespace vshttp;  // NOLINT: the kind constants
  if (kind == kKindCancelled || kind == kKindDNS || kind == kKindTls ||
      kind == kKindNetwork || kind == kKindTimeout || kind == kKindValidation) {
    return kErrAuthNetworkError;
  }
  if (kind == kKindBodyRead || kind == kKindInvalidJson ||
      kind == kKindInvalidResponse || kind == kKindResponseTooLarge) {
    return kErrInvalidAuthResponse;
  }
  return kErrAuthServerError;
}

base::Error Legacy(const base::Error& err) {
  return vshttp::AttachLegacy(err, PickLegacy);
}

// true, false, 1, 0 and the strings "true", "false", "1", "0", letter case
// aside; null leaves the flag unset.
base::Status ReadFlexibleBool(const Json& object, std::string_view key,
                              bool& out) {
  const Json* v = base::json::Find(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (v->is_boolean()) {
    out = v->get<bool>();
    return base::Ok();
  }
  if (v->is_number_integer() || v->is_number_unsigned()) {
    if (*v == 1 || *v == 0) {
      out = *v == 1;
      return base::Ok();
    }
  } else if (v->is_string()) {
    std::string text = base::ToLowerAscii(v->get<std::string>());
    if (text == "true" || text == "1" || text == "false" || text == "0") {
      out = text == "true" || text == "1";
      return base::Ok();
    }
  }
  return base::Fail(fmt::format("unsupported boolean representation: {}",
                                base::Quote(base::json::Dump(*v))));
}

base::Status RequireObject(const Json& doc) {
  if (doc.is_object() || doc.is_null()) return base::Ok();
  return base::Fail("json: cannot unmarshal a non-object into the reply");
}

struct LoginResponse {
  std::string session_key;
  std::string session_signature;
  std::string uid;
  std::string player_name;
  bool valid = false;
  std::string pre_login_token;
  std::string reason;

  base::Status Read(const Json& doc) {
    KST_TRY(RequireObject(doc));
    KST_TRY(base::json::Read(doc, "sessionkey", session_key));
    KST_TRY(base::json::Read(doc, "sessionsignature", session_signature));
    KST_TRY(base::json::Read(doc, "uid", uid));
    KST_TRY(base::json::Read(doc, "playername", player_name));
    KST_TRY(ReadFlexibleBool(doc, "valid", valid));
    KST_TRY(base::json::Read(doc, "prelogintoken", pre_login_token));
    return base::json::Read(doc, "reason", reason);
  }
};

struct ValidateResponse {
  bool valid = false;

  base::Status Read(const Json& doc) {
    KST_TRY(RequireObject(doc));
    return ReadFlexibleBool(doc, "valid", valid);
  }
};

}  // namespace

std::string DefaultBaseUrl() { return VELQUIST_AUTH_BASE_URL; }

Client::Client(vshttp::Options options)
    : user_agent_(vshttp::UserAgentOr(options, "")),
      login_url_(vshttp::BaseUrlOr(options, DefaultBaseUrl()) +
                 "/v2/gamelogin"),
      validate_url_(vshttp::BaseUrlOr(options, DefaultBaseUrl()) +
                    "/clientvalidate") {
  vshttp::Client given = vshttp::HttpClientOf(
      options, [] { return vshttp::DefaultClient(std::chrono::seconds(20)); });
  vshttp::ClientOptions no_redirects = given.Options();
  no_redirects.follow_redirects = false;
  http_ = given.WithOptions(std::move(no_redirects));
}

namespace {

// One attempt: every request here carries a body and is never resent.
template <typename Response>
base::Status PostForm(const base::Context& ctx, const vshttp::Client& http,
                      const std::string& user_agent, std::string_view operation,
                      const std::string& url, vshttp::Form form,
                      Response& out) {
  auto request =
      vshttp::NewRequest("POST", url, vshttp::EncodeForm(std::move(form)));
  if (!request) {
    return base::Fail(Legacy(
        vshttp::ValidationError(operation, "POST", url, request.error())));
  }
  request->headers = {{"Content-Type", kFormType}};
  if (!user_agent.empty())
    request->headers.emplace_back("User-Agent", user_agent);
  auto response = vshttp::Do(ctx, http, vshttp::RetryPolicy{1, {}, {}, {}},
                             operation, *request, kReplyLimit);
  if (!response) return base::Fail(Legacy(response.error()));
  if (auto ok = vshttp::CheckStatus(operation, *request, response->reply);
      !ok) {
    return base::Fail(Legacy(ok.error()));
  }
  auto decoded =
      vshttp::DecodeJson(operation, *request, response->reply, response->body,
                         [&out](const Json& doc) { return out.Read(doc); });
  if (!decoded) return base::Fail(Legacy(decoded.error()));
  return base::Ok();
}

// A reply that decoded but lacks what its outcome needs.
base::Error IncompleteReply(const std::string& login_url, std::string cause) {
  vshttp::ApiError e;
  e.operation = std::string(kLoginOp);
  e.method = "POST";
  e.endpoint = login_url;
  e.status_code = 200;
  e.kind = vshttp::kKindValidation;
  e.cause = base::Error(std::move(cause));
  return vshttp::WithLegacy(std::move(e), kErrInvalidAuthResponse);
}

}  // namespace

base::Result<Session> Client::Login(const base::Context& ctx,
                                    std::string_view email,
                                    std::string_view password,
                                    std::string_view totp_code,
                                    std::string_view pre_login_token) const {
  vshttp::Form form = {{"email", std::string(email)},
                       {"password", std::string(password)}};
  if (!totp_code.empty() || !pre_login_token.empty()) {
    form.emplace_back("totpcode", std::string(totp_code));
    form.emplace_back("prelogintoken", std::string(pre_login_token));
  }
  LoginResponse reply;
  KST_TRY(PostForm(ctx, http_, user_agent_, kLoginOp, login_url_,
                   std::move(form), reply));

  if (reply.valid) {
    if (reply.session_key.empty() || reply.session_signature.empty() ||
        reply.uid.empty() || reply.player_name.empty()) {
      return base::Fail(IncompleteReply(
          login_url_, "valid session reply is missing required fields"));
    }
    // The name is shown as the account's; a hidden control or direction
    // override would make it read as another.
    if (base::HasHiddenControls(reply.player_name)) {
      return base::Fail(IncompleteReply(
          login_url_,
          "valid session reply has control or text-direction characters in "
          "the player name"));
    }
    return Session{reply.session_key, reply.session_signature, reply.uid,
                   reply.player_name};
  }
  std::string reason = base::ToLowerAscii(base::TrimSpace(reply.reason));
  if (reason == "invalidemailorpassword" || reason == "invalidtotpcode") {
    return base::Fail(kErrInvalidCredentials);
  }
  if (reason == "requiretotpcode") {
    if (reply.pre_login_token.empty()) {
      return base::Fail(IncompleteReply(
          login_url_, "totp challenge is missing the pre-login token"));
    }
    return base::Fail(TOTPChallenge{reply.pre_login_token});
  }
  if (reason == "ipchanged") return base::Fail(kErrIPChanged);
  if (reason == "temporarilyblocked") return base::Fail(kErrTemporarilyBlocked);
  return base::Fail(kErrUnknownAuthError);
}

base::Result<bool> Client::Validate(const base::Context& ctx,
                                    std::string_view uid,
                                    std::string_view session_key) const {
  vshttp::Form form = {{"uid", std::string(uid)},
                       {"sessionkey", std::string(session_key)}};
  ValidateResponse reply;
  KST_TRY(PostForm(ctx, http_, user_agent_, kValidateOp, validate_url_,
                   std::move(form), reply));
  return reply.valid;
}

}  // namespace velquist::auth
