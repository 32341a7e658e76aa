// The instance services' ports to instance folders: allocating a new one
// and removing one whole.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace kestrune::instances {

// A folder being prepared for a new instance. It holds the storage lock
// from allocation until Commit or Rollback, so creations run one at a time
// through their whole preparation; dropped unreleased, it rolls back.
class DirectoryAllocation {
 public:
  virtual ~DirectoryAllocation();
  // The absolute folder path.
  virtual const std::string& Directory() const = 0;
  // Keeps everything and releases the lock; later calls do nothing.
  virtual void Commit() = 0;
  // Undoes the allocation and releases the lock; after Commit or a first
  // Rollback it does nothing and reports no failure.
  virtual base::Status Rollback() = 0;
};

class DirectoryStorage {
 public:
  virtual ~DirectoryStorage();
  // Waits for the storage lock, then creates or adopts the folder and
  // marks it as the instance's. INSTANCE_DIRECTORY_CONFLICT when another
  // instance's marker is there; on any failure nothing is held.
  virtual base::Result<std::unique_ptr<DirectoryAllocation>> Allocate(
      const std::string& directory, const std::string& instance_id) = 0;
};

// A folder moved aside for removal: restore puts it back, finalize removes
// it. Both are empty when nothing was there to stage.
struct StagedRemoval {
  std::function<base::Status()> restore;
  std::function<base::Status()> finalize;
};

// Removes a whole managed instance folder; refuses any other.
using DirectoryRemover = std::function<base::Status(const std::string&)>;
// Moves a managed instance folder aside before its record goes.
using DirectoryRemovalStager =
    std::function<base::Result<StagedRemoval>(const std::string&)>;

}  // namespace kestrune::instances
