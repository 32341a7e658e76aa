// Moves session secrets of the older plain-text form (the file
// "account-secrets.json" in a data folder carried over from an earlier
// build) into the credential store once, checks each by reading it back,
// then overwrites and deletes the plain-text file. This build never writes
// that file. The outcome is recorded in "security/credential-migration.json"
// for diagnosis; whether the migration runs depends only on the legacy file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/accounts/ports.hpp"

namespace kestrune::platform::credentials {

inline constexpr std::string_view kLegacyFileName = "account-secrets.json";
inline constexpr std::string_view kMigrationStateFileName =
    "credential-migration.json";

class Migrator {
 public:
  // `store` must outlive the migrator. `now` gives the state file's time.
  Migrator(const std::string& data_root, accounts::Credentials& store,
           std::function<base::Time()> now = base::Now);

  // Runs once during start-up, on the start-up thread. Without a legacy
  // file it succeeds at once and writes nothing. A store write failure
  // wraps one of the store's retry-later sentinels; every other failure
  // (an invalid file, secrets of unknown accounts, a failed read-back, a
  // file that could not be removed) does not.
  base::Status Run(const base::Context& ctx,
                   const std::vector<std::string>& existing_ids);

  const std::string& legacy_path() const { return legacy_path_; }
  const std::string& state_path() const { return state_path_; }

 private:
  base::Status WriteState(std::string_view status, int imported) const;

  std::string legacy_path_;
  std::string state_path_;
  accounts::Credentials& store_;
  std::function<base::Time()> now_;
};

}  // namespace kestrune::platform::credentials
