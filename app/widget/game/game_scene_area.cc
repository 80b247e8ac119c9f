/*
 * Runs a game's loop on the widget's frame clock: tick() advances the scene through onTick and
 * queues a redraw, which reaches paint in on_draw(). The three callbacks may be left empty.
 */
#include "app/widget/game/game_scene_area.h"

namespace vokra {

GameSceneArea::GameSceneArea() {
  add_events(Gdk::BUTTON_PRESS_MASK);
  _tickId = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &GameSceneArea::tick, this, nullptr);
}

// Destroyed by the toolkit, the widget is already gone, and its tick with it.
GameSceneArea::~GameSceneArea() {
  if (_tickId && gobj()) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), _tickId);
}

gboolean GameSceneArea::tick(GtkWidget*, GdkFrameClock* clock, gpointer self) {
  auto* area = static_cast<GameSceneArea*>(self);
  ++area->_frames;
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  // -1 means no frame yet, so the first onTick gets 0 seconds.
  if (area->_startMicros < 0) area->_startMicros = now;
  if (area->onTick) area->onTick((now - area->_startMicros) / 1e6);
  area->queue_draw();
  return G_SOURCE_CONTINUE;
}

bool GameSceneArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (paint) paint(cr, get_allocated_width(), get_allocated_height());
  return true;
}

bool GameSceneArea::on_button_press_event(GdkEventButton* event) {
  // GDK adds a double-press event to the second press of a double click; the type test keeps it
  // from counting as another tap.
  if (event->type == GDK_BUTTON_PRESS && event->button == 1 && onTapDown) onTapDown(event->x, event->y);
  return false;
}

}  // namespace vokra
