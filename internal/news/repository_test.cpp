// The in-memory repository keeps the same contract as the stored state.
#include "internal/news/news_testing.hpp"
#include "internal/news/repository_testing.hpp"

namespace kestrune::news {
namespace {

struct MemoryFactory {
  std::shared_ptr<StateRepository> Make() {
    return std::make_shared<MemoryStateRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, NewsStateRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::news
