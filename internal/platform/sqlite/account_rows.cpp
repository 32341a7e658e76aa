// The accounts table. Session secrets never reach it.
#include "internal/platform/sqlite/account_rows.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/format.hpp"
#include "internal/platform/sqlite/queries.hpp"

namespace kestrune::platform::sqlite {

namespace {

using accounts::Account;

// Reads and writes account rows; each repository method hands db_->Locked a lambda that receives
// the connection and runs its SQL there. This column list is spliced into both SELECTs and the
// upsert, and ToAccount reads columns by position, so a change in its order has to be made in the
// upsert's bound values and in ToAccount too. Moving the default from one account to another takes
// two statements, so those methods wrap them in a transaction and clear the old flag before
// setting the new one.
constexpr std::string_view kAccountColumns =
    "id, username, display_name, email, uid, status, is_default, "
    "last_validated_at, created_at, updated_at";

base::Error AccountNotFound() {
  return errs::New(errs::kAccountNotFound, "Account not found");
}

// Index 0 is id and index 9 is updated_at, following kAccountColumns. Only last_validated_at is
// read as optional, so a NULL there is passed on as absent.
Account ToAccount(const Row& row) {
  Account out;
  out.id = row.Text(0);
  out.username = row.Text(1);
  out.display_name = row.Text(2);
  out.email = row.Text(3);
  out.uid = row.Text(4);
  out.status = row.Text(5);
  out.is_default = row.Bool(6);
  out.last_validated_at = ParseOptionalTS(row.OptionalText(7));
  out.created_at = ParseTS(row.Text(8));
  out.updated_at = ParseTS(row.Text(9));
  return out;
}

// The flag to store comes from `is_default`, not from account.is_default, so a caller can select
// an account without copying it.
base::Status UpsertAccount(Connection& conn, const Account& account,
                           bool is_default) {
  // The update list leaves out created_at, so saving an existing id again keeps its first creation
  // time while updated_at moves on.
  static const std::string sql = fmt::format(
      "INSERT INTO accounts ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET username=excluded.username, "
      "display_name=excluded.display_name, email=excluded.email, "
      "uid=excluded.uid, status=excluded.status, "
      "is_default=excluded.is_default, "
      "last_validated_at=excluded.last_validated_at, "
      "updated_at=excluded.updated_at",
      kAccountColumns);
  return Done(conn.Run(sql, account.id, account.username, account.display_name,
                       account.email, account.uid, account.status, is_default,
                       TS(account.last_validated_at), TS(account.created_at),
                       TS(account.updated_at)));
}

// There is no WHERE clause: every row loses the flag. Callers run this inside a transaction that
// then writes the new default.
base::Status ClearDefaults(Connection& conn) {
  return Done(conn.Run("UPDATE accounts SET is_default=0"));
}

}  // namespace

// is_default is 1 or 0, so descending order puts the default account first and sorts the rest by
// display name.
base::Result<std::vector<Account>> AccountRows::ListAccounts(
    const base::Context& ctx) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM accounts ORDER BY is_default DESC, display_name",
      kAccountColumns);
  return db_->Locked(
      ctx, [&](Connection& conn) { return QueryList(conn, sql, ToAccount); });
}

base::Result<Account> AccountRows::GetAccount(const base::Context& ctx,
                                              std::string_view id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM accounts WHERE id = ?", kAccountColumns);
  return db_->Locked(ctx, [&](Connection& conn) {
    return Required(QueryOne(conn, sql, ToAccount, id), AccountNotFound());
  });
}

// Stores the flag as the account carries it and leaves the other rows alone; SaveAccountAndSelect
// is the call that moves the default.
base::Status AccountRows::SaveAccount(const base::Context& ctx,
                                      const Account& account) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return UpsertAccount(conn, account, account.is_default);
  });
}

base::Status AccountRows::SaveAccountAndSelect(const base::Context& ctx,
                                               const Account& account,
                                               bool select) {
  // One transaction: no reader sees a moment with no default or with two.
  return db_->Locked(ctx, [&](Connection& conn) -> base::Status {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    // Clearing has to come before the upsert, or it would wipe the flag just written. With select
    // true and account.is_default false, the row is still stored as the default.
    if (select) KST_TRY(ClearDefaults(conn));
    KST_TRY(UpsertAccount(conn, account, select || account.is_default));
    return tx.Commit();
  });
}

base::Status AccountRows::SetDefaultAccount(const base::Context& ctx,
                                            std::string_view id) {
  return db_->Locked(ctx, [&](Connection& conn) -> base::Status {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    KST_TRY(ClearDefaults(conn));
    // An unknown id rolls back, so the previous default stays.
    KST_TRY(RequireChange(
        conn.Run("UPDATE accounts SET is_default=1 WHERE id=?", id),
        AccountNotFound()));
    return tx.Commit();
  });
}

// A delete that removes no row is reported as AccountNotFound, so deleting the same id twice fails
// the second time.
base::Status AccountRows::DeleteAccount(const base::Context& ctx,
                                        std::string_view id) {
  return db_->Locked(ctx, [&](Connection& conn) {
    return RequireChange(conn.Run("DELETE FROM accounts WHERE id = ?", id),
                         AccountNotFound());
  });
}

}  // namespace kestrune::platform::sqlite
