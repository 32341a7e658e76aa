/*
 * Forwards the page's operation calls to the operations manager, with the lifecycle's context
 * where the manager is given one, and turns listed records into their page form. BindTo registers
 * the methods under the names the page calls.
 */
#include "internal/transport/bridge/operation_controller.hpp"

#include <utility>

namespace kestrune::bridge {

base::Status OperationController::CancelOperation(
    std::string operation_id) const {
  return p_.operations->Cancel(operation_id);
}

base::Result<int64_t> OperationController::ClearOperationHistory() const {
  return p_.operations->Clear(Context());
}

base::Status OperationController::DeleteOperation(
    std::string operation_id) const {
  return p_.operations->Delete(Context(), operation_id);
}

base::Result<std::vector<OperationDto>> OperationController::ListOperations()
    const {
  // A failed List ends the call with its error, so the conversion below sees a complete list.
  KST_ASSIGN(std::vector<operations::Operation> listed,
             p_.operations->List(Context()));
  return EachAs(listed, ToOperationDto);
}

void OperationController::BindTo(
    Dispatcher& dispatcher,
    std::shared_ptr<const OperationController> controller) {
  // The pointer is moved in the last binding only; moved earlier, it could be null for the
  // bindings after it.
  dispatcher.Bind("OperationController")
      .Method("CancelOperation", controller,
              &OperationController::CancelOperation)
      .Method("ClearOperationHistory", controller,
              &OperationController::ClearOperationHistory)
      .Method("DeleteOperation", controller,
              &OperationController::DeleteOperation)
      .Method("ListOperations", std::move(controller),
              &OperationController::ListOperations);
}

}  // namespace kestrune::bridge
