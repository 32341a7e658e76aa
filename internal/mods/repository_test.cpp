// The in-memory repository keeps the same contract as the stored rows.
#include "internal/mods/mods_testing.hpp"
#include "internal/mods/repository_testing.hpp"

namespace kestrune::mods {
namespace {

struct MemoryFactory {
  std::shared_ptr<Repository> Make() {
    auto repo = std::make_shared<testkit::MemoryRepository>();
    repo->AddInstance(
        {"a", "Instance a", DataRoot() + "/instances/a", "1.21.0"});
    repo->AddInstance(
        {"b", "Instance b", DataRoot() + "/instances/b", "1.21.0"});
    return repo;
  }
  std::string DataRoot() { return "/data"; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ModRepositoryContract, MemoryFactory);

}  // namespace
}  // namespace kestrune::mods
