#pragma once
// Toasts at the top end of the window, stacked in a column, each entering with a short slide-and-scale.
// A toast takes presses only on its close badge; the rest of it lets them through to the page.

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <memory>

#include "app/services/toast_util.h"

namespace vokra {

class ToastHostGtk final : public ToastPresenter {
 public:
  explicit ToastHostGtk(Gtk::Overlay& overlay);
  void show(const Toast& toast) override;

  // Display times are multiplied by this (tests shorten them).
  void setTimeScale(double scale) { _timeScale = scale; }
  Gtk::Box& column() { return **_column; }

 private:
  // Null once the window that held the column has gone (a toast asked for as the app ends shows nothing).
  std::shared_ptr<Gtk::Box*> _column;
  double _timeScale = 1.0;
};

}  // namespace vokra
