// Removes an installed version: always its record, and on request its
// files, which are deleted only from a folder inside the data folder that
// carries the launcher's marker with the same ID. Refused while an
// instance still uses the version or while it is being installed. Holds one
// admission of the mutation gate for the whole removal.
#pragma once

#include <functional>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/events/publisher.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::versions {

class RemovalService {
 public:
  struct Ports {
    Repository* repository = nullptr;
    References* references = nullptr;
    Filesystem* filesystem = nullptr;
    mutations::MutationGate* gate = nullptr;
    events::Publisher* events = nullptr;
    // Whether an install of the version runs; absent: none ever does.
    std::function<bool(std::string_view id)> installing;
  };

  explicit RemovalService(Ports ports);

  // Publishes "version:removed" {"id": trimmed id} on success.
  base::Status Remove(const base::Context& ctx, std::string_view id,
                      bool delete_files);

 private:
  base::Status RemoveAdmitted(const base::Context& ctx, std::string_view id,
                              bool delete_files);

  Ports ports_;
};

}  // namespace kestrune::versions
