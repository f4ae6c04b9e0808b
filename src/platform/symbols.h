#pragma once

#include <dlfcn.h>

namespace vandrel {

// Points `slot` at the function `name` of a library opened with dlopen;
// false when the library has no such function.
template <class F> bool bind_symbol(void *lib, const char *name, F &slot) {
  slot = reinterpret_cast<F>(::dlsym(lib, name));
  return slot != nullptr;
}

} // namespace vandrel
