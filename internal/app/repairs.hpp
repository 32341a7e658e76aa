// The start-up repairs that go over the whole library: what a killed run
// left in the instances' folders and records. The wiring adds them in the
// order they must run; the container runs them once the window has asked
// for its page, and holds the page's calls until they have ended.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "internal/instances/instance.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::app {

class StartupRepairs {
 public:
  // The instance list as the store holds it, read once before the first
  // repair. A repair that removes instances takes them out, so that the
  // next one sees what is left.
  using Library = base::Result<std::vector<instances::Instance>>;
  using Repair = std::function<base::Status(Library&)>;

  explicit StartupRepairs(std::shared_ptr<platform::sqlite::Database> database)
      : database_(std::move(database)) {}

  // Adds a repair after those added so far.
  void Add(Repair repair) { repairs_.push_back(std::move(repair)); }

  // Runs every repair in order on the calling thread; the first failure ends
  // the run and is returned. Once only: the repairs are gone afterwards.
  base::Status Run();

 private:
  std::shared_ptr<platform::sqlite::Database> database_;
  std::vector<Repair> repairs_;
};

}  // namespace kestrune::app
