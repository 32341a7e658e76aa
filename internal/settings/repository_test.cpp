// The in-memory repository keeps the same contract as the stored document.
#include "internal/settings/repository_testing.hpp"
#include "internal/settings/settings_testing.hpp"

namespace kestrune::settings {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    return std::make_shared<MemoryRepository>();
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SettingsRepositoryContract,
                               MemoryFactory);

}  // namespace
}  // namespace kestrune::settings
