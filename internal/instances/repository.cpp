/*
 * Defines the storage ports' virtual destructors out of line, so their vtables need not be emitted
 * in every including file.
 */
#include "internal/instances/repository.hpp"

namespace kestrune::instances {

InstanceLister::~InstanceLister() = default;
InstanceGetter::~InstanceGetter() = default;
InstanceSaver::~InstanceSaver() = default;
InstanceDeleter::~InstanceDeleter() = default;
CloneModRepository::~CloneModRepository() = default;
AccountReader::~AccountReader() = default;

}  // namespace kestrune::instances
