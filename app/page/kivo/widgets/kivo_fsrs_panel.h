#pragma once
// The one-line FSRS result of the study page: the grade the word got and the days until its review,
// or the word's latest logged grade; the grade opens the rating change dialog, the history mark the
// learning history.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/model/enums.h"
#include "app/page/kivo/kivo_page_regions.h"
#include "app/util/completion.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class KivoNotifier;
struct KivoState;

struct KivoFsrsPiece {
  enum class Kind { plain, grade, separator, days, historyMark };
  Kind kind = Kind::plain;
  std::string text;
  std::optional<FsrsRating> rating;  // colours the grade
  bool tappable = false;
  bool dashed = false;
  int logCount = 0;  // the history mark's number
};

// The panel's pieces; empty for the 24 px empty line. `logs`: the word's history, none while it is read.
std::vector<KivoFsrsPiece> kivoFsrsPanelPieces(const KivoState& state, bool hasUnsubmittedAnswer,
                                               const std::optional<std::vector<LearningLog>>& logs);
// The pieces' text as one line.
std::string kivoFsrsPanelText(const std::vector<KivoFsrsPiece>& pieces);

struct KivoFsrsPanelActions {
  std::function<void()> showRatingModifyDialog;
  std::function<void()> showLearningHistoryDialog;
};

// The factor by which a row `natural` pixels wide is drawn to fit `available`: 1 when it fits.
double kivoFsrsFitScale(double natural, double available);

// The live panel: rebuilds by itself when one of its inputs changes, without the page. Its line is
// centred and scaled down as a whole when it is wider than the panel.
class KivoFsrsPanel : public Gtk::Box {
 public:
  KivoFsrsPanel(KivoNotifier& notifier, KivoFsrsPanelActions actions, std::function<bool()> dark);
  void refresh();
  std::string text() const { return _text; }
  double scale() const { return _scale; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void watchHistory();
  void fitTo(int width);
  KivoNotifier& _notifier;
  KivoFsrsPanelActions _actions;
  std::function<bool()> _dark;
  std::string _text;
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL};
  double _scale = 1;
  int _fitWidth = 0;  // the width the scale was last chosen for
  bool _fitQueued = false;
  std::shared_ptr<Completion<std::vector<LearningLog>>> _history;
  std::optional<std::vector<LearningLog>> _logs;
  engine::Subscription _subscription;
  engine::Lifetime _lifetime;
};

// The panel as the line at the foot of the answer card.
class KivoFsrsLine final : public KivoPageRegion {
 public:
  KivoFsrsLine(KivoNotifier& notifier, KivoFsrsPanelActions actions, std::function<bool()> dark)
      : _panel(notifier, std::move(actions), std::move(dark)) {
    _panel.show_all();
  }
  Gtk::Widget& widget() override { return _panel; }
  void rebuild(const KivoState&) override { _panel.refresh(); }

 private:
  KivoFsrsPanel _panel;
};

}  // namespace vokra
