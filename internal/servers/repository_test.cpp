// The in-memory repository keeps the same contract as the stored rows.
#include "internal/servers/repository_testing.hpp"
#include "internal/servers/servers_testing.hpp"

namespace kestrune::servers {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ServerRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::servers
