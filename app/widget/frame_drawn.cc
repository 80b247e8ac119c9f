#include "app/widget/frame_drawn.h"

#include <gtk/gtk.h>

#include "app/util/completion.h"
#include "engine/async/runtime.h"

namespace vokra {

Task<void> frameDrawn(Gtk::Widget& widget) {
  GdkFrameClock* clock = widget.get_realized() ? gtk_widget_get_frame_clock(widget.gobj()) : nullptr;
  if (!clock) {
    co_await engine::yieldToLoop();
    co_return;
  }
  Completion<bool> drawn;
  // The work goes on from the loop, not inside the frame's own signal.
  auto* hook = new Completion<bool>(drawn);
  g_object_ref(clock);
  const gulong id = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
        engine::runNext([drawn = *static_cast<Completion<bool>*>(data)]() mutable { drawn.complete(true); });
      }),
      hook, +[](gpointer data, GClosure*) { delete static_cast<Completion<bool>*>(data); }, GConnectFlags(0));
  // A frame, without drawing the page again: the spinner draws itself.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  auto fallback = engine::Timer::once(std::chrono::milliseconds(100), [drawn]() mutable { drawn.complete(false); });
  co_await drawn.wait();
  g_signal_handler_disconnect(clock, id);
  g_object_unref(clock);
}

}  // namespace vokra
