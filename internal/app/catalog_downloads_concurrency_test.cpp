// Ten download tasks at once, into ten instances, all needing one shared
// dependency: it is transferred once, and the manager's limit holds.
#include <set>
#include <thread>

#include "internal/app/mod_downloads_testing.hpp"

namespace kestrune::app {
namespace {

using testkit::Release;
using Serving = testkit::fake::Serving;

class CatalogDownloadsConcurrencyTest : public testkit::ModDownloadsTest {};

TEST_F(CatalogDownloadsConcurrencyTest, TasksShareADependencyDownloadedOnce) {
  constexpr int kTasks = 10;
  constexpr int kParallel = 3;
  // Served throttled, so the ten tasks have time to meet while this one transfer is still running.
  AddMod(2, "b", {Release("201", "b", "1.0.0", {}, Serving::kThrottled)});
  for (int k = 0; k < kTasks; ++k) {
    const std::string name = "m" + std::to_string(k);
    // Task k gets mod 10 + k, release 1000 + k and an instance of its own, so the tasks have
    // nothing but b in common.
    AddMod(10 + k, name,
           {Release(std::to_string(1000 + k), name, "1.0.0", {{"b", "*"}},
                    Serving::kThrottled)});
    AddInstance("i" + std::to_string(k), "Instance " + std::to_string(k),
                "1.21.0");
  }
  Start(kParallel);

  std::vector<mods::ModTaskOutcome> outcomes(kTasks);
  {
    // Each thread writes its own element of a vector that is never resized, so no lock is needed.
    // The block's end joins them all before the outcomes are read.
    std::vector<std::jthread> tasks;
    for (int k = 0; k < kTasks; ++k) {
      tasks.emplace_back([this, k, &outcomes] {
        outcomes[k] =
            Download(std::to_string(10 + k), {"i" + std::to_string(k)});
      });
    }
  }
  int installed = 0;
  for (int k = 0; k < kTasks; ++k) {
    const mods::ModTaskOutcome& out = outcomes[k];
    // A task that reaches b while another is transferring it may be refused; that is the one error
    // accepted here.
    if (out.error) {
      EXPECT_EQ(out.error.Text(),
                "MOD_DOWNLOAD_ALREADY_ACTIVE: B is already downloading");
    } else {
      ++installed;
      ASSERT_EQ(out.value.installations.size(), 1u);
      EXPECT_TRUE(out.value.installations[0].installed)
          << out.value.installations[0].message;
    }
    const std::vector<std::string> sources = Sources("i" + std::to_string(k));
    EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()).size(),
              sources.size());
    if (!out.error) {
      // For k = 4 the rows are moddb:14:1004 and moddb:2:201.
      EXPECT_EQ(sources,
                (std::vector<std::string>{"moddb:" + std::to_string(10 + k) +
                                              ":" + std::to_string(1000 + k),
                                          "moddb:2:201"}));
    }
  }
  // Without this, a run in which every task was refused could pass.
  EXPECT_GT(installed, 0);
  EXPECT_EQ(moddb_.Transfers("201"), 1);
  EXPECT_LE(moddb_.MostAtOnce(), kParallel);
}

}  // namespace
}  // namespace kestrune::app
