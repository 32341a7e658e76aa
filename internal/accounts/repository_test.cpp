// The in-memory repository keeps the same contract as the stored rows.
#include "internal/accounts/accounts_testing.hpp"
#include "internal/accounts/repository_testing.hpp"

namespace kestrune::accounts {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, AccountRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::accounts
