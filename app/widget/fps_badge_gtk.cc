/*
 * Shows the running frame rate in a label that follows two observables, the estimate and the
 * overlay switch. A change of either runs `refresh`, which sets visibility and text but reloads
 * the style sheet only when the slow state flips or `setDark` has cleared the remembered one.
 */
#include "app/widget/fps_badge_gtk.h"

#include <gtkmm.h>

#include <cstdio>

#include "app/services/performance_watchdog.h"

namespace vokra {

FpsBadge::FpsBadge(bool dark) : _dark(dark), _css(Gtk::CssProvider::create()) {
  set_name("e2e_fps_badge");
  set_margin_start(16);
  set_margin_end(16);
  set_margin_top(4);
  set_margin_bottom(4);
  // One step above application priority, so these rules win over the app's own style sheet.
  get_style_context()->add_provider(_css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  _fps = PerformanceWatchdog::currentFps.listen([this](const double&) { refresh(); });
  _shown = PerformanceWatchdog::showFpsOverlay.listen([this](const bool&) { refresh(); });
  refresh();
}

void FpsBadge::setDark(bool dark) {
  _dark = dark;
  // Forgetting the loaded style makes the next visible refresh load the new colours, even if the
  // speed class is unchanged.
  _look.reset();
  refresh();
}

void FpsBadge::refresh() {
  const bool shown = PerformanceWatchdog::showFpsOverlay.get();
  set_visible(shown);
  if (!shown) return;  // the estimate changes every frame; a hidden badge does nothing with it
  const double fps = PerformanceWatchdog::currentFps.get();
  char text[32];
  std::snprintf(text, sizeof text, "FPS: %.1f", fps);
  set_text(text);
  const bool slow = fps < 45;
  // An empty `_look` equals neither value, so the first visible refresh loads a style. A rate of
  // 44.9 is slow, 45.0 is not.
  if (_look == slow) return;
  _look = slow;
  const char* background = slow ? "rgba(244,67,54,0.85)" : _dark ? "rgba(255,255,255,0.12)" : "rgba(0,0,0,0.08)";
  const char* color = slow ? "#FFFFFF" : _dark ? "rgba(255,255,255,0.60)" : "rgba(0,0,0,0.54)";
  _css->load_from_data(std::string("#e2e_fps_badge { font: bold 10px monospace; padding: 3px 8px; border-radius: 4px;"
                                   " background-color: ") +
                       background + "; color: " + color + "; }");
}

}  // namespace vokra
