/*
 * Wraps an operation record for the page and leaves its JSON keys to the operations module.
 */
#include "internal/transport/bridge/operation_dto.hpp"

namespace kestrune::bridge {

OperationDto ToOperationDto(const operations::Operation& operation) {
  return OperationDto{operation};
}

Json ToJson(const OperationDto& dto) {
  return operations::ToJson(dto.operation);
}

}  // namespace kestrune::bridge
