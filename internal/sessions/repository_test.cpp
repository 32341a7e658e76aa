// The in-memory repository keeps the same contract as the stored rows.
#include "internal/sessions/repository_testing.hpp"
#include "internal/sessions/sessions_testing.hpp"

namespace kestrune::sessions {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SessionRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::sessions
