// InstanceRows: the instances table. Every method runs inside the
// database's locked section; the adapter keeps the database alive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/instances/repository.hpp"
#include "internal/launching/ports.hpp"
#include "internal/recovery/ports.hpp"
#include "internal/platform/sqlite/database.hpp"

namespace kestrune::platform::sqlite {

// One object serves interfaces from instances, launching and recovery, so a single override here
// can satisfy several bases that declare the same function. A changed signature must still match
// each of them.
class InstanceRows final : public instances::QueryRepository,
                           public instances::CreateRepository,
                           public instances::UpdateRepository,
                           public instances::DeleteRepository,
                           public instances::CloneRepository,
                           public instances::PackageRepository,
                           public launching::InstanceReader,
                           public recovery::InstanceReader {
 public:
  // The pointer must not be null, because the methods use it without a check.
  explicit InstanceRows(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Latest activity comes first, and one row that cannot be converted fails the whole list.
  base::Result<std::vector<instances::Instance>> ListInstances(
      const base::Context& ctx) override;

  base::Result<instances::Instance> GetInstance(const base::Context& ctx,
                                                std::string_view id) override;

  // Inserts or updates by id. Saving an existing id does not change its pin state or creation
  // time, whatever the argument holds.
  base::Status SaveInstance(const base::Context& ctx,
                            const instances::Instance& instance) override;

  // Returns the instance as stored after the change, or an error for an unknown id.
  base::Result<instances::Instance> SetInstancePinned(const base::Context& ctx,
                                                      std::string_view id,
                                                      bool pinned) override;

  // An unknown id is an error here, so a repeated delete fails.
  base::Status DeleteInstance(const base::Context& ctx,
                              std::string_view id) override;

  // A targeted update of the run state; an unknown id changes nothing.
  base::Status SaveInstanceRunState(const base::Context& ctx,
                                    std::string_view id,
                                    std::string_view status,
                                    std::optional<base::Time> last_played_at,
                                    base::Time updated_at) override;

  // Pass the id of the instance being edited as except_id, so that its own directory does not
  // count as used.
  base::Result<bool> IsDirectoryUsed(const base::Context& ctx,
                                     std::string_view directory,
                                     std::string_view except_id) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kestrune::platform::sqlite
