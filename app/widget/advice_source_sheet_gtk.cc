/*
 * Shows a modal dialog with two source buttons and suspends the calling coroutine until one of
 * them, a dialog response or a press outside settles the answer. The coroutine and the awaiter
 * share a SheetState, which owns the dialog; the signal handlers reach it weakly and all go
 * through finish.
 */
#include "app/widget/advice_source_sheet_gtk.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include <coroutine>
#include <memory>

#include "engine/async/runtime.h"

namespace vokra {

namespace {

struct SheetState {
  std::unique_ptr<Gtk::Dialog> dialog;
  std::optional<AdviceImageSource> choice;
  bool done = false;
  std::coroutine_handle<> waiter;

  // Only the first call counts, so a press after the answer changes nothing. Taking the waiter out
  // with exchange makes sure the coroutine is resumed at most once.
  void finish(std::optional<AdviceImageSource> picked) {
    if (done) return;
    done = true;
    choice = picked;
    if (dialog) dialog->hide();
    // Resumed from the loop: the awaiting coroutine destroys the dialog, whose signal is still running.
    if (auto w = std::exchange(waiter, {})) engine::runNext([w] { w.resume(); });
  }
};

struct SheetAwaiter {
  std::shared_ptr<SheetState> state;
  // If finish ran before the await, there is no suspension, since nobody would be left to resume
  // it.
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
  std::optional<AdviceImageSource> await_resume() const { return state->choice; }
};

}  // namespace

Task<std::optional<AdviceImageSource>> AdviceSourceSheet::pickSource(Gtk::Widget& anchor) {
  auto state = std::make_shared<SheetState>();
  state->dialog = std::make_unique<Gtk::Dialog>();
  auto& dialog = *state->dialog;
  dialog.set_name("e2e_advice_source_sheet");
  dialog.set_modal(true);
  dialog.set_decorated(false);
  if (auto* top = dynamic_cast<Gtk::Window*>(anchor.get_toplevel())) {
    dialog.set_transient_for(*top);
    dialog.set_default_size(top->get_width(), -1);
    dialog.set_gravity(Gdk::GRAVITY_SOUTH);
  }
  auto* box = dialog.get_content_area();
  box->set_spacing(0);
  // The state owns the dialog and the dialog owns the handlers; a strong pointer in them would
  // form a cycle that keeps both alive.
  const std::weak_ptr<SheetState> weak = state;
  const auto entry = [&](const char* name, const char* label, AdviceImageSource source) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    button->set_name(name);
    button->set_relief(Gtk::RELIEF_NONE);
    button->signal_clicked().connect([weak, source] {
      if (auto s = weak.lock()) s->finish(source);
    });
    box->pack_start(*button, Gtk::PACK_SHRINK);
  };
  entry("e2e_advice_source_camera", "拍照", AdviceImageSource::camera);
  entry("e2e_advice_source_gallery", "从相册选择", AdviceImageSource::gallery);
  dialog.signal_response().connect([weak](int) {
    if (auto s = weak.lock()) s->finish(std::nullopt);
  });
  // A press outside the sheet closes it. The sheet's grab hands it the presses on the page too, placed
  // in the window they landed in: only screen positions tell inside from outside.
  dialog.add_events(Gdk::BUTTON_PRESS_MASK);
  dialog.signal_button_press_event().connect([weak, &dialog](GdkEventButton* event) {
    int ox = 0, oy = 0;
    if (auto window = dialog.get_window()) window->get_origin(ox, oy);
    // With the sheet at (100, 500), a press at screen (90, 520) gives x = -10 and counts as
    // outside.
    const double x = event->x_root - ox, y = event->y_root - oy;
    const bool outside = x < 0 || y < 0 || x > dialog.get_width() || y > dialog.get_height();
    if (auto s = weak.lock(); s && outside) s->finish(std::nullopt);
    // False lets the press travel on to other handlers.
    return false;
  });
  dialog.show_all();
  SheetAwaiter awaiter{state};
  auto choice = co_await awaiter;
  co_return choice;
}

}  // namespace vokra
