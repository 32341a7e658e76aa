// The page's form of an operation record, which several controllers return
// (an install, an import): the keys of the operation events' payload, so a
// record the page listed and one an event brought read alike.
#pragma once

#include "internal/operations/operation.hpp"
#include "internal/transport/bridge/record.hpp"

namespace kestrune::bridge {

// Every field is carried; the resource id, error code and message are left
// out when absent, the title key and parameters when empty, the start and
// end times until the operation has started or finished.
struct OperationDto {
  operations::Operation operation;
};

OperationDto ToOperationDto(const operations::Operation& operation);
Json ToJson(const OperationDto& dto);

}  // namespace kestrune::bridge
