// SqliteStore: the one store over the launcher database. It owns the file,
// migrates its schema and implements the repository ports of every domain
// package.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/repository.hpp"
#include "internal/instances/repository.hpp"
#include "internal/mods/repository.hpp"
#include "internal/news/repository.hpp"
#include "internal/operations/repository.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/stored_paths.hpp"
#include "internal/recovery/repository.hpp"
#include "internal/servers/repository.hpp"
#include "internal/sessions/repository.hpp"
#include "internal/settings/repository.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::platform::sqlite {

// What every method returns once the store has been closed.
extern const base::Error kErrStoreClosed;  // "database is closed"

// Joins all the repository ports in one object, so every domain package works on the same
// connection and the same lock. Where several ports declare a method with the same signature, the
// single override here answers for each of them, and changing that signature affects all those
// ports. Instances are handed out as shared_ptr by Open; a background worker that keeps its own
// copy can go on calling after Close and receives kErrStoreClosed.
class SqliteStore final : public instances::QueryRepository,
                          public instances::CreateRepository,
                          public instances::UpdateRepository,
                          public instances::DeleteRepository,
                          public instances::CloneRepository,
                          public instances::PackageRepository,
                          public instances::CloneModRepository,
                          public instances::AccountReader,
                          public versions::Repository,
                          public versions::References,
                          public mods::FavoriteStore,
                          public accounts::Repository,
                          public operations::Repository,
                          public sessions::Repository,
                          public settings::Repository,
                          public news::StateRepository,
                          public servers::Repository,
                          public recovery::Repository {
 public:
  // Opens (creating it when missing) the database file at `path`, secures
  // it and applies the pending migrations. Failures are returned unwrapped.
  static base::Result<std::shared_ptr<SqliteStore>> Open(
      const std::string& path);

  // A store stands for one connection and one mutex, so it is shared by copying the shared_ptr
  // that Open returns and never by copying the store.
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;
  ~SqliteStore() override;

  // Closes the handle. Later calls, and every method called afterwards,
  // return kErrStoreClosed instead of touching it.
  base::Status Close();

  // The absolute folder of the database file, fixed at Open.
  const std::string& DataRoot() const { return paths_.root(); }

  // Rewrites stored absolute paths under either root into relative ones, in
  // one transaction: all or nothing.
  base::Status RelocatePaths(const base::Context& ctx,
                             std::string_view old_root,
                             std::string_view new_root);

  // Instances.
  base::Result<std::vector<instances::Instance>> ListInstances(
      const base::Context& ctx) override;
  // Like the other calls that return a Result, this one reports failure through the error, and the
  // value may be read only after the result tested true.
  base::Result<instances::Instance> GetInstance(const base::Context& ctx,
                                                std::string_view id) override;
  // The directory column is unique, so two instances cannot be stored with the same folder. Paths
  // count as the same once they have the same stored form.
  base::Status SaveInstance(const base::Context& ctx,
                            const instances::Instance& instance) override;
  base::Result<instances::Instance> SetInstancePinned(const base::Context& ctx,
                                                      std::string_view id,
                                                      bool pinned) override;
  base::Status DeleteInstance(const base::Context& ctx,
                              std::string_view id) override;
  // A Result tests true when the call succeeded, whatever the answer was. Callers must check for
  // an error first and then read the bool with *result; testing the result alone would take a
  // successful "false" for a yes.
  base::Result<bool> IsDirectoryUsed(const base::Context& ctx,
                                     std::string_view directory,
                                     std::string_view except_id) override;

  // Game versions.
  base::Result<std::vector<versions::GameVersion>> ListVersions(
      const base::Context& ctx) override;
  base::Result<versions::GameVersion> GetVersion(const base::Context& ctx,
                                                 std::string_view id) override;
  base::Status SaveVersion(const base::Context& ctx,
                           const versions::GameVersion& version) override;
  base::Status UpdateVersion(const base::Context& ctx,
                             const versions::GameVersion& version) override;
  base::Status DeleteVersion(const base::Context& ctx,
                             std::string_view id) override;
  // There are three outcomes to tell apart: an error, a success holding nullopt and a success
  // holding a text. Testing the Result alone does not separate the last two.
  base::Result<std::optional<std::string>> VersionReference(
      const base::Context& ctx, std::string_view version_id) override;

  // Installed and favourite mods.
  base::Result<std::vector<mods::InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) override;
  // Not an override, unlike ListMods and SaveMod: it is reached through SqliteStore itself and not
  // through one of the ports.
  base::Result<mods::InstalledMod> GetMod(const base::Context& ctx,
                                          std::string_view id);
  base::Status SaveMod(const base::Context& ctx,
                       const mods::InstalledMod& mod) override;
  // Also outside the ports, so a caller needs the concrete store to delete a mod row.
  base::Status DeleteMod(const base::Context& ctx, std::string_view id);
  base::Result<std::vector<std::string>> ListFavoriteModIds(
      const base::Context& ctx) override;
  base::Status SetModFavorite(const base::Context& ctx, std::string_view mod_id,
                              bool favorite) override;

  // Accounts.
  base::Result<std::vector<accounts::Account>> ListAccounts(
      const base::Context& ctx) override;
  base::Result<accounts::Account> GetAccount(const base::Context& ctx,
                                             std::string_view id) override;
  base::Status SaveAccount(const base::Context& ctx,
                           const accounts::Account& account) override;
  // With `select` true the account becomes the default and the previous default loses that mark,
  // so exactly one default remains even when many threads call this at once. ListAccounts then
  // returns the default account first.
  base::Status SaveAccountAndSelect(const base::Context& ctx,
                                    const accounts::Account& account,
                                    bool select) override;
  base::Status SetDefaultAccount(const base::Context& ctx,
                                 std::string_view id) override;
  base::Status DeleteAccount(const base::Context& ctx,
                             std::string_view id) override;

  // Operations.
  base::Status SaveOperation(const base::Context& ctx,
                             const operations::Operation& operation) override;
  base::Result<std::vector<operations::Operation>> ListOperations(
      const base::Context& ctx, int limit) override;
  // The time, code and message come from the caller, so the store does not read the clock for
  // them.
  base::Result<int64_t> ReconcileInterruptedOperations(
      const base::Context& ctx, base::Time now, std::string_view code,
      std::string_view message) override;
  base::Status DeleteFinishedOperation(const base::Context& ctx,
                                       std::string_view id) override;
  base::Result<int64_t> ClearFinishedOperations(
      const base::Context& ctx) override;

  // Play sessions.
  base::Status SaveSession(const base::Context& ctx,
                           const sessions::PlaySession& session) override;
  // `exit_code` is optional so that a session without a code stays distinct from one that ended
  // with code 0. The crash flag and the duration in seconds are separate arguments, so neither has
  // to be worked out from the code.
  base::Status FinishSession(const base::Context& ctx, std::string_view id,
                             base::Time ended_at,
                             std::optional<int64_t> exit_code, bool crashed,
                             int64_t duration_sec) override;
  base::Result<std::vector<sessions::PlaySession>> ListSessions(
      const base::Context& ctx, std::string_view instance_id,
      int64_t limit) override;
  base::Result<sessions::StatisticsTotals> SessionStatistics(
      const base::Context& ctx) override;
  base::Result<int64_t> InstancePlaytime(const base::Context& ctx,
                                         std::string_view instance_id) override;
  base::Status RecoverOpenSessions(const base::Context& ctx,
                                   base::Time now) override;

  // The settings document, overlaid on the defaults.
  base::Result<settings::Settings> GetSettings(
      const base::Context& ctx) override;
  base::Status SaveSettings(const base::Context& ctx,
                            const settings::Settings& settings) override;

  // Key and value texts of app_settings; a missing key reads as "".
  base::Result<std::string> GetSettingValue(const base::Context& ctx,
                                            std::string_view key);
  // app_settings is one key space that the settings document and the news state use as well.
  // Writing under one of their keys replaces that record's text, so generic callers need keys of
  // their own.
  base::Status SetSettingValue(const base::Context& ctx, std::string_view key,
                               std::string_view value);

  // News state.
  base::Result<std::optional<news::State>> LoadNewsState(
      const base::Context& ctx) override;
  base::Status SaveNewsState(const base::Context& ctx,
                             const news::State& state) override;

  // Favourite servers.
  base::Result<std::vector<servers::FavoriteServer>> ListFavoriteServers(
      const base::Context& ctx) override;
  base::Result<servers::FavoriteServer> GetFavoriteServer(
      const base::Context& ctx, std::string_view id) override;
  base::Status SaveFavoriteServer(
      const base::Context& ctx, const servers::FavoriteServer& server) override;
  base::Status DeleteFavoriteServer(const base::Context& ctx,
                                    std::string_view id) override;

  // Last known good configurations.
  base::Result<recovery::LastKnownGood> GetLastKnownGood(
      const base::Context& ctx, std::string_view instance_id) override;
  base::Status SaveLastKnownGood(
      const base::Context& ctx, const recovery::LastKnownGood& record) override;
  base::Status DeleteLastKnownGood(const base::Context& ctx,
                                   std::string_view instance_id) override;

 private:
  // Private, so that a store comes into being through Open and callers never hold one whose schema
  // is not migrated. `data_root` has to be absolute, as PathMapper requires.
  SqliteStore(std::unique_ptr<Connection> conn, std::string data_root);

  // Runs fn with the connection while holding the store's lock: a
  // transaction or cursor inside fn keeps every other caller waiting until
  // it ends. Methods never call each other from inside fn.
  template <typename Fn>
  auto Locked(const base::Context& ctx, Fn&& fn)
      -> std::invoke_result_t<Fn, Connection&> {
    // Taken before conn_ is looked at, so Close cannot drop the connection between the null check
    // and the end of fn. std::mutex is not recursive: a store method called from inside fn would
    // wait for a lock its own thread holds.
    std::scoped_lock lock(mu_);
    // Tested before the context, so a closed store answers kErrStoreClosed even to a caller whose
    // context is cancelled. The return type is that of fn, so fn must return a Status or Result
    // that base::Fail can convert to.
    if (!conn_) return base::Fail(kErrStoreClosed);
    // The context is checked after the wait for the lock. A call cancelled while it was queued
    // therefore returns the cancellation and fn does not run at all.
    if (base::Error err = ctx.Err()) return base::Fail(err);
    // Ties the context to the connection while fn runs. It is declared after the lock and so
    // destroyed before it, which means the next caller never finds this call's context still
    // attached.
    Connection::Interruptible interruptible(*conn_, ctx);
    return fn(*conn_);
  }

  // Guards conn_ and everything done through it. Code that uses conn_ directly instead of through
  // Locked has to hold this mutex itself.
  std::mutex mu_;
  std::unique_ptr<Connection> conn_;  // null once closed
  // Const and set at construction, so it may be read without the lock. The reference that DataRoot
  // returns stays valid after Close, for as long as the store lives.
  const PathMapper paths_;
};

}  // namespace kestrune::platform::sqlite
