/*
 * Builds the dialog that lists a word's past reviews and suspends the caller until it has closed.
 * The logs pass through learningHistoryRows, and each resulting row becomes one line made by
 * historyItem; with no rows, a single message takes the list's place. The card is filled and shown
 * before GeneralDialog::open receives it, and the dialog's closing then completes the Completion
 * that the coroutine awaits.
 */
#include "app/widget/learning_history_dialog.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/services/dialogs/appearance_choice.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/services/dialogs/learning_history.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"

namespace vokra {

namespace {

// Lays out one review as a tag, two stacked texts and a chevron. The widgets are managed, so the
// container that takes the returned line owns them and the caller has to pack it.
Gtk::Widget& historyItem(const LearningHistoryRow& row, const AppThemeConfig& palette) {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  line->set_name("e2e_history_row");
  line->set_margin_top(6);
  line->set_margin_bottom(6);
  auto* tag = Gtk::make_managed<Gtk::Label>(row.tag);
  tag->set_size_request(48, -1);
  tag->set_valign(Gtk::ALIGN_CENTER);
  // One colour serves twice: at full strength for the text and at 12% opacity for the pill behind
  // it.
  setWidgetCss(*tag, fontSizeCss(12) + " font-weight: 700; padding: 4px 8px; border-radius: 8px; color: " +
                         cssColor(row.tagColor) + "; background-color: " + cssColor(row.tagColor.withOpacity(0.12)) + ";");
  line->pack_start(*tag, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* next = Gtk::make_managed<Gtk::Label>();
  next->set_xalign(0);
  // The day count is escaped because set_markup parses the whole string; a bare ampersand or angle
  // bracket in it would make the markup invalid.
  next->set_markup("下次复习: <b>" + Glib::Markup::escape_text(row.days) + "</b>天后");
  setWidgetCss(*next, fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";");
  auto* time = Gtk::make_managed<Gtk::Label>(row.time);
  time->set_xalign(0);
  setWidgetCss(*time, fontSizeCss(12) + " color: " + cssColor(palette.textMuted) + ";");
  texts->pack_start(*next, Gtk::PACK_SHRINK);
  texts->pack_start(*time, Gtk::PACK_SHRINK);
  line->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* chevron = Gtk::make_managed<Gtk::Label>("›");
  setWidgetCss(*chevron, fontSizeCss(18) + " color: " + cssColor(palette.textMuted.withOpacity(0.4)) + ";");
  line->pack_end(*chevron, Gtk::PACK_SHRINK);
  return *line;
}

}  // namespace

Task<void> showLearningHistoryDialog(std::vector<LearningLog> logs, Gtk::Overlay* host) {
  if (!host) co_return;
  const AppThemeStyle style = DarkMode::instance().themeStyle();
  const AppThemeConfig palette = AppThemeConfig::of(style);
  const int screenW = host->get_allocated_width(), screenH = host->get_allocated_height();
  // Takes 56 pixels off the host's width and stops at 420: a host 360 wide gives 304, one 1000
  // wide gives 420.
  Gtk::Box& card = frostedCard(palette, std::min(screenW - 56, 420), "e2e_learning_history_dialog");
  auto* title = Gtk::make_managed<Gtk::Label>("记忆历史");
  title->set_xalign(0);
  setWidgetCss(*title, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  card.pack_start(*title, Gtk::PACK_SHRINK);
  const auto rows = learningHistoryRows(logs, palette.isDark);
  if (rows.empty()) {
    auto* empty = Gtk::make_managed<Gtk::Label>("暂无记忆历史");
    empty->set_name("e2e_history_empty");
    empty->set_margin_top(16);
    empty->set_margin_bottom(16);
    setWidgetCss(*empty, fontSizeCss(14) + " color: " + cssColor(palette.textSecondary) + ";");
    card.pack_start(*empty, Gtk::PACK_SHRINK);
  } else {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_name("e2e_history_list");
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_propagate_natural_height(true);
    // The list grows with its rows up to 55% of the host's height and scrolls beyond that: 440
    // pixels on a host 800 high.
    scroller->set_max_content_height(static_cast<int>(screenH * 0.55));
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    for (const auto& row : rows) list->pack_start(historyItem(row, palette), Gtk::PACK_SHRINK);
    scroller->add(*list);
    card.pack_start(*scroller, Gtk::PACK_SHRINK);
  }
  auto* close = Gtk::make_managed<Gtk::Button>("关闭");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_halign(Gtk::ALIGN_END);
  setWidgetCss(*close, "color: " + cssColor(palette.primary) + "; font-weight: 600;");
  card.pack_start(*close, Gtk::PACK_SHRINK);
  card.show_all();

  GeneralDialogOptions options;
  options.barrierLabel = "记忆历史";
  options.barrierOpacity = pickerBarrierOpacity(style);
  options.transition = std::chrono::milliseconds(200);
  auto dialog = GeneralDialog::open(card, options, host);
  if (!dialog) co_return;
  // The button sits inside the dialog's own card, so a strong reference in its handler could keep
  // the dialog alive through itself.
  std::weak_ptr<GeneralDialog> weak = dialog;
  close->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  Completion<bool> closed;
  // The coroutine resumes on the dialog's closing rather than on the button's click. `dialog` is a
  // local of the coroutine, so it stays referenced during the wait.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
}

}  // namespace vokra
