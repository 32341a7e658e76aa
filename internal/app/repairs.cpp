/*
 * Runs the queued start-up repairs on one instance list read up front, so that each repair works
 * on what the earlier ones left in it.
 */
#include "internal/app/repairs.hpp"

#include <chrono>

#include "base/context.hpp"
#include "base/log.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"

namespace kestrune::app {

base::Status StartupRepairs::Run() {
  // Taken out before anything runs, so a second call finds no repairs; the clear gives the
  // moved-from vector a known state.
  std::vector<Repair> repairs = std::move(repairs_);
  repairs_.clear();
  const auto start = std::chrono::steady_clock::now();
  platform::sqlite::InstanceRows rows(database_);
  // A failed read doesn't end the run: the log shows -1 and the repairs are handed the error.
  Library library = rows.ListInstances(base::Context::Background());
  base::log::Debug(
      "wire: read the instances for the start-up repairs",
      {{"instances", library ? static_cast<int64_t>(library->size()) : -1},
       {"duration", std::chrono::duration_cast<base::Duration>(
                        std::chrono::steady_clock::now() - start)}});
  for (Repair& repair : repairs) KST_TRY(repair(library));
  return base::Ok();
}

}  // namespace kestrune::app
