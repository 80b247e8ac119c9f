#pragma once
// The views the finish screen borrows from the check-in poster and the progression layer: the
// check-in stamp, the guardian pet figure, the daily challenge card and the poster dialog. Each owner
// installs its builder at start-up; without one the screen leaves that view out.

#include <chrono>
#include <functional>

#include "app/model/poster_data.h"
#include "app/state/finish/finish_page_state.h"
#include "app/theme/app_theme.h"

namespace Gtk {
class Widget;
}

namespace vokra {

struct DakaStampLook {
  int size = 76;
  bool isExtra = false;  // the extra-study form
  std::chrono::milliseconds startDelay{150};
  Color ink;
  Color text;
};

struct FinishPageWidgets {
  // Each builder returns a managed widget.
  static inline std::function<Gtk::Widget*(const DakaStampLook& look)> dakaStamp;
  static inline std::function<Gtk::Widget*(FinishPetMood mood, int height)> guardianPet;
  static inline std::function<Gtk::Widget*(std::function<void()> onRightAnswer)> dailyChallengeCard;
  static inline std::function<void(Gtk::Widget& context, const PosterData& data)> showPosterDialog;
};

}  // namespace vokra
