#pragma once
// The app draws with Cairo only. Opening the display otherwise probes OpenGL to choose its visuals,
// which loads the GL driver (with Mesa's software one, LLVM too) on the way to the first frame. A
// GDK_GL the user set is kept.

#include <glib.h>

namespace vokra::engine {

inline void skipGlProbe() { g_setenv("GDK_GL", "disable", FALSE); }

}  // namespace vokra::engine
