/*
 * Shows the reports filed against feature requests and lets an admin delete the reported request
 * from inside the report's card. State changes reach the screen through a listener, a coalesced
 * update and applyState(), which has the cards built from the state's list; refresh and delete run
 * as detached state tasks and report back the same way. The widget keeps no copy of the reports,
 * only the revision it last showed. The delete dialog is injected at registration, so the state
 * itself needs no knowledge of GTK windows.
 */
#include "app/page/admin/feature_request_report_management/feature_request_report_management_widget.h"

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

constexpr Color kReportRed{0xFFF44336};
constexpr Color kReportGreen{0xFF18BA7C};
constexpr Color kReportWhite{0xFFFFFFFF};

// The icon takes its own tint while the text keeps the card's text colour, so the red and green
// headings differ only in their icons.
Gtk::Box& reportHeading(const char* icon, Color tint, const std::string& text, Color textColour) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->pack_start(tintedIcon(icon, 18, tint), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(text, featureRequestText(textColour, 14, "bold")), Gtk::PACK_SHRINK);
  return *row;
}

// WRAP_WORD_CHAR breaks inside a word when no space fits, so a long link or unspaced text cannot
// force the card wider. The zero xalign keeps short texts at the left edge instead of centred.
Gtk::Label& reportWrapped(const std::string& text, const std::string& css, const std::string& name) {
  auto& l = cssLabel(text, css, name);
  l.set_line_wrap(true);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_xalign(0);
  return l;
}

}  // namespace

FeatureRequestReportManagementWidget::FeatureRequestReportManagementWidget(
    std::shared_ptr<FeatureRequestReportManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  _frame = buildFeatureRequestListFrame(*this, "e2e_request_reports", "需求墙举报管理", "emoji-flags-symbolic", "暂无举报");
  _frame.refresh->signal_clicked().connect([this] { run(_state->loadReports()); });
  // Subscribed before the load below, so the loading state it sets can already trigger an update.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  run(_state->loadReports());
}

FeatureRequestReportManagementWidget::~FeatureRequestReportManagementWidget() {
  // Must come while _state is still held, since the detached tasks can go on after the widget has
  // been destroyed.
  _state->pageGone();
}

// Passing _state along ties its lifetime to the task as well as to the page.
void FeatureRequestReportManagementWidget::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

void FeatureRequestReportManagementWidget::applyState() {
  showFeatureRequestList(_frame, _state->loading(), _state->reports().empty(), _state->revision(), _shownRevision,
                         [this](Gtk::Box& cards) {
                           // The index only makes widget names distinct within one build; the
                           // handlers identify a request by its id.
                           int index = 0;
                           for (const auto& r : _state->reports()) cards.pack_start(buildCard(r, index++), Gtk::PACK_SHRINK);
                         });
}

Gtk::Widget& FeatureRequestReportManagementWidget::buildCard(const FeatureRequestReportVo& report, int index) {
  const auto colours = featureRequestCardColours();
  const bool dark = DarkMode::instance().isDarkMode();
  const std::string name = "e2e_report_card_" + std::to_string(index);
  auto& card = featureRequestCard(name, 10);

  card.pack_start(reportHeading("emoji-flags-symbolic", kReportRed, "举报内容", colours.text), Gtk::PACK_SHRINK);
  auto& reason = reportWrapped(report.content.value_or(""), featureRequestText(colours.text, 14), name + "_reason");
  auto* reasonBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);  // a box draws its padding
  reasonBox->set_name(name + "_reason_box");
  reasonBox->pack_start(reason, Gtk::PACK_SHRINK);
  // The tint is stronger in dark mode, 16% against 6%, because a faint red barely shows on a dark
  // card. The choice is made when the card is built.
  setWidgetCss(*reasonBox, "background-color: " + cssOf(kReportRed.withOpacity(dark ? 0.16 : 0.06)) +
                               "; border-radius: 8px; padding: 10px 12px;");
  card.pack_start(*reasonBox, Gtk::PACK_SHRINK);

  card.pack_start(reportHeading("document-edit-symbolic", kReportGreen, "被举报的需求", colours.text), Gtk::PACK_SHRINK);
  // A report can arrive without its request. The heading above is still shown then, but the box
  // and its delete button are left out, as there is no id to delete.
  if (report.featureRequest) {
    const auto& request = *report.featureRequest;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    box->set_name(name + "_request");
    setWidgetCss(*box, "border: 1px solid " + cssOf(colours.border) + "; border-radius: 8px; padding: 10px 12px;");
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto& title = reportWrapped(request.title.value_or(""), featureRequestText(colours.text, 15, "bold"), name + "_request_title");
    top->pack_start(title, Gtk::PACK_EXPAND_WIDGET);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    face->pack_start(tintedIcon("user-trash-symbolic", 14, kReportWhite), Gtk::PACK_SHRINK);
    face->pack_start(cssLabel("删除需求", featureRequestText(kReportWhite, 12, "600")), Gtk::PACK_SHRINK);
    auto& remove = featureRequestFlatButton(*face, name + "_delete",
                                    "border-radius: 6px; padding: 4px 10px; background-color: " + cssOf(kReportRed) + ";");
    // This is the id of the request, not of the report. It is copied because request is a
    // reference into the report, which may be replaced before the click.
    remove.signal_clicked().connect([this, id = request.id] { run(_state->deleteRequest(id)); });
    top->pack_start(remove, Gtk::PACK_SHRINK);
    box->pack_start(*top, Gtk::PACK_SHRINK);
    auto& description =
        reportWrapped(request.content.value_or(""), featureRequestText(colours.secondary, 13), name + "_request_description");
    // The line limit takes effect only together with wrapping and ellipsizing: a text of ten lines
    // shows three, the last ending in an ellipsis.
    description.set_lines(3);
    description.set_ellipsize(Pango::ELLIPSIZE_END);
    box->pack_start(description, Gtk::PACK_SHRINK);
    card.pack_start(*box, Gtk::PACK_SHRINK);
  }

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& avatar =
      cssLabel(featureRequestPersonInitial(report.reporter), featureRequestText(kReportWhite, 12, "bold"), name + "_avatar");
  avatar.set_size_request(26, 26);
  auto* circle = Gtk::make_managed<Gtk::EventBox>();
  // Without centring, a taller row would stretch the 26 by 26 face, and the full corner radius
  // would draw a pill instead of a circle.
  circle->set_valign(Gtk::ALIGN_CENTER);
  circle->add(avatar);
  setWidgetCss(*circle, "background-color: " + cssOf(currentPalette().primary) + "; border-radius: 999px;");
  footer->pack_start(*circle, Gtk::PACK_SHRINK);
  footer->pack_start(cssLabel(featureRequestPersonNick(report.reporter), featureRequestText(colours.secondary, 13),
                              name + "_reporter"),
                     Gtk::PACK_SHRINK);
  // Packed from the end, so the time sits at the right edge however long the reporter's name is.
  footer->pack_end(cssLabel(featureRequestMinute(report.createTime), featureRequestText(colours.muted, 12), name + "_time"),
                   Gtk::PACK_SHRINK);
  card.pack_start(*footer, Gtk::PACK_SHRINK);
  return card;
}

void registerFeatureRequestReportManagementScreen() {
  AdminScreens::registerScreen("FeatureRequestReportManagementWidget", [](const RoutePage&) -> Gtk::Widget* {
    // The callback receives no request, so the prompt speaks of "this request" without quoting a
    // title.
    auto deps = featureRequestReportManagementAppDeps([] {
      return showFeatureRequestDeleteDialog("确定要删除这个需求吗？删除后将同时删除相关的投票和举报记录，此操作不可恢复。");
    });
    return Gtk::make_managed<FeatureRequestReportManagementWidget>(
        FeatureRequestReportManagementState::create(std::move(deps)));
  });
}

}  // namespace vokra
