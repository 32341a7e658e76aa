// The in-memory store keeps the same contract as the stored rows.
#include "internal/instances/instances_testing.hpp"
#include "internal/instances/repository_testing.hpp"

namespace kestrune::instances {
namespace {

struct MemoryFactory {
  std::shared_ptr<MemoryRepository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, InstanceRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::instances
