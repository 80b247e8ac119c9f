#pragma once
// Sole ownership of a plain GObject (one without a C++ wrapper): unreferenced when the pointer goes.

#include <glib-object.h>

#include <memory>

namespace vokra::engine {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace vokra::engine
