/*
 * Wraps dlopen and dlsym so that a missing library or function surfaces as an exception.
 */
#include "engine/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace vokra::engine {

SharedLibrary::SharedLibrary(const char* soname) : _soname(soname) {
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  _handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!_handle) throw std::runtime_error("无法加载 " + _soname + ": " + dlerror());
}

void* SharedLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(_handle, name);
  if (!address) throw std::runtime_error(_soname + " 缺少函数 " + name);
  return address;
}

}  // namespace vokra::engine
