#pragma once
// A shared library opened at run time, for libraries that only some paths of the program need: they are
// not loaded, relocated and initialised on the way to the first frame.

#include <string>

namespace vokra::engine {

class SharedLibrary {
 public:
  // Opens `soname` (never closed: the library's global state lives until the process ends); throws
  // std::runtime_error naming the library when it cannot be loaded.
  explicit SharedLibrary(const char* soname);

  // Points `fn` at the function `name`; throws std::runtime_error when the library lacks it.
  template <class Fn>
  void bind(Fn& fn, const char* name) const {
    fn = reinterpret_cast<Fn>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;

  void* _handle = nullptr;
  std::string _soname;
};

}  // namespace vokra::engine
