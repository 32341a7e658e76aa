// The account rows and the one credential store.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/platform/credentials/store.hpp"
#include "internal/platform/sqlite/account_rows.hpp"

namespace kestrune::app {

struct CredentialServices {
  platform::sqlite::AccountRows* account_rows = nullptr;
  // The one credential store: the accounts service's secrets and journal
  // and the start-up repair share it, so one lock orders every journal
  // write.
  platform::credentials::Store* credentials = nullptr;
};

// The account rows and the credential store over the options' keyring, else
// the desktop's Secret Service.
void WireCredentials(Core& core, Services& services);

}  // namespace kestrune::app
