#include "app/widget/bottom_nav/modal_layer.h"

#include "app/util/easing.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/escape_closes.h"
#include "engine/async/runtime.h"

namespace vokra {

ModalLayer* ModalLayer::open(Gtk::Overlay& host, Gtk::Widget& content, Color barrier, const std::string& barrierLabel,
                             std::chrono::milliseconds entry) {
  auto* layer = Gtk::make_managed<ModalLayer>(host, content, barrier);
  if (entry.count() > 0) {
    content.set_opacity(0);
    auto startUs = std::make_shared<gint64>(-1);
    content.add_tick_callback([&content, startUs, entry](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const gint64 now = clock->get_frame_time();
      if (*startUs < 0) *startUs = now;
      const double t = std::min(1.0, (now - *startUs) / 1000.0 / static_cast<double>(entry.count()));
      content.set_opacity(easeOutCubic(t));
      return t < 1.0;
    });
  }
  layer->set_name(barrierLabel);
  if (auto accessible = layer->get_accessible()) accessible->set_name(barrierLabel);
  host.add_overlay(*layer);
  layer->show_all();
  escapeClosesLayer(*layer, [layer] { layer->close(); });  // as a tap outside the content
  return layer;
}

ModalLayer::ModalLayer(Gtk::Overlay& host, Gtk::Widget& content, Color barrier)
    : _host(host), _content(content), _barrier(barrier) {
  set_visible_window(true);
  set_app_paintable(true);
  set_halign(Gtk::ALIGN_FILL);
  set_valign(Gtk::ALIGN_FILL);
  add_events(Gdk::BUTTON_PRESS_MASK);
  add(content);
}

bool ModalLayer::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The page is already drawn beneath in the same buffer: the barrier only dims it.
  frame::setSource(cr, _barrier);
  cr->paint();
  return Gtk::EventBox::on_draw(cr);
}

bool ModalLayer::on_button_press_event(GdkEventButton* event) {
  // Presses on the content are handled by it; what reaches the barrier outside it closes the layer.
  // The content's allocation is in this layer's window, as the event is.
  const Gtk::Allocation a = _content.get_allocation();
  const double x = event->x, y = event->y;
  const bool inside = x >= a.get_x() && x < a.get_x() + a.get_width() && y >= a.get_y() && y < a.get_y() + a.get_height();
  if (!inside) close();
  return true;
}

void ModalLayer::close() {
  if (!_state->open) return;
  _state->open = false;
  auto waiters = std::move(_state->waiters);
  for (auto h : waiters) engine::runNext([h] { h.resume(); });
  destroyWidget(*this);  // last: from a handler of its content, this is gone after it
}

namespace {
Task<void> waitClosed(std::shared_ptr<ModalLayer::State> state) {
  struct Awaiter {
    std::shared_ptr<ModalLayer::State> state;
    bool await_ready() const noexcept { return !state->open; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{std::move(state)};
}
}  // namespace

// The wait holds the state, not the layer, which is gone by the time it resumes.
Task<void> ModalLayer::closed() { return waitClosed(_state); }

}  // namespace vokra
