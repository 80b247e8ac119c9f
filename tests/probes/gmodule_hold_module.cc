// A module whose check hook, which GModule runs under its own lock, stays there until the probe lets it
// go on and then loads a second module: what a thread loading a sound plugin does.
#include <gmodule.h>
#include <unistd.h>

#include <cstdlib>

extern "C" G_MODULE_EXPORT const gchar* g_module_check_init(GModule*) {
  const int held = std::atoi(g_getenv("PROBE_HELD_FD")), go = std::atoi(g_getenv("PROBE_GO_FD"));
  char c = 'h';
  if (write(held, &c, 1) != 1 || read(go, &c, 1) != 1) return "the probe's pipes closed";
  return g_module_open(g_getenv("PROBE_LATE_MODULE"), G_MODULE_BIND_LOCAL) ? nullptr : "no late module";
}
