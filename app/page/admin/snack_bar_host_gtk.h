#pragma once
// Snack bars on the root overlay, above every page: a rounded bar at the bottom centre, dark or in the
// outcome's colour. A new bar takes the place of the one showing; clicks beside the bar reach what is
// below it.

#include <gtkmm/overlay.h>

#include <memory>

#include "app/state/admin/snack_bars.h"

namespace vokra {

class SnackBarHostGtk final : public SnackBarPresenter {
 public:
  explicit SnackBarHostGtk(Gtk::Overlay& overlay);
  ~SnackBarHostGtk() override;
  void show(const SnackBar& bar) override;

  // Durations are multiplied by this (tests shorten them).
  void setTimeScale(double scale) { _timeScale = scale; }

 private:
  struct Shown;
  std::shared_ptr<Shown> _shown;
  double _timeScale = 1.0;
};

}  // namespace vokra
