// Reads installed versions and the official catalog. Every read that hands
// a version out for use verifies it against the disk first: a vanished
// executable is searched again inside its folder, and a version that cannot
// be found any more is marked "failed" (and "installed" again once it is
// found). Stateless and lock-free; the store serialises the writes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "internal/versions/game_version.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/reader.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::versions {

class QueryService final : public VersionReader {
 public:
  struct Ports {
    Repository* repository = nullptr;
    Catalog* catalog = nullptr;  // may be null: no catalog configured
    LocalInstaller* local_installer = nullptr;  // for FindExecutable only
    Filesystem* filesystem = nullptr;
    std::function<base::Time()> now = base::Now;
  };

  explicit QueryService(Ports ports);

  // The stored record, unverified; GAME_VERSION_NOT_FOUND when none.
  base::Result<GameVersion> Get(const base::Context& ctx,
                                std::string_view id) override;
  // Every record, newest install first, each verified.
  base::Result<std::vector<GameVersion>> List(const base::Context& ctx);
  // The catalog's entries marked with the state of the record of the same
  // ID. Fails whole when the catalog fails.
  base::Result<std::vector<AvailableGameVersion>> ListAvailable(
      const base::Context& ctx);
  // The verified record whose executable exists; GAME_VERSION_NOT_FOUND
  // "Game version executable not found" otherwise.
  base::Result<GameVersion> ResolveExecutable(const base::Context& ctx,
                                              std::string_view id) override;

  // The precondition of an install of a validated ID: false for a new
  // version, true when a "failed" record is to be overwritten;
  // GAME_VERSION_ALREADY_INSTALLED when the version is present.
  base::Result<bool> EnsureMissing(const base::Context& ctx,
                                   std::string_view id);

 private:
  // Whether the version's executable is there, repairing the record.
  base::Result<bool> Verify(const base::Context& ctx, GameVersion& version);
  base::Result<bool> MarkMissing(const base::Context& ctx,
                                 GameVersion& version);
  base::Result<std::vector<GameVersion>> ListVerified(
      const base::Context& ctx);

  Ports ports_;
};

}  // namespace kestrune::versions
