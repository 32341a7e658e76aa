// Database: the launcher's one SQLite file. It owns the connection, migrates
// the schema at Open and serialises every use of the connection; the row
// adapters (one per domain area, *_rows.hpp) implement the domain ports over
// it. Callers outside this package never see the SQLite library.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/platform/sqlite/stored_paths.hpp"

namespace kestrune::platform::sqlite {

// What every adapter method returns once the database has been closed.
extern const base::Error kErrStoreClosed;  // "database is closed"

class Connection;

class Database {
 public:
  // Opens (creating it when missing) the database file at `path`, secures
  // it and applies the pending migrations. Failures are returned unwrapped.
  static base::Result<std::shared_ptr<Database>> Open(const std::string& path);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Closes the handle. Later calls, and every adapter method called
  // afterwards, return kErrStoreClosed instead of touching it.
  base::Status Close();

  // The absolute folder of the database file, fixed at Open.
  const std::string& DataRoot() const { return paths_.root(); }
  // How paths inside that folder are stored and handed out.
  const PathMapper& Paths() const { return paths_; }

  // Rewrites stored absolute paths under either root into relative ones, in
  // one transaction: all or nothing.
  base::Status RelocatePaths(const base::Context& ctx,
                             std::string_view old_root,
                             std::string_view new_root);

  // Runs fn with the connection while holding the database's lock: a
  // transaction or cursor inside fn keeps every other caller waiting until
  // it ends. Fails with kErrStoreClosed once closed and with the context's
  // error once it is done; a context cancelled while fn runs interrupts the
  // statement. Adapters never call each other from inside fn.
  template <typename Fn>
  auto Locked(const base::Context& ctx, Fn&& fn)
      -> std::invoke_result_t<Fn, Connection&> {
    Section section(*this, ctx);
    if (section.error()) return base::Fail(section.error());
    return fn(section.connection());
  }

 private:
  // The locked section: the lock, the closed and cancelled checks and the
  // interrupt hook, for as long as it lives.
  class Section {
   public:
    Section(Database& db, const base::Context& ctx);
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    ~Section();

    const base::Error& error() const { return error_; }
    Connection& connection() { return *conn_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Connection* conn_ = nullptr;  // null when error_ is set
    base::Error error_;
  };

  Database(std::unique_ptr<Connection> conn, std::string data_root);

  std::mutex mu_;
  std::unique_ptr<Connection> conn_;  // null once closed
  const PathMapper paths_;
};

}  // namespace kestrune::platform::sqlite
