#include <gdk/gdk.h>

#include <clocale>

#include "engine/project.h"
#include "engine/skip_gl_probe.h"
#include "engine/text_warm_up.h"
#include "runner/my_application.h"

int main(int argc, char** argv) {
  vokra::engine::skipGlProbe();
  // The first frame's text is laid out on a thread of its own while the toolkit starts. That needs the
  // desktop's text settings, so the display opens first, in the locale the toolkit would set.
  std::setlocale(LC_ALL, "");
  if (gdk_init_check(nullptr, nullptr)) {
    vokra::engine::TextWarmUp::startForProcess(vokra::engine::Project::create()->assetsPath() + "/" +
                                               vokra::engine::kFirstFrameTextAsset);
  }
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
