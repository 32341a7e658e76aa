// The instance services' storage ports. Each service gets the smallest port
// that covers what it calls; the store implements them all.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/accounts/account.hpp"
#include "internal/instances/instance.hpp"
#include "internal/mods/installed_mod.hpp"

namespace kestrune::instances {

class InstanceLister {
 public:
  virtual ~InstanceLister();
  // Most recently played (or, never played, created) first.
  virtual base::Result<std::vector<Instance>> ListInstances(
      const base::Context& ctx) = 0;
};

class InstanceGetter {
 public:
  virtual ~InstanceGetter();
  // INSTANCE_NOT_FOUND when there is no such instance.
  virtual base::Result<Instance> GetInstance(const base::Context& ctx,
                                             std::string_view id) = 0;
};

class InstanceSaver {
 public:
  virtual ~InstanceSaver();
  // An upsert that keeps the stored pin state and creation time of an
  // existing instance; INSTANCE_DIRECTORY_CONFLICT when another instance
  // has the directory, VALIDATION_ERROR for an unknown game client.
  virtual base::Status SaveInstance(const base::Context& ctx,
                                    const Instance& instance) = 0;
};

class InstanceDeleter {
 public:
  virtual ~InstanceDeleter();
  // Also removes the instance's mods, sessions and last-known-good record,
  // and clears it from favourite servers.
  virtual base::Status DeleteInstance(const base::Context& ctx,
                                      std::string_view id) = 0;
};

class QueryRepository : public virtual InstanceLister,
                        public virtual InstanceGetter {};

class CreateRepository : public virtual InstanceLister,
                         public virtual InstanceSaver,
                         public virtual InstanceDeleter {
 public:
  // Whether an instance other than `except_id` uses the directory.
  virtual base::Result<bool> IsDirectoryUsed(const base::Context& ctx,
                                             std::string_view directory,
                                             std::string_view except_id) = 0;
};

class UpdateRepository : public virtual InstanceGetter,
                         public virtual InstanceSaver {
 public:
  // Changes only the pin state (not the update time) and returns the row.
  virtual base::Result<Instance> SetInstancePinned(const base::Context& ctx,
                                                   std::string_view id,
                                                   bool pinned) = 0;
};

class DeleteRepository : public virtual InstanceGetter,
                         public virtual InstanceDeleter {};

class CloneRepository : public virtual InstanceGetter,
                        public virtual InstanceSaver,
                        public virtual InstanceDeleter {};

class PackageRepository : public virtual InstanceGetter,
                          public virtual InstanceSaver,
                          public virtual InstanceDeleter {};

// The installed mods a clone or a package copies.
class CloneModRepository {
 public:
  virtual ~CloneModRepository();
  virtual base::Result<std::vector<mods::InstalledMod>> ListMods(
      const base::Context& ctx, std::string_view instance_id) = 0;
  virtual base::Status SaveMod(const base::Context& ctx,
                               const mods::InstalledMod& mod) = 0;
};
using PackageModStore = CloneModRepository;

class AccountReader {
 public:
  virtual ~AccountReader();
  // ACCOUNT_NOT_FOUND when there is no such account.
  virtual base::Result<accounts::Account> GetAccount(const base::Context& ctx,
                                                     std::string_view id) = 0;
};

// Removes what the recovery service keeps of a deleted instance.
using RecoveryCleaner =
    std::function<base::Status(const base::Context&, std::string_view)>;

}  // namespace kestrune::instances
