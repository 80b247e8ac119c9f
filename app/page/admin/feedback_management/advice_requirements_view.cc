/*
 * Lists the desk's requirements as cards and opens one when its row is activated. A state
 * notification runs update(), which chooses between spinner, empty page and list, and refills the
 * cards only when the requirements' version has changed. The view keeps its own copy of the items
 * shown, which ties a row's index to the item on its card. The constructor also gives the state a
 * prompt that shows a wall request in a dialog; the destructor takes back both prompt and
 * subscription. The dialog is a free coroutine that needs nothing from the view.
 */
#include "app/page/admin/feedback_management/advice_requirements_view.h"

#include "app/page/admin/feedback_management/advice_conversation_rows.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Blue marks where a requirement comes from, purple its wall status and orange its votes.
constexpr Color kRequirementBlue{0xFF3B82F6};
constexpr Color kRequirementPurple{0xFF8B5CF6};
constexpr Color kRequirementOrange{0xFFF97316};

// One colour serves twice, in full for the text and at 0.14 opacity for the ground behind it.
Gtk::Label& requirementBadge(const std::string& text, Color c, const std::string& name) {
  return cssLabel(text,
                  fontSizeCss(11) + " font-weight: 700; color: " + cssColor(c) + "; background-color: " +
                      cssColor(c.withOpacity(0.14)) + "; border-radius: 6px; padding: 1px 6px;",
                  name);
}

}  // namespace

AdviceRequirementsView::AdviceRequirementsView(std::shared_ptr<FeedbackManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_requirements");
  const auto palette = currentPalette();
  auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  empty->set_valign(Gtk::ALIGN_CENTER);
  // An unlit lamp serves as the picture of the empty page, at 64 pixels in place of its default
  // 20.
  auto* bulb = Gtk::make_managed<DeskLamp>(false, 64);
  bulb->set_halign(Gtk::ALIGN_CENTER);
  empty->pack_start(*bulb, Gtk::PACK_SHRINK);
  empty->pack_start(cssLabel("还没有标记需求", fontSizeCss(15) + " color: " + cssColor(palette.textSecondary) + ";",
                             "e2e_requirements_empty_title"),
                    Gtk::PACK_SHRINK);
  auto& hint = cssLabel("在会话详情里点消息旁的灯图标（或长按消息）即可标为需求",
                        fontSizeCss(12) + " color: " + cssColor(palette.textMuted) + ";", "e2e_requirements_empty_hint");
  hint.set_line_wrap(true);
  hint.set_justify(Gtk::JUSTIFY_CENTER);
  empty->pack_start(hint, Gtk::PACK_SHRINK);

  _list = Gtk::make_managed<Gtk::ListBox>();
  _list->set_name("e2e_requirements_list");
  _list->set_selection_mode(Gtk::SELECTION_NONE);
  _list->set_activate_on_single_click(true);
  setWidgetCss(*_list, "background-color: transparent;");
  _list->signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    const int index = row->get_index();
    // The index is that of the card's item, because the rows are filled from _shown in order. GTK
    // gives -1 for a row outside a list, hence the lower bound.
    if (index >= 0 && index < static_cast<int>(_shown.size())) run(_state->requirements().open(_shown[index]));
  });
  _stack = adminListBody({"", "e2e_requirements_loading", ""}, *_list, empty).stack;
  pack_start(*_stack, true, true);

  // The prompt captures nothing, so a dialog already open doesn't depend on this view.
  _state->requirements().setPrompts({.showWallRequest = [](RequirementItem item) {
    return showWallRequestDialog(std::move(item));
  }});
  _sub = _state->listen([this] { update(); });
  // Shown before update() chooses a page, since a GtkStack switches only to a visible child.
  show_all();
  update();
}

// The state is shared and may outlive the view. The listener holds this, so it is dropped before
// the widgets are torn down.
AdviceRequirementsView::~AdviceRequirementsView() {
  _sub.reset();
  _state->requirements().setPrompts({});
}

// Keeps the state alive until the task ends, but not the view.
void AdviceRequirementsView::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

// The index goes only into the row's widget name. Colours are taken from the palette at this
// moment and stay until the cards are refilled.
Gtk::Widget& AdviceRequirementsView::buildCard(const RequirementItem& item, int index) {
  const auto palette = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->set_name("e2e_requirement_card");
  setWidgetCss(*card, std::string("background-color: ") + (palette.isDark ? "rgba(255,255,255,0.08)" : "#ffffff") +
                          "; border-radius: 12px; padding: 12px; border: 1px solid " + cssColor(palette.cardBorder) + ";");
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  head->pack_start(requirementBadge(item.fromWall ? "需求墙" : "客服会话", kRequirementBlue, "e2e_requirement_source"),
                   Gtk::PACK_SHRINK);
  // Status and votes belong to wall requests only; a requirement from a support conversation shows
  // just its source and time.
  if (item.fromWall) {
    // A wall request without a status is labelled as one in "VOTING".
    head->pack_start(requirementBadge(requirementStatusLabel(item.status.value_or("VOTING")), kRequirementPurple,
                                      "e2e_requirement_status"),
                     Gtk::PACK_SHRINK);
    // No badge is shown for zero votes.
    if (item.voteCount > 0)
      head->pack_start(requirementBadge(std::to_string(item.voteCount) + " 票", kRequirementOrange, "e2e_requirement_votes"),
                       Gtk::PACK_SHRINK);
  }
  head->pack_end(cssLabel(_state->formatTime(item.createTime), fontSizeCss(12) + " color: " + cssColor(palette.textMuted) + ";",
                          "e2e_requirement_time"),
                 Gtk::PACK_SHRINK);
  card->pack_start(*head, Gtk::PACK_SHRINK);

  auto& text = cssLabel(item.displayText(),
                        fontSizeCss(15) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                        "e2e_requirement_text");
  text.set_xalign(0);
  text.set_line_wrap(true);
  // Lets a long run without spaces break inside a word instead of widening the card.
  text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // The limit of two lines works only together with wrapping and an ellipsis, so the three
  // settings belong together.
  text.set_lines(2);
  text.set_ellipsize(Pango::ELLIPSIZE_END);
  card->pack_start(text, Gtk::PACK_SHRINK);

  auto* foot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  foot->pack_start(tintedIcon("avatar-default-symbolic", 14, palette.textMuted), Gtk::PACK_SHRINK);
  auto& user = cssLabel(item.userName, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                        "e2e_requirement_user");
  // The name takes the space left by the link at the end of the line, and is cut short before it
  // can push the link out.
  user.set_ellipsize(Pango::ELLIPSIZE_END);
  user.set_xalign(0);
  foot->pack_start(user, Gtk::PACK_EXPAND_WIDGET);
  // A plain label with no handler of its own: a click on it counts as activating the row.
  foot->pack_end(cssLabel(item.fromWall ? "去需求墙处理 ›" : "回到那条消息 ›",
                          fontSizeCss(12) + " font-weight: 600; color: " + cssColor(palette.primary) + ";",
                          "e2e_requirement_link"),
                 Gtk::PACK_SHRINK);
  card->pack_start(*foot, Gtk::PACK_SHRINK);

  return cardRow(*card, "e2e_requirement_" + std::to_string(index));
}

void AdviceRequirementsView::update() {
  const auto& r = _state->requirements();
  // Returns before the version is compared, so cards that changed during a load are refilled at
  // the first notification after it.
  if (r.loading()) {
    _stack->set_visible_child("spinner");
    return;
  }
  if (_shownVersion != r.version()) {
    _shownVersion = r.version();
    // Copied and not referenced, so that the indices of the rows keep matching these items until
    // the next refill, whatever the state does in between.
    _shown = r.items();
    refillCards(*_list, _shown,
                [this](const RequirementItem& item, int i) -> Gtk::Widget& { return buildCard(item, i); });
  }
  _stack->set_visible_child(_shown.empty() ? "empty" : "list");
}

// Finishes only when the dialog has closed, so the caller can await the user's dismissal.
Task<void> showWallRequestDialog(RequirementItem item) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 420, "e2e_wall_request_dialog");
  card.set_spacing(12);
  card.pack_start(cssLabel(item.title.empty() ? "需求" : item.title,
                           "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;",
                           "e2e_wall_request_title"),
                  Gtk::PACK_SHRINK);
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto& content = styledLabel(item.content.empty() ? "（无详细描述）" : item.content,
                              "color: " + cssOf(palette.textPrimary) + "; font-size: 14px;", "e2e_wall_request_content");
  content.set_max_width_chars(34);
  body->pack_start(content, Gtk::PACK_SHRINK);
  auto& note = styledLabel("这条来自需求墙，请在「需求墙管理」里改状态与查看投票。",
                           "color: " + cssOf(palette.textMuted) + "; font-size: 12px;", "e2e_wall_request_note");
  note.set_max_width_chars(34);
  body->pack_start(note, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The text area is as tall as its content up to 360 pixels and scrolls beyond that. The button
  // is packed outside it and stays in view.
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(360);
  scroll->add(*body);
  card.pack_start(*scroll, Gtk::PACK_SHRINK);
  auto* ok = Gtk::make_managed<Gtk::Button>("知道了");
  ok->set_name("e2e_wall_request_ok");
  ok->set_halign(Gtk::ALIGN_END);
  ok->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*ok, "background-image: none; border: none; box-shadow: none; border-radius: 10px; padding: 8px 18px;");
  if (auto* child = ok->get_child()) setWidgetCss(*child, "color: " + cssOf(palette.primary) + "; font-weight: bold;");
  card.pack_start(*ok, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_wall_request_barrier"});
  // With no dialog nothing would ever complete the wait below.
  if (!dialog) co_return;
  Completion<bool> closed;
  // The button's handler lives inside the dialog's card; a strong pointer there would let the
  // dialog keep itself alive.
  std::weak_ptr<GeneralDialog> weak = dialog;
  ok->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  sigc::connection escape = closeOnEscape(card, weak);
  // Registered before the wait begins. The handler's copy completes the wait of this one, whether
  // the button, Escape or something else closed the dialog.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  // The Escape handler is needed only while the dialog is open.
  escape.disconnect();
}

}  // namespace vokra
