/*
 * Builds each dialog as a card of managed GTK widgets and hands it to the dialog kit, which shows
 * it over the page. The details dialog asks the state for one category, turns the answer into
 * issue cards, a learning-progress section or both, and sends clicks back through the caller's
 * callbacks, so nothing here starts a repair itself. The small builders above the public functions
 * share one colour set that is read once per dialog and passed down. The progress dialog is handed
 * back for the caller to close, while the result and failure dialogs are coroutines that finish
 * when the user answers.
 */
#include "app/page/admin/system_health_check/system_issue_details_dialog.h"

#include <gtkmm.h>

#include "app/state/admin/system_health/learning_progress_rows.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// The bytes run alpha, red, green, blue, so 0xFFF44336 is an opaque red. These colours stay the
// same in light and dark styles; the ones that change come from detailsLook().
constexpr Color kSystemHealthBrand{0xFF18BA7C};
constexpr Color kSystemHealthWhite{0xFFFFFFFF};
constexpr Color kSystemHealthOrange{0xFFFF9800};
constexpr Color kSystemHealthBlockOrange{0xFFF57C00};
constexpr Color kSystemHealthBlue{0xFF2196F3};
constexpr Color kSystemHealthRed{0xFFF44336};
constexpr Color kSystemHealthGrey{0xFF9E9E9E};
constexpr int kDetailsMaxWidth = 500;
constexpr int kDetailsMaxHeight = 600;
// A fixed allowance, not a measurement: the scrolling part may grow to 600 - 120 = 480 pixels. A
// taller header or footer needs a larger number here, or the dialog exceeds its intended height.
constexpr int kDetailsBandsHeight = 120;  // header and footer

// The dialog's colours: dark styles draw it dark with light texts.
struct DetailsLook {
  // Both return statements below fill these by position, so a changed order here must be changed
  // there too.
  Color background, card, text, secondary, frame;
};
// The mode is read at the moment of the call. An open dialog keeps the colours it was built with,
// and the next one picks up a changed mode.
DetailsLook detailsLook() {
  if (DarkMode::instance().isDarkMode())
    return {Color(0xFF1E1E1E), Color(0xFF2D2D2D), Color(0xFFF5F5F5), Color(0xFFBDBDBD), Color(0xFF424242)};
  return {Color(0xFFFFFFFF), Color(0xFFF7F7F7), Color(0xFF212121), Color(0xFF616161), Color(0xFFE0E0E0)};
}

// The result ends with a semicolon, so callers can append further declarations, as codeBox does
// with its font family. The weight goes into the CSS as given and must be a valid value such as
// "600" or "bold".
std::string systemTextCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// The padding and the missing frame are set on the button, the font and colour on the label that
// GTK creates as its child.
Gtk::Button& systemTextButton(const std::string& label, const std::string& name, Color colour) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; padding: 4px 12px;");
  if (auto* child = b->get_child()) setWidgetCss(*child, systemTextCss(colour, 14, "600"));
  return *b;
}

Gtk::Label& detailsWrapped(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = styledLabel(text, css, name);
  l.set_xalign(0);
  l.set_line_wrap(true);
  // Breaks at words where possible and inside a word where not, so a long path or identifier
  // cannot force the dialog wider than its card.
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  return l;
}

// A box of monospace text under a heading: the log text, or the stack trace (which scrolls sideways).
Gtk::Widget& codeBox(const char* icon, const char* heading, const std::string& text, Color tone, bool scrolls,
                     const std::string& name, const DetailsLook& look) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  box->set_name(name);
  // The one tone colours the whole box: 8% opacity for the fill, 40% for the border, full strength
  // for icon and heading. The text itself takes the look's colour to stay readable.
  setWidgetCss(*box, "background-color: " + cssColor(tone.withOpacity(0.08)) + "; border: 1px solid " +
                         cssColor(tone.withOpacity(0.4)) + "; border-radius: 8px; padding: 8px;");
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  head->pack_start(tintedIcon(icon, 14, tone), Gtk::PACK_SHRINK);
  head->pack_start(cssLabel(heading, systemTextCss(tone, 12, "bold")), Gtk::PACK_SHRINK);
  box->pack_start(*head, Gtk::PACK_SHRINK);
  auto& body = cssLabel(text, systemTextCss(look.text, 11) + " font-family: monospace;", name + "_text");
  body.set_xalign(0);
  // Lets staff mark and copy the log or the trace.
  body.set_selectable(true);
  if (scrolls) {
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    // Only the sideways direction scrolls. The box takes the full height of its text, and moving
    // up and down is left to the scroller around the dialog's body, so the two never compete
    // vertically.
    scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    scroll->set_propagate_natural_height(true);
    scroll->add(body);
    box->pack_start(*scroll, Gtk::PACK_SHRINK);
  } else {
    // Without a scroller, long lines have to wrap or they would widen the card.
    body.set_line_wrap(true);
    body.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    box->pack_start(body, Gtk::PACK_SHRINK);
  }
  return *box;
}

// The index makes the widget names distinct within one dialog: index 0 gives "e2e_system_issue_0",
// and its parts add a suffix, such as "e2e_system_issue_0_title". The log and stack boxes appear
// only for issues that carry those values.
Gtk::Widget& issueCard(const SystemHealthCheckState::Issue& issue, int index, const DetailsLook& look) {
  const std::string name = "e2e_system_issue_" + std::to_string(index);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssColor(look.card) + "; border-radius: 12px; padding: 12px;");
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(tintedIcon("dialog-warning-symbolic", 18, kSystemHealthOrange), Gtk::PACK_SHRINK);
  // The title takes all the width left beside the icon, which is what lets a long one wrap.
  head->pack_start(detailsWrapped(issue.title, systemTextCss(look.text, 14, "bold"), name + "_title"), Gtk::PACK_EXPAND_WIDGET);
  card->pack_start(*head, Gtk::PACK_SHRINK);
  auto& description = detailsWrapped(issue.description, systemTextCss(look.secondary, 13), name + "_description");
  // The text declarations are repeated along with the frame, so this string describes the label
  // completely by itself.
  setWidgetCss(description, systemTextCss(look.secondary, 13) + " border: 1px solid " + cssColor(look.frame) +
                                "; border-radius: 8px; padding: 8px;");
  card->pack_start(description, Gtk::PACK_SHRINK);
  if (issue.logMessage) {
    card->pack_start(codeBox("dialog-information-symbolic", "日志信息", *issue.logMessage, kSystemHealthBlue, false,
                             name + "_log", look),
                     Gtk::PACK_SHRINK);
  }
  if (issue.stackTrace) {
    card->pack_start(codeBox("dialog-error-symbolic", "异常堆栈", *issue.stackTrace, kSystemHealthRed, true,
                             name + "_stack", look),
                     Gtk::PACK_SHRINK);
  }
  return *card;
}

// One word's row: texts on the left, and on the right either a repair button or the grey "不可修".
// The click passes the row on and leaves the dialog open.
Gtk::Widget& progressWordRow(const LearningProgressRepairItemVo& row, const std::string& name, const DetailsLook& look,
                             const std::function<void(LearningProgressRepairItemVo)>& repair) {
  // This one answer decides the frame colour, whether a block reason may show, and which widget
  // stands at the right end, so the three cannot disagree.
  const bool repairable = system_health::isRepairable(row);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  box->set_name(name);
  const Color frame = repairable ? kSystemHealthBrand.withOpacity(0.5) : kSystemHealthGrey.withOpacity(0.5);
  setWidgetCss(*box, "border: 1px solid " + cssColor(frame) + "; border-radius: 8px; padding: 8px;");
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  texts->pack_start(detailsWrapped(system_health::progressRowTitle(row), systemTextCss(look.text, 13, "600"), name + "_word"),
                    Gtk::PACK_SHRINK);
  texts->pack_start(detailsWrapped(system_health::progressRowFigures(row), systemTextCss(look.secondary, 12), name + "_figures"),
                    Gtk::PACK_SHRINK);
  // A missing diagnosis and an empty one are treated alike: no line, and so no blank gap.
  if (row.diagnosis && !row.diagnosis->empty())
    texts->pack_start(detailsWrapped(*row.diagnosis, systemTextCss(look.secondary, 12), name + "_diagnosis"), Gtk::PACK_SHRINK);
  // The reason is shown only where the button is missing; a repairable row that happens to carry
  // one does not display it.
  if (!repairable && row.repairBlockReason)
    texts->pack_start(detailsWrapped(*row.repairBlockReason, systemTextCss(kSystemHealthBlockOrange, 12), name + "_blocked"),
                      Gtk::PACK_SHRINK);
  box->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  if (repairable) {
    auto& fix = systemTextButton("修复", name + "_repair", kSystemHealthBrand);
    fix.set_valign(Gtk::ALIGN_CENTER);
    // Both are captured by value because the click comes long after this function's reference
    // parameters may have ended. The callback is called without a test for emptiness, so a caller
    // whose details can include the progress section must set repairRow.
    fix.signal_clicked().connect([repair, row] { repair(row); });
    box->pack_end(fix, Gtk::PACK_SHRINK);
  } else {
    auto& no = cssLabel("不可修", systemTextCss(kSystemHealthGrey, 13), name + "_unrepairable");
    no.set_valign(Gtk::ALIGN_CENTER);
    box->pack_end(no, Gtk::PACK_SHRINK);
  }
  return *box;
}

// Draws one box per group, each with its title, counts and subtitle above its rows. The grouping
// and all the wording come from system_health; this function only lays them out.
Gtk::Widget& progressRowsSection(const std::vector<LearningProgressRepairItemVo>& rows, const DetailsLook& look,
                             const std::function<void(LearningProgressRepairItemVo)>& repair) {
  auto* section = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  section->set_name("e2e_system_progress_section");
  section->pack_start(detailsWrapped(system_health::learningProgressHeading(rows), systemTextCss(look.text, 14, "bold"),
                              "e2e_system_progress_heading"),
                      Gtk::PACK_SHRINK);
  section->pack_start(detailsWrapped(system_health::kLearningProgressNote, systemTextCss(look.secondary, 12),
                              "e2e_system_progress_note"),
                      Gtk::PACK_SHRINK);
  // g counts the groups and r counts rows across all groups without restarting. With two groups of
  // 2 and 3 rows, the first holds rows 0 and 1 and the second rows 2 to 4, so row names stay
  // unique in the dialog.
  int g = 0, r = 0;
  for (const auto& group : system_health::learningProgressGroups(rows)) {
    const std::string name = "e2e_system_progress_user_" + std::to_string(g++);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    box->set_name(name);
    setWidgetCss(*box, "background-color: " + cssColor(look.card) + "; border-radius: 12px; padding: 10px;");
    auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    first->pack_start(tintedIcon("avatar-default-symbolic", 16, look.secondary), Gtk::PACK_SHRINK);
    first->pack_start(cssLabel(system_health::groupTitle(group), systemTextCss(look.text, 13, "bold"), name + "_name"),
                      Gtk::PACK_SHRINK);
    first->pack_end(cssLabel(system_health::groupCounts(group), systemTextCss(look.secondary, 12), name + "_counts"),
                    Gtk::PACK_SHRINK);
    box->pack_start(*first, Gtk::PACK_SHRINK);
    box->pack_start(detailsWrapped(system_health::groupSubtitle(group), systemTextCss(look.secondary, 11), name + "_subtitle"),
                    Gtk::PACK_SHRINK);
    for (const auto& row : group.rows)
      box->pack_start(progressWordRow(row, "e2e_system_progress_row_" + std::to_string(r++), look, repair),
                      Gtk::PACK_SHRINK);
    section->pack_start(*box, Gtk::PACK_SHRINK);
  }
  return *section;
}

// The shared shell of the progress, result and failure dialogs. The width is a minimum and -1
// leaves the height to the content; centring keeps the card from being stretched over the area it
// is placed in.
Gtk::Box& systemDialogCard(int width, const std::string& name) {
  const auto look = detailsLook();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name(name);
  card->set_size_request(width, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*card, "background-color: " + cssColor(look.background) + "; border-radius: 16px; padding: 20px;");
  return *card;
}

}  // namespace

// Returns null both when the state has no details for the category and when the dialog cannot be
// opened, so callers must test the result. No strong pointer is kept here after the return; the
// caller holds the one it gets.
std::shared_ptr<GeneralDialog> openSystemIssueDetails(const SystemHealthCheckState& state, const std::string& category,
                                                      const std::string& label, SystemIssueDetailsActions actions) {
  const auto details = state.details(category);
  if (!details) return nullptr;
  const auto look = detailsLook();
  // No spacing and no padding on the card itself: the coloured header has to reach its edges. The
  // body and footer bring their own margins instead.
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  card->set_name("e2e_system_details");
  card->set_size_request(kDetailsMaxWidth, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*card, "background-color: " + cssColor(look.background) + "; border-radius: 16px;");

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  header->set_name("e2e_system_details_header");
  // Only the top corners are rounded, with the same 16px radius as the card, so the green band
  // follows the card's outline and meets the body in a straight line.
  setWidgetCss(*header, "background-color: " + cssColor(kSystemHealthBrand) +
                            "; border-radius: 16px 16px 0 0; padding: 12px 16px;");
  header->pack_start(tintedIcon("dialog-information-symbolic", 20, kSystemHealthWhite), Gtk::PACK_SHRINK);
  header->pack_start(cssLabel(label, systemTextCss(kSystemHealthWhite, 16, "bold"), "e2e_system_details_title"),
                     Gtk::PACK_SHRINK);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_system_details_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->add(tintedIcon("window-close-symbolic", 16, kSystemHealthWhite));
  setWidgetCss(*close, "background-image: none; background-color: " + cssColor(kSystemHealthWhite.withOpacity(0.2)) +
                           "; border: none; box-shadow: none; border-radius: 999px; padding: 4px;");
  header->pack_end(*close, Gtk::PACK_SHRINK);
  card->pack_start(*header, Gtk::PACK_SHRINK);

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_system_details_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Short content keeps the dialog small; it grows with its content up to the limit on the next
  // line and scrolls from there.
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(kDetailsMaxHeight - kDetailsBandsHeight);
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  body->set_margin_start(16);
  body->set_margin_end(16);
  body->set_margin_top(14);
  body->set_margin_bottom(6);
  int index = 0;
  for (const auto& issue : details->cards) body->pack_start(issueCard(issue, index++, look), Gtk::PACK_SHRINK);
  // The rows are read from the state once, while building. A repair started from a row does not
  // redraw this list; opening the details again reads the current rows.
  if (details->progressSection)
    body->pack_start(progressRowsSection(state.learningProgressRepairs(), look, actions.repairRow), Gtk::PACK_SHRINK);
  scroll->add(*body);
  card->pack_start(*scroll, true, true);

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  footer->set_name("e2e_system_details_footer");
  footer->set_halign(Gtk::ALIGN_END);
  footer->set_margin_start(16);
  footer->set_margin_end(12);
  footer->set_margin_top(6);
  footer->set_margin_bottom(12);
  // Stays null for a read-only check, which gets a note in place of the button. The wiring further
  // down tests this pointer.
  Gtk::Button* fix = nullptr;
  if (details->readonly) {
    auto& note = detailsWrapped("只读体检：仅列出不一致明细，不在管理后台修改用户数据", systemTextCss(look.secondary, 11),
                         "e2e_system_details_readonly");
    // Limits the natural width of the note to about 28 characters, so it wraps beside "关闭" rather
    // than claiming one long line.
    note.set_max_width_chars(28);
    footer->pack_start(note, Gtk::PACK_SHRINK);
  } else {
    fix = &systemTextButton("修复", "e2e_system_details_fix", kSystemHealthBrand);
    footer->pack_start(*fix, Gtk::PACK_SHRINK);
  }
  auto& closeText = systemTextButton("关闭", "e2e_system_details_dismiss", look.secondary);
  footer->pack_start(closeText, Gtk::PACK_SHRINK);
  card->pack_start(*footer, Gtk::PACK_SHRINK);
  card->show_all();

  auto dialog = GeneralDialog::open(*card, {.barrierLabel = "e2e_system_details_barrier"});
  if (!dialog) return nullptr;
  // The handlers sit on buttons inside the dialog's own card. A strong pointer there could let the
  // dialog keep itself alive through its widgets, so they lock a weak one and do nothing once it
  // is gone.
  std::weak_ptr<GeneralDialog> weak = dialog;
  auto closeIt = [weak] {
    if (auto d = weak.lock()) d->close();
  };
  close->signal_clicked().connect(closeIt);
  closeText.signal_clicked().connect(closeIt);
  auto escape = closeOnEscape(*card, weak);
  // Ends the Escape handler together with the dialog. The lambda is mutable because disconnect()
  // changes the captured connection, and a copied sigc::connection still refers to the same slot.
  dialog->onClosed([escape]() mutable { escape.disconnect(); });
  if (fix) {
    // The issues and the callback are copied, as `details` and `actions` end with this function.
    // Closing comes first, so whatever fixIssues opens does not appear on top of the details. An
    // unset fixIssues just closes the dialog.
    fix->signal_clicked().connect([closeIt, issues = details->issues, fixIssues = actions.fixIssues] {
      closeIt();
      if (fixIssues) fixIssues(issues);
    });
  }
  return dialog;
}

// Has no button, ignores taps outside and wires no Escape handler, so it stays until the caller
// closes the returned dialog. The caller has to do that on failure as well as on success.
std::shared_ptr<GeneralDialog> openSystemFixProgress() {
  const auto look = detailsLook();
  auto& card = systemDialogCard(280, "e2e_system_fix_progress");
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(28, 28);
  // A GTK spinner shows no motion until it is started.
  spinner->start();
  card.pack_start(*spinner, Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("正在修复系统问题...", systemTextCss(look.text, 14)), Gtk::PACK_SHRINK);
  card.show_all();
  return GeneralDialog::open(card, {.barrierLabel = "e2e_system_fix_progress_barrier", .barrierDismissible = false});
}

// The text is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could end while the dialog waits for an answer.
Task<bool> showSystemFixDone(std::string text) {
  const auto look = detailsLook();
  auto& card = systemDialogCard(380, "e2e_system_fix_done");
  card.pack_start(cssLabel("修复完成", systemTextCss(look.text, 17, "bold")), Gtk::PACK_SHRINK);
  card.pack_start(detailsWrapped(text, systemTextCss(look.secondary, 14), "e2e_system_fix_done_text"), Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& again = filledDialogButton("重新检查", "e2e_system_fix_done_recheck",
                                   {.fill = look.card, .text = look.text, .fontSize = 14});
  auto& ok = filledDialogButton("确定", "e2e_system_fix_done_ok",
                                {.fill = kSystemHealthBrand, .text = kSystemHealthWhite, .fontSize = 14});
  buttons->pack_start(again, Gtk::PACK_SHRINK);
  buttons->pack_start(ok, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  // The order of the two buttons sets the answer: the last one, `again`, gives true, and `ok`
  // gives false. Swapping them would start a new check on "确定".
  co_return co_await askWithButtons(card, {.barrierLabel = "e2e_system_fix_done_barrier"}, ok, again);
}

// Completes once the dialog is answered, and drops the answer because there is nothing to choose.
// As above, the text is held by value for the length of the wait.
Task<void> showSystemFixFailed(std::string text) {
  const auto look = detailsLook();
  auto& card = systemDialogCard(380, "e2e_system_fix_failed");
  card.pack_start(cssLabel("修复失败", systemTextCss(look.text, 17, "bold")), Gtk::PACK_SHRINK);
  card.pack_start(detailsWrapped(text, systemTextCss(look.secondary, 14), "e2e_system_fix_failed_text"), Gtk::PACK_SHRINK);
  auto& ok = filledDialogButton("确定", "e2e_system_fix_failed_ok",
                                {.fill = kSystemHealthBrand, .text = kSystemHealthWhite, .fontSize = 14});
  ok.set_halign(Gtk::ALIGN_END);
  card.pack_start(ok, Gtk::PACK_SHRINK);
  card.show_all();
  // One button closes it; the same answer as a tap outside.
  co_await askWithButtons(card, {.barrierLabel = "e2e_system_fix_failed_barrier"}, ok, ok);
}

}  // namespace vokra
