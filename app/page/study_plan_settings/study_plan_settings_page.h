#pragma once
// The study plan settings page ("/study_plan_settings"): words per day, the minimum of new words and
// the batch size, each with a stepper (tap, hold or drag), preset chips and a number dialog; only the
// values, as badges, once today's study has started. Leaving saves, and the page closes only once the
// save has finished, whichever way it is left (back arrow, Escape, closing the window), so that the
// plan reloaded after it reads the new values.

#include <gtkmm.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/state/frame/page_navigator.h"
#include "app/state/study_plan_settings/study_plan_settings_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;
class GeneralDialog;

struct PlanSettingsExit {
  std::function<bool()> stillShown;  // the page is the top page
  std::function<void()> close;       // pops it
};

class StudyPlanSettingsPage : public Gtk::Box {
 public:
  StudyPlanSettingsPage(std::shared_ptr<StudyPlanSettingsState> state, PlanSettingsExit exit,
                        Scheduler& scheduler = Scheduler::mainLoop(), DarkMode& holder = DarkMode::instance());
  ~StudyPlanSettingsPage() override;

  StudyPlanSettingsState& state() { return *_state; }
  // Saves, then closes the page if it is still shown (the back arrow and Escape).
  void leave();

  struct Stepper;

 protected:
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

 private:
  Gtk::Widget& buildCard(PlanSetting s);
  Gtk::Widget& buildStepper(PlanSetting s);
  void update();
  void openNumberDialog(PlanSetting s);
  void openExplanation();
  bool onKey(GdkEventKey* event);
  bool onWindowDelete(GdkEventAny* event);

  std::shared_ptr<StudyPlanSettingsState> _state;
  PlanSettingsExit _exit;
  Scheduler& _scheduler;
  DarkMode& _holder;
  std::vector<std::unique_ptr<Stepper>> _steppers;
  std::shared_ptr<GeneralDialog> _dialog;
  std::unique_ptr<PageNavigator> _backNavigator;
  sigc::connection _keyConnection, _deleteConnection;
  engine::Subscription _stateSub;
  engine::Subscription _holderSub;
  engine::Lifetime _lifetime;
};

// Opens the number dialog over the window's overlay; `done` gets the accepted number (none when
// cancelled or dismissed). Returns the open dialog, null without an overlay.
std::shared_ptr<GeneralDialog> showCustomNumberInputDialog(std::int64_t current, bool dark, PlanRange accepted,
                                                            Color accent, const std::string& hint,
                                                            const std::string& title,
                                                            std::function<void(std::optional<std::int64_t>)> done);

void registerStudyPlanSettingsPage(AppRouter& router);

}  // namespace vokra
