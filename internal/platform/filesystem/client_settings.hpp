// The game's client-settings file ("clientsettings.json" in an instance
// folder): an account session is written into its string-settings section
// for one launch and stripped again afterwards, and copies of the file are
// scrubbed of account and machine values. Every member the launcher does
// not rewrite keeps its exact value text; output is two-space indented with
// the members of the top object and of each rewritten section sorted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/accounts/account.hpp"
#include "internal/launching/ports.hpp"

namespace kestrune::platform::filesystem {

// Beside the settings file while it may hold injected credentials.
inline constexpr std::string_view kInjectionMarkerSuffix =
    ".kestrune-auth-injection";
// Larger settings files are refused (a file of exactly this size is read).
inline constexpr int64_t kClientSettingsLimit = 8 * 1024 * 1024;

// Stateless; calls for different files may run at once. Keeping one file
// to one writer at a time is the callers' business. Every write replaces
// the file atomically with mode 0600. The launch patches the file through
// it.
class ClientSettingsService final : public launching::ClientSettingsPatcher {
 public:
  using Clock = std::function<base::Time()>;
  explicit ClientSettingsService(Clock now = base::Now);

  // Writes the injection marker, then the account's four session keys.
  // Returns the clean-up that strips them and deletes the marker; on
  // failure the keys are stripped and the marker deleted again.
  base::Result<std::function<base::Status()>> Inject(
      const std::string& path, const accounts::Account& account) override;
  // Strips the session keys (writing only when one was there) and deletes
  // the marker; a missing settings file only loses its marker.
  base::Status Clear(const std::string& path) override;
  // The start-up form of Clear.
  base::Status Reconcile(const std::string& path) override;

 private:
  Clock now_;
};

// The content without session, account and mod-path values, re-encoded in
// the write layout.
base::Result<std::string> SanitizeClientSettings(std::string_view content);

}  // namespace kestrune::platform::filesystem
