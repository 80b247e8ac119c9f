#pragma once
// The layer today's plan lays over itself while it prepares the plan or waits for the sync: a
// barrier that takes every click and one card saying what is happening. It starts and stops nothing.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include <memory>

#include "app/services/dialogs/sync_overlay_model.h"
#include "app/theme/app_theme.h"

namespace vokra {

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
};

}  // namespace vokra
