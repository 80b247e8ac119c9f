#pragma once
// The layer today's plan lays over itself while it prepares the plan or waits for the sync: a
// barrier that takes every click and one card saying what is happening. It starts and stops nothing.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <optional>

#include "app/services/dialogs/sync_overlay_model.h"
#include "app/theme/app_theme.h"

namespace vokra {

class SyncRunningBar;

class SyncProgressOverlay : public Gtk::EventBox {
 public:
  SyncProgressOverlay(bool isDark, Color accentColor, bool isSyncing, SyncStatus& status = SyncStatus::instance());
  // The host's rebuild with new inputs.
  void update(bool isDark, Color accentColor, bool isSyncing);
  SyncOverlayState& state() { return _state; }

 private:
  void rebuild();
  bool _isDark;
  Color _accent;
  SyncOverlayState _state;
  engine::Subscription _subscription;
  Gtk::Box* _card = nullptr;
  // Kept across the rebuilds of every second, so that their motion runs on instead of starting over.
  std::unique_ptr<Gtk::Spinner> _spinner;
  std::unique_ptr<SyncRunningBar> _runningBar;
  Glib::RefPtr<Gtk::CssProvider> _barCss;  // the accent on every bar
  std::optional<Color> _barColour;
};

}  // namespace vokra
