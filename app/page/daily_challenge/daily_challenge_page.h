#pragma once
// "每日一问": today's feature question with its three options, answered once a day for one 智慧果,
// then the tip; and "答题历史", the right answers recorded so far, newest first. Both read their data
// when they are built.

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/progression/daily_challenge_state.h"
#include "app/theme/dark_mode.h"
#include "app/util/date_time.h"

namespace vokra {

class AppRouter;
class ChallengeOptionBar;

// The plain page background: slate in the dark styles, near-white otherwise.
Color dailyChallengeBackground(bool dark);

class DailyChallengePage : public Gtk::Box {
 public:
  DailyChallengePage(std::shared_ptr<DailyChallengeState> state, AppRouter& router,
                     DarkMode& holder = DarkMode::instance());
  ~DailyChallengePage() override;

  DailyChallengeState& state() { return *_state; }

 private:
  void render();
  void openHistory();

  std::shared_ptr<DailyChallengeState> _state;
  AppRouter& _router;
  DarkMode& _holder;
  Gtk::Label* _title = nullptr;
  Gtk::Label* _question = nullptr;
  Gtk::Widget* _seal = nullptr;
  Gtk::Box* _tip = nullptr;
  Gtk::Box* _tipBadgeSlot = nullptr;
  Gtk::Label* _tipTitle = nullptr;
  Gtk::Label* _tipText = nullptr;
  Gtk::Widget* _tipDivider = nullptr;
  Gtk::Image* _historyIcon = nullptr;
  std::vector<ChallengeOptionBar*> _bars;
  engine::Subscription _stateSub, _themeSub;
};

class DailyChallengeHistoryPage : public Gtk::Box {
 public:
  explicit DailyChallengeHistoryPage(FeatureChallengeService& service = FeatureChallengeService::instance(),
                                     DarkMode& holder = DarkMode::instance());

  // yyyy-MM-dd HH:mm:ss of the local time.
  static std::string formatTime(const DateTime& local);
};

}  // namespace vokra
