#pragma once
// The two dialogs of the study page's FSRS result panel: "修改评分", where the learner replaces the
// session's grade of the word, and the word's learning history, read fresh at every opening. The
// grade words are coloured by the theme style (app/state/kivo/models/rating_reason.h).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/theme_style.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace Gtk {
class Overlay;
}

namespace vokra {

class GeneralDialog;
class KivoNotifier;

class KivoPageStateDialogs {
 public:
  // `mounted`: the page's token (absent: always there); `host`: where dialogs open (the app's dialog host when
  // empty).
  KivoPageStateDialogs(KivoNotifier& notifier, std::optional<engine::Lifetime::Token> mounted,
                       std::function<Gtk::Overlay*()> host = {});

  // Opens the rating change dialog and returns at once; choosing a row closes the dialog, then the
  // session re-grades the word with it (also when it is the grade already checked).
  std::shared_ptr<GeneralDialog> showRatingModifyDialog();
  // Reads the word's learning logs, newest first, and shows them; completes when that dialog closes.
  // Nothing without a word.
  Task<void> showLearningHistoryDialog();

 private:
  // The reason as Pango markup: the grade labels in their colours, the rest in the theme's primary
  // colour, 13 px with a line height of 1.4.
  static std::string _buildRichReason(const std::string& reason, AppThemeStyle style);

  Gtk::Overlay* host() const;
  std::weak_ptr<KivoNotifier> _notifier;
  KivoNotifier& _notifierRef;
  std::optional<engine::Lifetime::Token> _mounted;
  std::function<Gtk::Overlay*()> _host;
};

}  // namespace vokra
