#pragma once
// The reminder settings page ("/reminder_settings"): the daily reminder's switch and time, a test
// notification, and a banner while the notification permission is off. Coming back to the app checks
// the permission again.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/state/reminder_settings/reminder_settings_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class AppLifecycle;
class AppRouter;
class GeneralDialog;

class ReminderSettingsPage : public Gtk::Box {
 public:
  // `lifecycle` (when given) tells the page when the app is resumed.
  ReminderSettingsPage(std::shared_ptr<ReminderSettingsState> state, AppLifecycle* lifecycle,
                       DarkMode& holder = DarkMode::instance());
  ~ReminderSettingsPage() override;

  ReminderSettingsState& state() { return *_state; }

 private:
  void update();
  void pickTime();

  std::shared_ptr<ReminderSettingsState> _state;
  DarkMode& _holder;
  Gtk::Box* _banner = nullptr;
  Gtk::Switch* _switch = nullptr;
  Gtk::EventBox* _timeRow = nullptr;
  Gtk::Label* _timeSubtitle = nullptr;
  Gtk::Label* _time = nullptr;
  Gtk::Spinner* _testSpinner = nullptr;
  Gtk::Image* _testChevron = nullptr;
  bool _updating = false;
  std::shared_ptr<GeneralDialog> _picker;
  engine::Subscription _stateSub, _lifecycleSub;
  engine::Lifetime _lifetime;
};

// The time picker over the window's overlay, in the dark look when `dark`; `done` gets the picked
// time, none when cancelled or dismissed.
std::shared_ptr<GeneralDialog> showReminderTimePicker(ReminderTime initial, bool dark, Color accent,
                                                      std::function<void(std::optional<ReminderTime>)> done);

void registerReminderSettingsPage(AppLifecycle* lifecycle);

}  // namespace vokra
