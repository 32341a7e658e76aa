// The credential store and the start-up step that repairs stored
// credentials.
#include "internal/app/credentials_wiring.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "internal/accounts/errors.hpp"
#include "internal/app/startup.hpp"
#include "internal/errs/errs.hpp"
#include "internal/platform/credentials/migrator.hpp"
#include "internal/platform/credentials/system_backend.hpp"

namespace kestrune::app {

namespace {

constexpr char kSecurityFolder[] = "security";

}  // namespace

// The keeper owns the rows and the store, and `services` receives only pointers to them, so
// neither may be used once the keeper has let them go. The store's pending file lies in the
// security folder below the data root.
void WireCredentials(Core& core, Services& services) {
  services.Publish(CredentialServices{
      .account_rows =
          &core.keep.Make<platform::sqlite::AccountRows>(core.database),
      .credentials = &core.keep.Make<platform::credentials::Store>(
          core.options.keyring
              ? core.options.keyring
              : std::make_shared<platform::credentials::SystemBackend>(),
          (std::filesystem::path(core.data_root) / kSecurityFolder /
           platform::credentials::kPendingFileName)
              .string()),
  });
}

// Sorts out the errors that concern access to the store itself. ReconcileCredentials logs these
// and goes on; it returns every other error.
bool CredentialStoreUnavailable(const base::Error& err) {
  return base::Is(err, accounts::kErrStoreLocked) ||
         base::Is(err, accounts::kErrStoreUnavailable) ||
         base::Is(err, accounts::kErrUnknownStoreFailure) ||
         base::Is(err, accounts::kErrStorePermissionDenied);
}

// Settles interrupted commits first and migrates older credentials second, both against the same
// list of account ids. Ok is also the answer when the store could not be reached.
base::Status ReconcileCredentials(accounts::Repository& accounts,
                                  platform::credentials::Store& store,
                                  const std::string& data_root) {
  const PhaseClock::time_point start = PhaseClock::now();
  const base::Context ctx = base::Context::Background();
  base::Result<std::vector<accounts::Account>> rows =
      accounts.ListAccounts(ctx);
  // Without the ids neither step can run, so a failed listing ends the repair whatever its error
  // is.
  if (!rows) {
    return base::Fail(
        base::Wrap(rows.error(), "list accounts for credential migration"));
  }
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const accounts::Account& account : *rows) ids.push_back(account.id);

  // An unavailable store is only logged here, and the migration below is still tried.
  if (base::Status reconciled = store.ReconcilePending(ctx, ids); !reconciled) {
    if (!CredentialStoreUnavailable(reconciled.error())) {
      return base::Fail(base::Wrap(reconciled.error(),
                                   "reconcile interrupted credential commit"));
    }
    errs::LogFailure(
        "wire: credential store unavailable; interrupted credential recovery "
        "will retry later",
        reconciled.error());
  }
  platform::credentials::Migrator migrator(data_root, store);
  if (base::Status migrated = migrator.Run(ctx, ids); !migrated) {
    if (!CredentialStoreUnavailable(migrated.error())) return migrated;
    errs::LogFailure(
        "wire: credential store unavailable; legacy credential migration will "
        "retry later",
        migrated.error());
  }
  // Also reached after an unavailable store was logged, so this phase and the log line mean that
  // the checks ran, not that anything was repaired.
  StartupPhase("reconcile credentials", start);
  base::log::Info("wire: credential recovery checks finished");
  return base::Ok();
}

}  // namespace kestrune::app
