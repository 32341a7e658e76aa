#include "internal/operations/repository.hpp"

namespace kestrune::operations {

Repository::~Repository() = default;
WorkerOwner::~WorkerOwner() = default;

}  // namespace kestrune::operations
