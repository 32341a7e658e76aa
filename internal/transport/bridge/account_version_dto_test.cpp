#include <gtest/gtest.h>

#include "internal/transport/bridge/account_dto.hpp"
#include "internal/transport/bridge/operation_dto.hpp"
#include "internal/transport/bridge/version_dto.hpp"

namespace kestrune::bridge {
namespace {

base::Time At(int64_t seconds, int64_t nanos = 0) {
  return base::Time(std::chrono::seconds(seconds) +
                    std::chrono::nanoseconds(nanos));
}

TEST(AccountDtoTest, CarriesNoSecretsAndLeavesOutWhatIsAbsent) {
  accounts::Account account{
      .id = "a1",
      .username = "ann",
      .display_name = "Ann",
      .email = "ann@example.com",
      .uid = "uid-1",
      .session_key = "KEY",
      .session_signature = "SIG",
      .status = "needs_reauth",
      .is_default = false,
      .created_at = At(1),
      .updated_at = At(2),
      .last_validated_at = std::nullopt,
  };
  EXPECT_EQ(ToJson(ToAccountDto(account)), (Json{{"id", "a1"},
                                                 {"username", "ann"},
                                                 {"displayName", "Ann"},
                                                 {"email", "ann@example.com"},
                                                 {"status", "needs_reauth"},
                                                 {"isDefault", false}}));

  account.last_validated_at = At(1767225600, 120000000);
  Json login = ToJson(ToLoginResultDto(accounts::LoginResult{
      .status = "success", .account = account, .flow_id = "", .message = ""}));
  EXPECT_EQ(login["account"]["lastValidatedAt"], "2026-01-01T00:00:00.12Z");
  EXPECT_FALSE(login.contains("flowId"));
  EXPECT_FALSE(login.contains("message"));

  EXPECT_EQ(
      ToJson(ToLoginResultDto(accounts::LoginResult{
          .status = "totp_required", .flow_id = "f1", .message = "m"})),
      (Json{{"status", "totp_required"}, {"flowId", "f1"}, {"message", "m"}}));
}

TEST(VersionDtoTest, WholeSecondsHaveNoFractionAndTheVerificationStaysBehind) {
  versions::GameVersion version{
      .id = "1.2.0",
      .name = "1.2.0",
      .channel = "stable",
      .platform = "linux",
      .architecture = "amd64",
      .installation_dir = "/d/versions/1.2.0",
      .executable_path = "/d/versions/1.2.0/vintagestory",
      .status = "installed",
      .installed_at = At(1767225600),
      .verified_at = At(1767225601),
      .size_bytes = 42,
  };
  Json json = ToJson(ToVersionDto(version));
  EXPECT_EQ(json["installedAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(json["sizeBytes"], 42);
  EXPECT_FALSE(json.contains("verifiedAt"));
}

TEST(OperationDtoTest, AQueuedOperationHasNoStartOrEnd) {
  operations::Operation op;
  op.id = "o1";
  op.type = "version_install";
  op.title = "Installing";
  op.status = "queued";
  op.created_at = At(1767225600);
  Json json = ToJson(ToOperationDto(op));
  for (const char* key : {"startedAt", "finishedAt", "resourceId", "titleKey",
                          "titleParams", "errorCode", "errorMessage"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }
  EXPECT_EQ(json["createdAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(json["progress"], 0.0);
}

}  // namespace
}  // namespace kestrune::bridge
