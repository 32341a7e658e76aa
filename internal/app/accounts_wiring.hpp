// The accounts feature's adapters of the composition root.
#pragma once

#include <utility>

#include "internal/accounts/ports.hpp"
#include "internal/mutations/gate.hpp"

namespace kestrune::app {

// The mutation gate as the accounts service sees it.
class AccountsGate final : public accounts::MutationGate {
 public:
  explicit AccountsGate(mutations::Gate& gate) : gate_(gate) {}
  base::Status Begin() override { return gate_.Begin(); }
  void End() override { gate_.End(); }

 private:
  mutations::Gate& gate_;
};

// The accounts service's instance clean-up, bound late: the launch
// coordinator that removes an account's session from the instances is built
// after the accounts service. Filled once during start-up and only read
// afterwards; while empty, the clean-up does nothing and succeeds.
class AccountCleanupCell {
 public:
  void Fill(accounts::InstanceCleanup cleanup) { cleanup_ = std::move(cleanup); }
  base::Status operator()(const base::Context& ctx,
                          std::string_view account_id) const {
    if (!cleanup_) return base::Ok();
    return cleanup_(ctx, account_id);
  }

 private:
  accounts::InstanceCleanup cleanup_;
};

}  // namespace kestrune::app
