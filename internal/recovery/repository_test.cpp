// The in-memory repository keeps the same contract as the stored rows.
#include "internal/recovery/recovery_testing.hpp"
#include "internal/recovery/repository_testing.hpp"

namespace kestrune::recovery {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, LastKnownGoodRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::recovery
