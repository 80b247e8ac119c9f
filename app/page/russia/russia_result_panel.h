#pragma once
// The duel's end-of-game panel: the outcome, both sides' scores and HP, a settlement card that flips
// between the learner's side and the opponent's, the missed-word notice, and the ways on.

#include <gtkmm.h>

#include <functional>
#include <vector>
#include <string>

#include "app/state/russia/russia_page_state.h"

namespace vokra {

// "66.7%" for 2 wins and 1 loss; "0.0%" when nothing was played.
std::string resultWinRate(int wins, int losses);
// "+3", "+0", "-2".
std::string resultDeltaText(int change);
// The missed-word line naming the first two in the order missed, "" when there is none to show.
std::string resultMissedWordsLine(const std::vector<std::string>& missed);

struct ResultPanelActions {
  std::function<void()> leave;      // pops the route
  std::function<void()> replay;     // clears the result and starts again
  std::function<void(int)> select;  // shows side 0 (the learner) or 1 (the opponent)
};

// The whole layer for a screen of w × h.
Gtk::Widget* buildResultDialog(const RussiaPageState& s, double w, double h, const ResultPanelActions& actions);
// What the panel shows, for the rebuild check.
std::string resultPanelKey(const RussiaPageState& s);

}  // namespace vokra
