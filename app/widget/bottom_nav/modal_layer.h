#pragma once
// A modal layer over the window's overlay: a dimming barrier that closes the layer when tapped
// outside the content or on Escape, with the content placed on it. `closed()` completes once the layer is gone.

#include <gtkmm.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <string>
#include <vector>

#include "app/theme/app_theme.h"
#include "engine/async/task.h"

namespace vokra {

class ModalLayer : public Gtk::EventBox {
 public:
  // A managed layer added to `host`; `barrierLabel` names the barrier for accessibility and tests.
  // With an `entry` time the content fades in over it on an ease-out cubic curve (GTK 3 cannot scale
  // a widget, so the menu's scale-up becomes a fade).
  static ModalLayer* open(Gtk::Overlay& host, Gtk::Widget& content, Color barrier, const std::string& barrierLabel,
                          std::chrono::milliseconds entry = std::chrono::milliseconds(0));

  // Removes the layer (and its content) from the overlay; later calls do nothing.
  void close();
  Task<void> closed();
  bool isOpen() const { return _state->open; }

  ModalLayer(Gtk::Overlay& host, Gtk::Widget& content, Color barrier);

  struct State {
    bool open = true;
    std::vector<std::coroutine_handle<>> waiters;
  };

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  Gtk::Overlay& _host;
  Gtk::Widget& _content;
  Color _barrier;
  std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace vokra
