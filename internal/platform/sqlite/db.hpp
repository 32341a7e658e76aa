// A small RAII layer over the SQLite 3 C API: one connection, its prepared
// statements, result rows and transactions, every failure a base::Error.
// Nothing here locks: the store serialises all use of a Connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"

namespace kestrune::platform::sqlite {

// The payload of every failure the library reports: its text is SQLite's
// own message ("UNIQUE constraint failed: instances.directory").
struct DatabaseError {
  int code = SQLITE_ERROR;  // extended result code
  std::string message;

  std::string Text() const { return message; }
  base::Error Unwrap() const { return {}; }
};

// The extended result code of the first DatabaseError in err's chain, or 0.
int DatabaseCode(const base::Error& err);
// Whether err is a UNIQUE or PRIMARY KEY constraint failure: a row with the
// same key exists.
bool IsUniqueViolation(const base::Error& err);

class Connection;

// One row of a result: the current row of a stepped statement. Every row
// converter takes a Row, so single-row reads and lists share converters.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int Type(int col) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  bool IsNull(int col) const { return Type(col) == SQLITE_NULL; }
  std::string Text(int col) const;  // NULL reads as ""
  std::optional<std::string> OptionalText(int col) const;
  int64_t Int(int col) const;  // NULL reads as 0
  std::optional<int64_t> OptionalInt(int col) const;
  double Real(int col) const;
  // Stored booleans are true only when exactly 1.
  bool Bool(int col) const { return !IsNull(col) && Int(col) == 1; }

 private:
  sqlite3_stmt* stmt_;
};

// SQL NULL for a bind.
struct Null {};

// A prepared statement borrowed from the connection's cache; destroying it
// resets it for the next user.
class Statement {
 public:
  Statement(Statement&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)),
        stmt_(std::exchange(other.stmt_, nullptr)),
        entry_(other.entry_) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binds the values to the parameters 1, 2, ... in order.
  template <typename... Args>
  base::Status Bind(const Args&... args) {
    int index = 0;
    base::Status status = base::Ok();
    ((status = status ? BindOne(++index, args) : status), ...);
    return status;
  }

  // Advances to the next row: true with a row, false at the end.
  base::Result<bool> Step();
  Row CurrentRow() const { return Row(stmt_); }

  // Runs to the end and returns the number of rows changed.
  base::Result<int64_t> Run();

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt, bool* in_use)
      : conn_(conn), stmt_(stmt), entry_(in_use) {}

  base::Status BindOne(int index, std::string_view value);
  base::Status BindOne(int index, const std::string& value) {
    return BindOne(index, std::string_view(value));
  }
  base::Status BindOne(int index, const char* value) {
    return BindOne(index, std::string_view(value));
  }
  base::Status BindOne(int index, int64_t value);
  base::Status BindOne(int index, int value) {
    return BindOne(index, int64_t{value});
  }
  base::Status BindOne(int index, bool value) {
    return BindOne(index, int64_t{value ? 1 : 0});
  }
  base::Status BindOne(int index, double value);
  base::Status BindOne(int index, Null);
  template <typename T>
  base::Status BindOne(int index, const std::optional<T>& value) {
    if (!value) return BindOne(index, Null{});
    return BindOne(index, *value);
  }

  Connection* conn_;
  sqlite3_stmt* stmt_;
  bool* entry_;  // the cache entry's in-use flag; null for a private one
};

class Connection {
 public:
  // Opens an existing database file read-write; never creates one.
  static base::Result<std::unique_ptr<Connection>> Open(
      const std::string& path);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Finalises the cached statements and closes the handle; later calls do
  // nothing.
  base::Status Close();

  // Runs a script of statements without results.
  base::Status Exec(std::string_view sql);

  // A statement for `sql`, from the cache when one is free.
  base::Result<Statement> Prepare(std::string_view sql);

  // Prepares, binds and runs a statement; the number of rows changed.
  template <typename... Args>
  base::Result<int64_t> Run(std::string_view sql, const Args&... args) {
    KST_ASSIGN(Statement stmt, Prepare(sql));
    KST_TRY(stmt.Bind(args...));
    return stmt.Run();
  }

  // The failure for a result code, with the connection's message.
  base::Error ErrorFor(int rc) const;

  // Lets a cancelled `ctx` interrupt the statements that run until the next
  // call; null ends it. The context must outlive that span.
  void SetInterrupt(const base::Context* ctx);

  // Hands the text of every statement prepared from now on to `observe`,
  // cached ones included; an empty function ends it. Lets a test look at
  // the plans of the statements a method really runs.
  void ObservePrepares(std::function<void(std::string_view)> observe) {
    observe_prepares_ = std::move(observe);
  }

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void Release(sqlite3_stmt* stmt, bool* in_use);

  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  sqlite3* db_;
  std::unordered_map<std::string, CachedStatement> cache_;
  const base::Context* interrupt_ctx_ = nullptr;
  std::function<void(std::string_view)> observe_prepares_;
};

// Whether the schema has a table of that name.
base::Result<bool> TableExists(Connection& conn, std::string_view table);

// A write transaction, rolled back when it ends without Commit.
class Transaction {
 public:
  static base::Result<Transaction> Begin(Connection& conn);
  Transaction(Transaction&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  base::Status Commit();
  // Ends the transaction without its changes; a no-op once ended.
  void Rollback();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace kestrune::platform::sqlite
