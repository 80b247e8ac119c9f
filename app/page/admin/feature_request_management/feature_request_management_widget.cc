/*
 * Draws the admin list of feature requests as a thin view over a shared state object. The page
 * starts a load, the state calls the listener, the listener schedules one coalesced update, and
 * applyState() hands the state's values to the shared list kit together with a function that
 * builds the cards. Clicks travel the other way: a button starts a state task through run() and
 * leaves the card alone, so its outcome comes back through the same listener. The registration at
 * the end supplies the two dialogs the state asks through.
 */
#include "app/page/admin/feature_request_management/feature_request_management_widget.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/feature_request_management/feature_request_admin_kit.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/feature_request_management/feature_request_cards.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kManagedRed{0xFFF44336};
constexpr Color kManagedWhite{0xFFFFFFFF};

Gtk::Label& managedSelectable(const std::string& text, const std::string& css, const std::string& name) {
  auto& l = cssLabel(text, css, name);
  l.set_selectable(true);
  l.set_can_focus(false);  // a click selects; the focus stays where it was
  return l;
}

// A request without a title still gets the full sentence, with nothing between the quotation
// marks.
std::string deletePrompt(const FeatureRequestVo& request) {
  return "确定要删除需求“" + request.title.value_or("") + "”吗？删除后将同时删除相关的投票和举报记录，此操作不可恢复。";
}

}  // namespace

FeatureRequestManagementWidget::FeatureRequestManagementWidget(std::shared_ptr<FeatureRequestManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  _frame = buildFeatureRequestListFrame(*this, "e2e_request_mgmt", "需求管理", "document-edit-symbolic", "暂无需求");
  _frame.refresh->signal_clicked().connect([this] { run(_state->loadRequests()); });
  // Listening starts before the first load, so a change made while that task starts is not missed.
  // The callback only schedules, so several changes within one event end in one applyState(). _sub
  // is the last member of the class and is therefore destroyed first, before the _pendingUpdate
  // its callback uses.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  run(_state->loadRequests());
}

FeatureRequestManagementWidget::~FeatureRequestManagementWidget() {
  // A destructor body runs before the members are destroyed, so _state is still valid here. Tasks
  // started by run() may outlive the page, and this call tells the state that the page is gone.
  _state->pageGone();
}

// The task is handed a share of _state, so leaving the page in the middle of a request does not
// free the state it works on.
void FeatureRequestManagementWidget::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

void FeatureRequestManagementWidget::applyState() {
  // The current revision goes in beside the one last shown, so that the kit can compare them.
  showFeatureRequestList(_frame, _state->loading(), _state->requests().empty(), _state->revision(), _shownRevision,
                         [this](Gtk::Box& cards) {
                           // Names follow the position, not the id: once the first of three
                           // requests is gone, the former card 1 is rebuilt as card 0.
                           int index = 0;
                           for (const auto& r : _state->requests()) cards.pack_start(buildCard(r, index++), Gtk::PACK_SHRINK);
                         });
}

Gtk::Widget& FeatureRequestManagementWidget::buildCard(const FeatureRequestVo& request, int index) {
  const auto colours = featureRequestCardColours();
  const std::string name = "e2e_request_card_" + std::to_string(index);
  auto& card = featureRequestCard(name, 10);

  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& title = managedSelectable(request.title.value_or(""), featureRequestText(colours.text, 16, "bold"), name + "_title");
  title.set_line_wrap(true);
  title.set_xalign(0);
  top->pack_start(title, Gtk::PACK_EXPAND_WIDGET);

  const auto chip = featureRequestStatusChip(request.status);
  // One colour drives the whole chip: full strength for the icon, label and pencil, 12% for the
  // fill and 50% for the border.
  const Color tint(chip.colour);
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  face->pack_start(tintedIcon(chip.icon, 14, tint), Gtk::PACK_SHRINK);
  face->pack_start(cssLabel(chip.label, featureRequestText(tint, 12, "600"), name + "_status_label"), Gtk::PACK_SHRINK);
  face->pack_start(tintedIcon("document-edit-symbolic", 12, tint), Gtk::PACK_SHRINK);
  auto& status = featureRequestFlatButton(*face, name + "_status",
                                   "border-radius: 12px; padding: 3px 8px; background-color: " +
                                       cssOf(tint.withOpacity(0.12)) + "; border: 1px solid " +
                                       cssOf(tint.withOpacity(0.5)) + ";");
  status.set_tooltip_text("更改状态");
  // The id is copied because request refers to an element of the state's list, which a reload can
  // replace while this button still exists.
  status.signal_clicked().connect([this, id = request.id] { run(_state->changeStatus(id)); });
  top->pack_start(status, Gtk::PACK_SHRINK);

  auto& remove = featureRequestFlatButton(tintedIcon("user-trash-symbolic", 18, kManagedRed), name + "_delete",
                                   "border-radius: 999px; padding: 4px;");
  remove.set_tooltip_text("删除");
  remove.signal_clicked().connect([this, id = request.id] { run(_state->deleteRequest(id)); });
  top->pack_start(remove, Gtk::PACK_SHRINK);
  card.pack_start(*top, Gtk::PACK_SHRINK);

  auto& description =
      managedSelectable(request.content.value_or(""), featureRequestText(colours.secondary, 14), name + "_description");
  description.set_line_wrap(true);
  description.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  description.set_xalign(0);
  card.pack_start(description, Gtk::PACK_SHRINK);

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& avatar = cssLabel(featureRequestPersonInitial(request.creator), featureRequestText(kManagedWhite, 12, "bold"),
                          name + "_avatar");
  avatar.set_size_request(26, 26);
  auto* circle = Gtk::make_managed<Gtk::EventBox>();
  circle->set_valign(Gtk::ALIGN_CENTER);
  circle->add(avatar);
  setWidgetCss(*circle, "background-color: " + cssOf(currentPalette().primary) + "; border-radius: 999px;");
  footer->pack_start(*circle, Gtk::PACK_SHRINK);
  footer->pack_start(managedSelectable(featureRequestPersonNick(request.creator), featureRequestText(colours.secondary, 13),
                                       name + "_creator"),
                     Gtk::PACK_SHRINK);
  auto& thumb = featureRequestThumb(14, colours.muted);
  thumb.set_margin_start(8);
  footer->pack_start(thumb, Gtk::PACK_SHRINK);
  footer->pack_start(managedSelectable(std::to_string(request.voteCount.value_or(0)), featureRequestText(colours.secondary, 13),
                                       name + "_votes"),
                     Gtk::PACK_SHRINK);
  footer->pack_end(managedSelectable(featureRequestDay(request.createTime), featureRequestText(colours.muted, 12), name + "_date"),
                   Gtk::PACK_SHRINK);
  card.pack_start(*footer, Gtk::PACK_SHRINK);
  return card;
}

void registerFeatureRequestManagementScreen() {
  AdminScreens::registerScreen("FeatureRequestManagementWidget", [](const RoutePage&) -> Gtk::Widget* {
    auto deps = featureRequestManagementAppDeps(
        [](const FeatureRequestVo& request) {
          return showFeatureRequestStatusDialog(featureRequestStatusChip(request.status).status);
        },
        [](const FeatureRequestVo& request) { return showFeatureRequestDeleteDialog(deletePrompt(request)); });
    return Gtk::make_managed<FeatureRequestManagementWidget>(FeatureRequestManagementState::create(std::move(deps)));
  });
}

}  // namespace vokra
