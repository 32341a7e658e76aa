/*
 * Holds the out-of-line definition of the storage port's virtual destructor.
 */
#include "internal/news/repository.hpp"

namespace kestrune::news {

StateRepository::~StateRepository() = default;

}  // namespace kestrune::news
