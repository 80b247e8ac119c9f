#include "engine/skip_gl_probe.h"
#include "runner/my_application.h"

int main(int argc, char** argv) {
  vokra::engine::skipGlProbe();
  MyApplication* app = my_application_new();
  int status = 1;
  try {
    status = g_application_run(G_APPLICATION(app), argc, argv);
  } catch (...) {
    g_object_unref(app);
    throw;
  }
  g_object_unref(app);
  return status;
}
