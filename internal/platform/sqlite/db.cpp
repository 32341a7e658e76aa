#include "internal/platform/sqlite/db.hpp"

namespace kestrune::platform::sqlite {

namespace {

base::Error MakeError(int rc, std::string message) {
  return base::Error(DatabaseError{rc, std::move(message)});
}

// How many virtual-machine steps run between two looks at the context.
constexpr int kInterruptCheckSteps = 1000;

}  // namespace

int DatabaseCode(const base::Error& err) {
  const DatabaseError* db = base::As<DatabaseError>(err);
  return db ? db->code : 0;
}

bool IsUniqueViolation(const base::Error& err) {
  int code = DatabaseCode(err);
  return code == SQLITE_CONSTRAINT_UNIQUE ||
         code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// Row

int Row::Type(int col) const { return sqlite3_column_type(stmt_, col); }

std::string Row::Text(int col) const {
  const auto* text =
      reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (text == nullptr) return {};
  return std::string(text,
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Row::OptionalText(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Text(col);
}

int64_t Row::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::optional<int64_t> Row::OptionalInt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int(col);
}

double Row::Real(int col) const { return sqlite3_column_double(stmt_, col); }

// Statement

Statement::~Statement() {
  if (conn_ != nullptr) conn_->Release(stmt_, entry_);
}

base::Status Statement::BindOne(int index, std::string_view value) {
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return base::Fail(conn_->ErrorFor(rc));
  return base::Ok();
}

base::Status Statement::BindOne(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return base::Fail(conn_->ErrorFor(rc));
  return base::Ok();
}

base::Status Statement::BindOne(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return base::Fail(conn_->ErrorFor(rc));
  return base::Ok();
}

base::Status Statement::BindOne(int index, Null) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return base::Fail(conn_->ErrorFor(rc));
  return base::Ok();
}

base::Result<bool> Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return base::Fail(conn_->ErrorFor(rc));
}

base::Result<int64_t> Statement::Run() {
  while (true) {
    KST_ASSIGN(bool row, Step());
    if (!row) break;
  }
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

// Connection

base::Result<std::unique_ptr<Connection>> Connection::Open(
    const std::string& path) {
  sqlite3* db = nullptr;
  // No URI parsing: the path is a file name, whatever characters it holds.
  // NOFOLLOW refuses a link swapped in after the caller checked the path.
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                               SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return base::Fail(MakeError(rc, std::move(message)));
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() { (void)Close(); }

base::Status Connection::Close() {
  if (db_ == nullptr) return base::Ok();
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  cache_.clear();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    base::Error err = ErrorFor(rc);
    // A statement still open keeps the handle busy; let SQLite free it once
    // the statement is gone rather than leaking it.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return base::Fail(std::move(err));
  }
  db_ = nullptr;
  return base::Ok();
}

base::Error Connection::ErrorFor(int rc) const {
  if (rc == SQLITE_INTERRUPT && interrupt_ctx_ != nullptr &&
      interrupt_ctx_->Done()) {
    return interrupt_ctx_->Err();
  }
  std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  int code = db_ ? sqlite3_extended_errcode(db_) : rc;
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  return MakeError(code, std::move(message));
}

base::Status Connection::Exec(std::string_view sql) {
  std::string script(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if (rc == SQLITE_INTERRUPT) return base::Fail(ErrorFor(rc));
    return base::Fail(
        MakeError(sqlite3_extended_errcode(db_), std::move(text)));
  }
  return base::Ok();
}

base::Result<Statement> Connection::Prepare(std::string_view sql) {
  if (observe_prepares_) observe_prepares_(sql);
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end() && !it->second.in_use) {
    it->second.in_use = true;
    return Statement(this, it->second.stmt, &it->second.in_use);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return base::Fail(ErrorFor(rc));
  if (it == cache_.end()) {
    auto added =
        cache_.emplace(std::string(sql), CachedStatement{stmt, true}).first;
    return Statement(this, stmt, &added->second.in_use);
  }
  // The cached one is busy (a statement nested in its own cursor): use a
  // private one this time.
  return Statement(this, stmt, nullptr);
}

void Connection::Release(sqlite3_stmt* stmt, bool* in_use) {
  if (in_use == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  *in_use = false;
}

void Connection::SetInterrupt(const base::Context* ctx) {
  interrupt_ctx_ = ctx;
  if (ctx == nullptr) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return;
  }
  sqlite3_progress_handler(
      db_, kInterruptCheckSteps,
      [](void* arg) -> int {
        return static_cast<const base::Context*>(arg)->Done() ? 1 : 0;
      },
      const_cast<base::Context*>(ctx));
}

base::Result<bool> TableExists(Connection& conn, std::string_view table) {
  KST_ASSIGN(Statement stmt,
             conn.Prepare("SELECT COUNT(*) FROM sqlite_master WHERE "
                          "type='table' AND name=?"));
  KST_TRY(stmt.Bind(table));
  KST_ASSIGN(bool row, stmt.Step());
  return row && stmt.CurrentRow().Int(0) != 0;
}

// Transaction

base::Result<Transaction> Transaction::Begin(Connection& conn) {
  // IMMEDIATE takes the write lock at once: a deferred transaction that
  // upgrades later could fail with SQLITE_BUSY without waiting when another
  // process holds the file.
  KST_TRY(conn.Exec("BEGIN IMMEDIATE"));
  return Transaction(&conn);
}

Transaction::~Transaction() { Rollback(); }

base::Status Transaction::Commit() {
  if (conn_ == nullptr) return base::Fail("transaction has already ended");
  base::Status status = conn_->Exec("COMMIT");
  if (!status) {
    Rollback();
    return status;
  }
  conn_ = nullptr;
  return base::Ok();
}

void Transaction::Rollback() {
  if (conn_ == nullptr) return;
  // A failed statement may have rolled SQLite back already; ROLLBACK then
  // reports "no transaction is active", which is the state we want.
  (void)conn_->Exec("ROLLBACK");
  conn_ = nullptr;
}

}  // namespace kestrune::platform::sqlite
