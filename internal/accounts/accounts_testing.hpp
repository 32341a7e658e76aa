// An in-memory accounts::Repository, for tests of the services that read or
// write account records. It keeps the repository contract
// (repository_testing.hpp): like the stored rows, it never holds the
// session secrets.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/accounts/repository.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::accounts {

// Keeps account rows in a map keyed by id, with one mutex taken at the top of each public method,
// so that every call is atomic against the others. Both saves go through UpsertLocked, and the two
// selecting methods drop the old flags through ClearDefaultsLocked first. Rows are handed out as
// copies, so a caller can change what it got without touching the store.
class MemoryRepository final : public Repository {
 public:
  base::Result<std::vector<Account>> ListAccounts(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    std::vector<Account> out;
    for (const auto& [id, row] : rows_) out.push_back(row);
    // The map yields rows in id order and the stable sort keeps it for rows with equal flag and
    // name, so the listing is deterministic.
    std::ranges::stable_sort(out, [](const Account& a, const Account& b) {
      if (a.is_default != b.is_default) return a.is_default;
      return a.display_name < b.display_name;
    });
    return out;
  }

  base::Result<Account> GetAccount(const base::Context&,
                                   std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    if (it == rows_.end()) return base::Fail(NotFound());
    return it->second;
  }

  base::Status SaveAccount(const base::Context&,
                           const Account& account) override {
    std::scoped_lock lock(mu_);
    UpsertLocked(account, account.is_default);
    return base::Ok();
  }

  base::Status SaveAccountAndSelect(const base::Context&,
                                    const Account& account,
                                    bool select) override {
    std::scoped_lock lock(mu_);
    // Clearing and saving share one lock, so no reader sees the moment without a default.
    if (select) ClearDefaultsLocked();
    UpsertLocked(account, select || account.is_default);
    return base::Ok();
  }

  base::Status SetDefaultAccount(const base::Context&,
                                 std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    // The id is checked before any flag is cleared, so a failed call changes nothing.
    if (it == rows_.end()) return base::Fail(NotFound());
    ClearDefaultsLocked();
    it->second.is_default = true;
    return base::Ok();
  }

  base::Status DeleteAccount(const base::Context&,
                             std::string_view id) override {
    std::scoped_lock lock(mu_);
    if (rows_.erase(std::string(id)) == 0) return base::Fail(NotFound());
    return base::Ok();
  }

 private:
  static base::Error NotFound() {
    return errs::New(errs::kAccountNotFound, "Account not found");
  }

  // The caller must already hold mu_, which is not recursive.
  void UpsertLocked(const Account& account, bool is_default) {
    Account stored = account;
    stored.session_key.clear();
    stored.session_signature.clear();
    stored.is_default = is_default;
    // On an existing id try_emplace changes nothing, so the old creation time can still be read
    // before the row is overwritten.
    auto [it, inserted] = rows_.try_emplace(account.id, stored);
    if (!inserted) {
      stored.created_at = it->second.created_at;
      it->second = std::move(stored);
    }
  }

  void ClearDefaultsLocked() {
    for (auto& [id, row] : rows_) row.is_default = false;
  }

  std::mutex mu_;
  std::map<std::string, Account> rows_;
};

}  // namespace kestrune::accounts
