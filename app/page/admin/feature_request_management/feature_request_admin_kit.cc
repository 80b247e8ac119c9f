/*
 * Builds the shared widgets of the staff feature request pages and runs their two dialogs as
 * coroutines that finish with the answer. A page calls buildFeatureRequestListFrame() once, keeps
 * the returned pointers, and passes them to showFeatureRequestList() whenever its data changes.
 * The page also keeps the revision it last showed, so no page state lives here. Colours are read
 * while a widget is built, so a change of theme shows only on widgets built afterwards.
 */
#include "app/page/admin/feature_request_management/feature_request_admin_kit.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "app/state/admin/feature_request_management/feature_request_cards.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"

namespace vokra {

namespace {

constexpr Color kRequestCheckGreen{0xFF18BA7C};
constexpr Color kRequestDeleteRed{0xFFF44336};

Gtk::Button& requestKitButton(const std::string& label, const std::string& name, Color text) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*b, "background-image: none; background-color: transparent; border: none; box-shadow: none;"
                   " border-radius: 8px; padding: 6px 14px;");
  if (auto* child = b->get_child()) setWidgetCss(*child, featureRequestText(text, 15, "600"));
  return *b;
}

// The dialog card: its title, its content, its buttons at the end.
Gtk::Box& requestDialogCard(const std::string& name, const std::string& title) {
  const auto colours = featureRequestCardColours();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name(name);
  // A minimum width of 340 with the natural height; the centre alignments below keep the card at
  // its own size instead of stretching it over the space it is given.
  card->set_size_request(340, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*card, "background-color: " + cssOf(colours.card) +
                          "; border-radius: 16px; padding: 22px 22px 12px 22px;"
                          " box-shadow: 0 6px 24px rgba(0,0,0,0.25);");
  auto& heading = cssLabel(title, featureRequestText(colours.text, 19, "bold"), name + "_title");
  heading.set_halign(Gtk::ALIGN_START);
  card->pack_start(heading, Gtk::PACK_SHRINK);
  return *card;
}

// Completes once the dialog has closed, however it closed (Escape answers as the barrier does).
Task<void> requestDialogClosed(std::shared_ptr<GeneralDialog> dialog, Gtk::Widget* card) {
  // The dialog parameter lives in the coroutine frame and holds the dialog until the wait ends,
  // since the option and cancel handlers have only weak pointers. The callback below takes a copy
  // of the completion, so it does not refer into this frame.
  Completion<bool> closed;
  sigc::connection escape = closeOnEscape(*card, dialog);
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  escape.disconnect();
}

}  // namespace

FeatureRequestCardColours featureRequestCardColours() {
  // The braces fill the struct by position: card, text, secondary, muted, border. The muted grey
  // is the same in both sets.
  if (DarkMode::instance().isDarkMode())
    return {Color(0xFF2D2D2D), Color(0xFFFFFFFF), Color(0xFFBDBDBD), Color(0xFF9E9E9E), Color(0xFF424242)};
  return {Color(0xFFFFFFFF), Color(0xFF212121), Color(0xFF616161), Color(0xFF9E9E9E), Color(0xFFE0E0E0)};
}

// fontSizeCss() has to end its own declaration, because the colour follows it without a semicolon
// in between.
std::string featureRequestText(Color c, double size, const char* weight) {
  return fontSizeCss(size) + " color: " + cssOf(c) + "; font-weight: " + weight + ";";
}

Gtk::Button& featureRequestFlatButton(Gtk::Widget& face, const std::string& name, const std::string& css) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_valign(Gtk::ALIGN_CENTER);
  b->add(face);
  // `css` comes last, so its declarations win over the resets before it.
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; " + css);
  return *b;
}

FeatureRequestListFrame buildFeatureRequestListFrame(Gtk::Box& page, const std::string& prefix, const std::string& title,
                                                     const char* emptyIcon, const std::string& emptyText) {
  // The pointers in the frame refer to widgets inside `page` and are valid only as long as those
  // are. No click handler is connected to the refresh button here; that is left to the caller.
  FeatureRequestListFrame frame;
  page.set_name(prefix + "_page");
  frame.refresh = &featureRequestFlatButton(tintedIcon("view-refresh-symbolic", 20, Color(0xFFFFFFFF)),
                                            prefix + "_refresh", "border-radius: 999px; padding: 6px;");
  frame.refresh->set_tooltip_text("刷新");
  auto* bar = Gtk::make_managed<AppAppBar>(title, std::vector<Gtk::Widget*>{frame.refresh});

  frame.cards = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  frame.cards->set_name(prefix + "_cards");
  setMargins(*frame.cards, Insets::all(16));
  const auto colours = featureRequestCardColours();
  auto& empty = adminEmptyState(prefix + "_empty", emptyIcon, colours.muted,
                                cssLabel(emptyText, featureRequestText(colours.muted, 16), prefix + "_empty_text"));
  frame.body = adminListBody({prefix + "_body", prefix + "_loading", prefix + "_scroll"}, *frame.cards, &empty).stack;

  showAdminListScreen(page, *bar, {}, *frame.body);
  return frame;
}

// Loading wins over everything else: the cards and shownRevision stay untouched, so a revision
// that arrives meanwhile is built by the first call after loading ends. With shownRevision 3 and
// revision 5 the cards are rebuilt once, and further calls with 5 only choose the visible child.
// The caller's first shownRevision must differ from the first revision that has cards, or fill()
// is not called for it.
void showFeatureRequestList(const FeatureRequestListFrame& frame, bool loading, bool empty, std::uint64_t revision,
                            std::uint64_t& shownRevision, const std::function<void(Gtk::Box& cards)>& fill) {
  if (loading) {
    frame.body->set_visible_child("spinner");
    return;
  }
  if (shownRevision != revision) {
    // Taken before fill() runs, so a nested call for the same revision would not clear the cards
    // being built.
    shownRevision = revision;
    clearChildren(*frame.cards);
    fill(*frame.cards);
    frame.cards->show_all();
  }
  frame.body->set_visible_child(empty ? "empty" : "list");
}

Gtk::Box& featureRequestCard(const std::string& name, int spacing) {
  const auto colours = featureRequestCardColours();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssOf(colours.card) +
                          "; border-radius: 12px; padding: 14px 16px; box-shadow: 0 1px 4px rgba(0,0,0,0.12);");
  return *card;
}

Gtk::Widget& featureRequestThumb(int px, Color colour) {
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  area->set_size_request(px, px);
  area->set_valign(Gtk::ALIGN_CENTER);
  area->signal_draw().connect([area, colour](const Cairo::RefPtr<Cairo::Context>& cr) {
    // The shape is laid out on a grid of 24 by 24 units and scaled by the shorter side. At 48
    // pixels s is 2, so the wrist rectangle spans 4 to 12 across and 20 to 42 down. Nothing is
    // translated, so in an area wider than it is high the thumb stays at the left.
    const double s = std::min(area->get_allocated_width(), area->get_allocated_height()) / 24.0;
    cr->scale(s, s);
    // Cairo takes channels from 0 to 1, the colour stores 0 to 255.
    cr->set_source_rgba(colour.red() / 255.0, colour.green() / 255.0, colour.blue() / 255.0, colour.alpha() / 255.0);
    // The wrist, then the hand with the thumb raised.
    cr->rectangle(2, 10, 4, 11);
    cr->fill();
    cr->move_to(8, 10);
    cr->line_to(12.5, 3.5);
    cr->curve_to(13.5, 2, 15.8, 2.6, 15.4, 4.6);
    cr->line_to(14.4, 9);
    cr->line_to(20, 9);
    cr->curve_to(21.4, 9, 22.3, 10.3, 21.9, 11.6);
    cr->line_to(19.6, 19.6);
    cr->curve_to(19.3, 20.5, 18.6, 21, 17.7, 21);
    cr->line_to(8, 21);
    cr->close_path();
    cr->fill();
    return true;
  });
  return *area;
}

Task<std::optional<FeatureRequestStatus>> showFeatureRequestStatusDialog(std::optional<FeatureRequestStatus> current) {
  const auto colours = featureRequestCardColours();
  auto& card = requestDialogCard("e2e_request_status_dialog", "更改状态");
  card.set_spacing(6);
  // Starts empty, so each way of closing that picks no option yields none. It is shared because
  // the click handlers belong to the buttons and must not refer into this coroutine's frame.
  auto answer = std::make_shared<std::optional<FeatureRequestStatus>>();
  std::vector<std::pair<Gtk::Button*, FeatureRequestStatus>> options;
  for (const FeatureRequestStatus status : kFeatureRequestStatuses) {
    const auto chip = featureRequestStatusChip(status);
    const std::string name = std::string("e2e_request_status_") + FeatureRequestStatusExt::code(status);
    auto* option = Gtk::make_managed<Gtk::Button>();
    option->set_name(name);
    option->set_relief(Gtk::RELIEF_NONE);
    setWidgetCss(*option, "background-image: none; background-color: transparent; border: none; box-shadow: none;"
                          " border-radius: 8px; padding: 8px 6px;");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->pack_start(tintedIcon(chip.icon, 22, Color(chip.colour)), Gtk::PACK_SHRINK);
    row->pack_start(cssLabel(chip.label, featureRequestText(Color(chip.colour), 16, "600"), name + "_label"),
                    Gtk::PACK_SHRINK);
    // An empty `current` equals no status, so no row gets the check. The marked row stays
    // clickable, and picking it returns the same status again, so the caller has to expect an
    // unchanged answer.
    if (current == status) {
      auto& check = tintedIcon("object-select-symbolic", 20, kRequestCheckGreen);
      check.set_name(name + "_check");
      row->pack_end(check, Gtk::PACK_SHRINK);
    }
    option->add(*row);
    card.pack_start(*option, Gtk::PACK_SHRINK);
    // Remembered for later, because the handlers need the dialog, which is opened only once the
    // card is complete.
    options.emplace_back(option, status);
  }
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel = requestKitButton("取消", "e2e_request_status_cancel", colours.secondary);
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_request_status_barrier"});
  // No dialog could be opened, which is answered like "取消".
  if (!dialog) co_return std::nullopt;
  // The handlers sit on buttons in the dialog's own card; a strong pointer there could keep the
  // dialog alive through its own content.
  std::weak_ptr<GeneralDialog> weak = dialog;
  for (auto& [option, status] : options) {
    // `status = status` copies the structured binding into the handler, which runs after the loop
    // has moved on. The answer is written before close(), because closing lets the waiting
    // coroutine go on and read it.
    option->signal_clicked().connect([weak, answer, status = status] {
      *answer = status;
      if (auto d = weak.lock()) d->close();
    });
  }
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  co_await requestDialogClosed(dialog, &card);
  co_return *answer;
}

// `text` is taken by value so that the coroutine owns it, whatever happens to the caller's string.
Task<bool> showFeatureRequestDeleteDialog(std::string text) {
  const auto colours = featureRequestCardColours();
  auto& card = requestDialogCard("e2e_request_delete_dialog", "确认删除");
  auto& body = styledLabel(text, featureRequestText(colours.secondary, 14), "e2e_request_delete_text");
  body.set_max_width_chars(30);
  card.pack_start(body, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel = requestKitButton("取消", "e2e_request_delete_cancel", colours.secondary);
  auto& confirm = requestKitButton("删除", "e2e_request_delete_confirm", kRequestDeleteRed);
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(confirm, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  // Both buttons have the same type, so swapping the last two arguments would still compile but
  // turn the answer round. No handlers are connected to them here; askWithButtons() receives them
  // bare.
  co_return co_await askWithButtons(card, {.barrierLabel = "e2e_request_delete_barrier"}, cancel, confirm);
}

}  // namespace vokra
