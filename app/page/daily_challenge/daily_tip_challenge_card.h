#pragma once
// "今日智慧锦囊": the day's feature question in compact form, as the finish screen shows it in a
// dialog after the check-in. It shares the question page's state and preferences: a question answered
// in one shows as answered in the other the next time it is opened. The count of unlocked tips is
// read again whenever the card redraws its state and leads to the handbook.

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/state/progression/daily_challenge_state.h"
#include "app/widget/frame/frosted_glass_card.h"

namespace vokra {

class AppRouter;
class ChallengeOptionBar;

class DailyTipChallengeCard : public FrostedGlassCard {
 public:
  DailyTipChallengeCard(std::shared_ptr<DailyChallengeState> state, AppRouter& router,
                        FeatureChallengeService& service = FeatureChallengeService::instance(),
                        DarkMode& holder = DarkMode::instance());
  ~DailyTipChallengeCard() override;

  DailyChallengeState& state() { return *_state; }

 private:
  void render();

  std::shared_ptr<DailyChallengeState> _state;
  AppRouter& _router;
  FeatureChallengeService& _service;
  DarkMode& _holder;
  Gtk::Label* _pill = nullptr;
  Gtk::Label* _reward = nullptr;
  Gtk::Label* _count = nullptr;
  Gtk::Image* _chevron = nullptr;
  Gtk::Label* _question = nullptr;
  Gtk::Box* _tip = nullptr;
  Gtk::Label* _tipTitle = nullptr;
  Gtk::Label* _tipText = nullptr;
  Gtk::Label* _tipBadge = nullptr;
  std::vector<ChallengeOptionBar*> _bars;
  engine::Subscription _stateSub, _themeSub;
};

}  // namespace vokra
