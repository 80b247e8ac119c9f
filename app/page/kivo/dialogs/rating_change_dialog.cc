/*
 * Opens the study page's two dialogs on behalf of one notifier. The rating dialog builds its card
 * in one pass from the notifier's state and the theme, records the tapped grade in a shared slot,
 * and passes it on only from the dialog's close callback. The history path is a coroutine: it
 * reads the word's logs first and opens its dialog afterwards. Code that runs later holds the
 * notifier weakly and checks it again, because the page may go away while a dialog is open or a
 * read is pending.
 */
#include "app/page/kivo/dialogs/rating_change_dialog.h"

#include <gtkmm.h>

#include <cstdio>
#include <optional>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/db.h"
#include "app/state/kivo/models/rating_reason.h"
#include "app/services/dialogs/appearance_choice.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/learning_history_dialog.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Pango's foreground attribute takes a hex string, and alpha is dropped. Eight bytes hold '#', six
// digits and the terminator exactly: 255, 128, 0 gives "#FF8000".
std::string hexOf(Color c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red(), c.green(), c.blue());
  return buf;
}

// Builds one tappable grade row; label, tick and the faint background share the grade's colour.
// The widget is managed, so the container it is packed into owns it.
Gtk::Widget& ratingRow(FsrsRating rating, bool checked, AppThemeStyle style, std::function<void()> onTap) {
  const Color color = rating_reason::ratingColor(rating, style);
  auto* row = Gtk::make_managed<Gtk::Button>();
  row->set_name("e2e_rating_row_" + std::to_string(FsrsRatingExt::value(rating)));
  row->set_relief(Gtk::RELIEF_NONE);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* label = Gtk::make_managed<Gtk::Label>(FsrsRatingExt::label(rating));
  label->set_name("e2e_rating_row_label");
  label->set_xalign(0);
  setWidgetCss(*label, fontSizeCss(15) + " font-weight: 600; color: " + cssColor(color) + ";");
  line->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  if (checked) {
    auto* check = Gtk::make_managed<Gtk::Label>("✓");
    check->set_name("e2e_rating_row_check");
    setWidgetCss(*check, fontSizeCss(16) + " font-weight: 700; color: " + cssColor(color) + ";");
    line->pack_end(*check, Gtk::PACK_SHRINK);
  }
  row->add(*line);
  setWidgetCss(*row, "padding: 10px 12px; border-radius: 12px; background-color: " +
                         cssColor(color.withOpacity(0.08)) + ";");
  row->signal_clicked().connect(std::move(onTap));
  return *row;
}

}  // namespace

// Keeps the notifier twice: the weak pointer serves callbacks and the coroutine, which can outlast
// it, while the plain reference is read only during a direct call to showRatingModifyDialog.
KivoPageStateDialogs::KivoPageStateDialogs(KivoNotifier& notifier, std::optional<engine::Lifetime::Token> mounted,
                                           std::function<Gtk::Overlay*()> host)
    : _notifier(notifier.weak_from_this()), _notifierRef(notifier), _mounted(std::move(mounted)), _host(std::move(host)) {}

// A supplied host function has the last word: if it returns null there is no fall back to
// DialogHost::current().
Gtk::Overlay* KivoPageStateDialogs::host() const { return _host ? _host() : DialogHost::current(); }

std::string KivoPageStateDialogs::_buildRichReason(const std::string& reason, AppThemeStyle style) {
  const AppThemeConfig palette = AppThemeConfig::of(style);
  std::string markup = "<span foreground=\"" + hexOf(palette.primary) + "\" font_desc=\"" + markupPx(13) + "\" line_height=\"1.4\">";
  for (const auto& span : rating_reason::spans(reason)) {
    // The reason is plain text, so it must be escaped before it joins the markup: "a<b" becomes
    // "a&lt;b". Unescaped, such a character would break the parsing of the whole label.
    const std::string text = Glib::Markup::escape_text(span.text);
    if (span.rating) {
      // The inner span's foreground overrides the outer primary colour for this piece only; size
      // and line height still come from the outer span.
      markup += "<span foreground=\"" + hexOf(rating_reason::ratingColor(*span.rating, style)) + "\">" + text +
                "</span>";
    } else {
      markup += text;
    }
  }
  return markup + "</span>";
}

// Returns null when there is no overlay or the dialog could not be opened, so callers must check
// the result. The notifier must be alive during the call, since its state is read through the
// reference.
std::shared_ptr<GeneralDialog> KivoPageStateDialogs::showRatingModifyDialog() {
  Gtk::Overlay* overlay = host();
  if (!overlay) return nullptr;
  const KivoState& state = _notifierRef.state();
  const auto current =
      rating_reason::currentGrade(_notifierRef.hasUnsubmittedAnswer(), state.lastFsrsRating, state.todayLatestRating);
  const std::string reason = state.lastFsrsRatingReason.value_or("");
  const bool hasReason = state.lastFsrsRatingReason.has_value();

  const AppThemeStyle style = DarkMode::instance().themeStyle();
  const AppThemeConfig palette = AppThemeConfig::of(style);
  const int width = overlay->get_allocated_width();
  // Leaves 56 px of the host free and caps the card at 380: a host of 400 gives 344, one of 1000
  // gives 380. A host without a width yet gives 360.
  Gtk::Box& card = frostedCard(palette, std::min(width > 0 ? width - 56 : 360, 380), "e2e_rating_modify_dialog");
  card.set_spacing(10);

  // The handlers are built before the dialog exists, so they share a slot that is filled after
  // opening. It holds a weak pointer, as a strong one would let the dialog's own buttons keep it
  // alive.
  auto dialogSlot = std::make_shared<std::weak_ptr<GeneralDialog>>();
  auto closeDialog = [dialogSlot] {
    if (auto d = dialogSlot->lock()) d->close();
  };

  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* title = Gtk::make_managed<Gtk::Label>("修改评分");
  title->set_xalign(0);
  setWidgetCss(*title, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  titleRow->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>("✕");
  close->set_name("e2e_rating_dialog_close");
  close->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*close, "color: " + cssColor(palette.textMuted) + ";");
  close->signal_clicked().connect(closeDialog);
  titleRow->pack_end(*close, Gtk::PACK_SHRINK);
  card.pack_start(*titleRow, Gtk::PACK_SHRINK);

  auto& note = styledLabel("评分影响该单词今后的复习频率。如果自动评分不合实际，可手动修正",
                           fontSizeCss(12.5) + " padding: 8px 10px; border-radius: 10px; color: " +
                               cssColor(palette.textSecondary) + "; background-color: " +
                               cssColor(palette.textMuted.withOpacity(0.10)) + ";",
                           "e2e_rating_dialog_note");
  note.set_line_wrap(true);
  // With wrapping on, a one-character natural width keeps the long text from widening the card;
  // the label wraps at the width it is given.
  note.set_max_width_chars(1);
  card.pack_start(note, Gtk::PACK_SHRINK);

  if (hasReason) {
    auto* box = Gtk::make_managed<Gtk::Label>();
    box->set_name("e2e_rating_dialog_reason");
    box->set_xalign(0);
    box->set_line_wrap(true);
    box->set_max_width_chars(1);
    box->set_markup(_buildRichReason(reason, style));
    setWidgetCss(*box, "padding: 8px 10px; border-radius: 10px; background-color: " +
                           cssColor(palette.primary.withOpacity(0.08)) + ";");
    card.pack_start(*box, Gtk::PACK_SHRINK);
  }

  // The grade is changed once the dialog is gone, whatever closed it last.
  auto chosen = std::make_shared<std::optional<FsrsRating>>();
  for (FsrsRating rating : rating_reason::kRows) {
    card.pack_start(ratingRow(rating, current == rating, style,
                              [chosen, rating, closeDialog] {
                                // The first tap wins: rows can still receive taps while the dialog
                                // fades out, and a second one must not replace the grade.
                                if (chosen->has_value()) return;
                                *chosen = rating;
                                closeDialog();
                              }),
                    Gtk::PACK_SHRINK);
  }
  card.show_all();

  GeneralDialogOptions options;
  options.barrierLabel = "修改评分";
  options.barrierOpacity = pickerBarrierOpacity(style);
  options.transition = std::chrono::milliseconds(200);
  auto dialog = GeneralDialog::open(card, options, overlay);
  if (!dialog) return nullptr;
  *dialogSlot = dialog;
  // Closing with ✕ leaves the slot empty, so nothing is changed. The callback cannot await, hence
  // the detached update.
  dialog->onClosed([chosen, weak = _notifier] {
    auto notifier = weak.lock();
    if (!notifier || !chosen->has_value() || notifier->disposed()) return;
    engine::detach(notifier->updateFsrsRating(**chosen));
  });
  return dialog;
}

Task<void> KivoPageStateDialogs::showLearningHistoryDialog() {
  auto notifier = _notifier.lock();
  if (!notifier) co_return;
  const auto wrapper = notifier->state().wordWrapper;
  if (!wrapper || !wrapper->word || !wrapper->word->id) co_return;
  const std::string wordId = *wrapper->word->id;
  // Copied into the coroutine frame, because this object may be gone when the read completes and
  // the member could then not be reached. The check after the await therefore comes before host(),
  // which does use the object.
  auto mounted = _mounted;
  auto logs = co_await notifier->readLearningHistory(wordId);
  if (mounted && !*mounted) co_return;
  co_await vokra::showLearningHistoryDialog(std::move(logs), host());
}

}  // namespace vokra
