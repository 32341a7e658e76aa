#include "internal/app/repairs.hpp"

#include "base/context.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"

namespace kestrune::app {

base::Status StartupRepairs::Run() {
  std::vector<Repair> repairs = std::move(repairs_);
  repairs_.clear();
  platform::sqlite::InstanceRows rows(database_);
  Library library = rows.ListInstances(base::Context::Background());
  for (Repair& repair : repairs) KST_TRY(repair(library));
  return base::Ok();
}

}  // namespace kestrune::app
