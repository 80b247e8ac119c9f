#pragma once
// The study page's bottom controls under its main content: the row of answer buttons (不认识, 再学学,
// 下一词), narrow or, from 560 px of row width on, wide; above it the FSRS result line when a step
// shows no answer buttons.

#include <gtkmm/box.h>

#include <functional>
#include <optional>

#include "app/model/enums.h"
#include "app/page/kivo/kivo_page_regions.h"
#include "app/page/kivo/widgets/kivo_fsrs_panel.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class MinimalFlowButton;

class KivoGradingPanel : public KivoPageRegion {
 public:
  // `dark`: the page's dark flag, read at every build.
  KivoGradingPanel(KivoNotifier& notifier, std::function<bool()> dark, KivoFsrsPanelActions fsrsActions);
  ~KivoGradingPanel() override;

  Gtk::Widget& widget() override { return _box; }
  void rebuild(const KivoState& state) override;

  static constexpr double kWideRowWidth = 560;
  static bool useWideRow(double rowWidth) { return rowWidth >= kWideRowWidth; }
  // The answer buttons show for every known step, and otherwise when the engine asks for them.
  static bool showsAnswerButtons(const KivoState& state);

  bool wideRowShown() const { return _wide; }

 private:
  void buildRow();
  void queueRow();
  Gtk::Widget* nextWordButton(bool placeholder);
  Gtk::Widget* notKnowButton();
  Gtk::Widget* studyAgainButton();

  KivoNotifier& _notifier;
  std::function<bool()> _dark;
  Gtk::Box _box{Gtk::ORIENTATION_VERTICAL};
  KivoFsrsPanelActions _fsrsActions;
  Gtk::Box _rowHolder{Gtk::ORIENTATION_VERTICAL};
  bool _wide = false;
  bool _rowQueued = false;
  std::optional<FsrsRating> _builtRating;
  // What the row was last built from: a rebuild that would look the same keeps its buttons, so a
  // click is never split between a button and its replacement.
  std::optional<std::string> _builtLook;
  KivoFsrsPanel* _rowFsrs = nullptr;  // the FSRS line inside the row, when it has one
  engine::Subscription _ratingSubscription;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
