// The in-memory repository keeps the same contract as the stored rows.
#include "internal/versions/repository_testing.hpp"
#include "internal/versions/versions_testing.hpp"

namespace kestrune::versions {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, VersionRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::versions
