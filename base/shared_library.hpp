// Shared libraries opened while the process runs, when a feature first
// needs them, rather than by the loader at its start, and their functions
// looked up by name.
#pragma once

#include <dlfcn.h>

#include <string>

#include "base/error.hpp"

namespace base {

// Opens the library `soname` for the rest of the process.
inline Result<void*> OpenSharedLibrary(const char* soname) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return Fail(fmt::format("load {}: {}", soname, ::dlerror()));
  }
  return library;
}

// Points `fn` at the function `name` of `library`; false when it has none.
template <typename Fn>
bool FindFunction(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

}  // namespace base
