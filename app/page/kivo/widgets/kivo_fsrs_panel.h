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

// The live panel: rebuilds by itself when one of its inputs changes, without the page.
class KivoFsrsPanel : public Gtk::Box {
 public:
  KivoFsrsPanel(KivoNotifier& notifier, KivoFsrsPanelActions actions, std::function<bool()> dark);
  void refresh();
  std::string text() const { return _text; }

 private:
  void watchHistory();
  KivoNotifier& _notifier;
  KivoFsrsPanelActions _actions;
  std::function<bool()> _dark;
  std::string _text;
  std::shared_ptr<Completion<std::vector<LearningLog>>> _history;
  std::optional<std::vector<LearningLog>> _logs;
  engine::Subscription _subscription;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
