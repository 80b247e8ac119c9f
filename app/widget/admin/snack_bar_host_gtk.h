#pragma once
// Snack bars on the root overlay, above every page: a dark rounded bar at the bottom centre. A new bar
// takes the place of the one showing.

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
