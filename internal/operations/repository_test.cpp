// The in-memory repository keeps the same contract as the stored rows.
#include "internal/operations/operations_testing.hpp"
#include "internal/operations/repository_testing.hpp"

namespace kestrune::operations {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, OperationRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::operations
