// The operations screen's controller: the stored operation records and the
// cancellation of running work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "internal/operations/manager.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/operation_dto.hpp"

namespace kestrune::bridge {

// Holds no state; the manager and the lifecycle must outlive it.
class OperationController {
 public:
  struct Ports {
    operations::Manager* operations = nullptr;
    const Lifecycle* lifecycle = nullptr;
  };

  explicit OperationController(Ports ports) : p_(ports) {}

  // Blocks until the cancelled worker has finished; takes no context, so
  // a call made while shut-down runs still waits for the worker.
  base::Status CancelOperation(std::string operation_id) const;
  // The number of finished records removed.
  base::Result<int64_t> ClearOperationHistory() const;
  base::Status DeleteOperation(std::string operation_id) const;
  // The 100 newest, newest first.
  base::Result<std::vector<OperationDto>> ListOperations() const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const OperationController> controller);

 private:
  base::Context Context() const { return p_.lifecycle->Context(); }

  Ports p_;
};

}  // namespace kestrune::bridge
