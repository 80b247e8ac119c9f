#pragma once
// One answer option of the daily feature question: a letter column, a thin divider and the option
// text on a rounded bar, marked green for the right answer once it is taken and red for the last wrong
// pick. The question page and the tip card use it at their own sizes and strengths.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

inline constexpr Color kChallengeGreen{0xFF10B981};
inline constexpr Color kChallengeRed{0xFFEF4444};

struct ChallengeBarLook {
  int letterWidth = 60;
  int radius = 14;
  int minHeight = 68;
  int textPx = 15;
  double rightFillDark = 0.20, rightFillLight = 0.10;
  double rightBorderWidth = 1.6, rightBorderDark = 0.85, rightBorderLight = 0.85;
  double wrongFillDark = 0.18, wrongFillLight = 0.10, wrongBorder = 0.70;
  bool boldWhenRight = false;
};

enum class ChallengeBarMark { none, right, wrong };

class ChallengeOptionBar : public Gtk::EventBox {
 public:
  // `name` + "_<index>" names the bar; its letter, "+1" tag and text are named "<name>_letter_<index>"…
  ChallengeOptionBar(int index, const std::string& text, ChallengeBarLook look, const std::string& name,
                     std::function<void(int)> onTap);

  void render(ChallengeBarMark mark, const AppThemeConfig& palette);
  ChallengeBarMark mark() const { return _mark; }

 protected:
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  int _index;
  ChallengeBarLook _look;
  std::function<void(int)> _onTap;
  ChallengeBarMark _mark = ChallengeBarMark::none;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Box _letterColumn{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label _letter, _plusOne{"+1"}, _text;
  Gtk::Box _divider;
};

// The CSS of a challenge text: size in px, weight and colour.
std::string challengeInk(Color c, int px, const char* weight = "normal");

// The small green "嘟嘟 tips" badge over a tip.
Gtk::Label& challengeTipsBadge(bool dark);

}  // namespace vokra
