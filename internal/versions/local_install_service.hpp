// Installs a game version from an archive or folder the user picked, under
// an ID and name the user chose. The work runs as an operation on a worker
// of the operations manager (so it can be listed and cancelled), while the
// call blocks until that operation has ended and holds one admission of
// the mutation gate throughout.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/operations/operation.hpp"
#include "internal/versions/game_version.hpp"
#include "internal/versions/install_runtime.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/query_service.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::versions {

// What the install's worker hands back.
struct LocalInstallResult {
  operations::Operation operation;
  GameVersion version;
};

struct LocalInstallRequest {
  std::string id = {};
  std::string name = {};         // blank: the ID
  std::string source_path = {};  // passed on untrimmed
  std::string executable_relative_path = {};  // empty: searched
  std::string expected_sha256 = {};           // empty: not checked
};

class LocalInstallService {
 public:
  struct Ports {
    Repository* repository = nullptr;
    QueryService* query = nullptr;
    LocalInstaller* local_installer = nullptr;
    InstallRuntime* runtime = nullptr;
    std::string platform;
    std::string architecture;
  };

  explicit LocalInstallService(Ports ports);

  // The completed operation. A failure inside the operation returns its
  // AppError ("Failed to install the game version" with ARCHIVE_INVALID or
  // CHECKSUM_MISMATCH, the installer's error as cause); a cancellation, or
  // the end of ctx, returns the cancellation after the clean-up finished.
  base::Result<operations::Operation> InstallLocal(
      const base::Context& ctx, const LocalInstallRequest& request);

 private:
  base::Result<LocalInstallResult> Run(const base::Context& ctx,
                                       operations::Operation op,
                                       const LocalInstallRequest& request,
                                       bool replace);
  base::Status Record(const base::Context& ctx, const GameVersion& version,
                      bool replace);

  Ports ports_;
};

}  // namespace kestrune::versions
