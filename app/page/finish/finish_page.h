#pragma once
// The finish (check-in) screen at "/finish": a view over FinishPageState. The header band shows the
// stamp and the headline once the check-in succeeded; below it the spinner, the failure card, or
// the metrics, the admin's pet card and the follow-up actions.

#include <gtkmm.h>

#include <memory>

#include "app/state/finish/finish_page_state.h"
#include "app/theme/dark_mode.h"
#include "app/widget/before_next_frame.h"
#include "engine/observable.h"

namespace vokra {

class FinishPage : public Gtk::Box {
 public:
  // Starts the state's check-in sequence.
  explicit FinishPage(std::shared_ptr<FinishPageState> state, DarkMode& holder = DarkMode::instance());
  ~FinishPage() override;

  FinishPageState& state() { return *_state; }

 private:
  void rebuild();
  void buildHeader(const AppThemeConfig& palette);
  void buildBody(const AppThemeConfig& palette);
  Gtk::Widget& metricsCard(const AppThemeConfig& palette);
  Gtk::Widget& petCard(const AppThemeConfig& palette);
  Gtk::Widget& actionGroup(const AppThemeConfig& palette);
  void runAction(FinishAction action);
  void openDailyChallenge();

  std::shared_ptr<FinishPageState> _state;
  DarkMode& _holder;
  Gtk::Box* _header = nullptr;
  Gtk::Box* _body = nullptr;
  bool _headerLoaded = false;
  // Rebuilt once the current event is handled, so a button may change the state it sits in.
  CoalescedRun _rebuild{[this] { rebuild(); }};
  engine::Subscription _stateSubscription;
  engine::Subscription _themeSubscription;
};

// Puts the builder of "/finish" into the screen registry.
void registerFinishPage();

}  // namespace vokra
