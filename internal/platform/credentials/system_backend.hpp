// The desktop keyring through the Secret Service (libsecret): one item per
// account in the default collection, with the attributes "service",
// "account" (the account id) and "target" ("<service>:<account id>", also
// the item's label).
//
// It never unlocks and never opens a prompt: a locked collection or item
// fails as locked rather than reading as "not found". Every call runs its
// D-Bus exchange on a private main context of the calling thread, so it
// must not be called on the thread that runs the desktop's main loop; it
// ends when the caller's context ends or after the call limit (both as an
// unavailable store).
#pragma once

#include <chrono>

#include "internal/platform/credentials/store.hpp"

namespace kestrune::platform::credentials {

// The largest secret the keyring is given, as on the other platforms.
inline constexpr size_t kMaxBlobBytes = 2560;
inline constexpr size_t kMaxServiceNameBytes = 511;

class SystemBackend final : public KeyringBackend {
 public:
  explicit SystemBackend(base::Duration call_limit = std::chrono::seconds(25));

  base::Status Delete(const base::Context& ctx, std::string_view service,
                      std::string_view user) override;
  base::Result<std::string> Get(const base::Context& ctx,
                                std::string_view service,
                                std::string_view user) override;
  base::Status Set(const base::Context& ctx, std::string_view service,
                   std::string_view user, std::string_view secret) override;

 private:
  base::Duration call_limit_;
};

}  // namespace kestrune::platform::credentials
