/*
 * Shows a diagnostic run as a page: the constructor builds the widgets, subscribes to the state
 * and the theme, and then starts the run. State changes go through update(), which writes into the
 * existing widgets. A theme change takes new colours and replaces the whole body, after which the
 * same update() fills the new widgets from the state. The state therefore holds the content, and
 * the widgets can be thrown away at any time.
 */
#include "app/page/ai_diagnostic/ai_diagnostic_page.h"

#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// Monospace text that can be selected and copied, `px` pixels high, with the given line height.
Gtk::Label& monospaceText(const AiPageLook& look, int px, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_name(name);
  l->set_selectable(true);
  l->set_xalign(0);
  l->set_yalign(0);
  l->set_line_wrap(true);
  // Allows a break inside a word, so a long unbroken token still fits the width; the page does not
  // scroll sideways.
  l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  setWidgetCss(*l, "font-family: monospace; " + AiPageLook::textCss(look.text, px));
  return *l;
}

void setLineHeightText(Gtk::Label& label, const std::string& text, double lineHeight) {
  char height[16];
  std::snprintf(height, sizeof height, "%.1f", lineHeight);
  // Escaping keeps characters such as < and & in the report from being read as markup. The label's
  // get_text() gives back the plain text without the span, which is what update() compares with
  // the report.
  label.set_markup(std::string("<span line_height=\"") + height + "\">" + Glib::Markup::escape_text(text).raw() +
                   "</span>");
}

}  // namespace

AiDiagnosticPage::AiDiagnosticPage(std::shared_ptr<AiDiagnosticState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder), _look(AiPageLook::of(holder)) {
  set_name("e2e_ai_diagnostic_page");
  pack_start(*Gtk::make_managed<AppAppBar>("AI诊断工具", std::vector<Gtk::Widget*>{}, nullptr, nullptr, holder), false,
             false);
  pack_start(_body, true, true);
  buildBody();
  _stateSub = _state->listen([this] { update(); });
  _holderSub = _holder.listen([this] {
    // The look has to be replaced first, because buildBody() takes its colours from it.
    _look = AiPageLook::of(_holder);
    buildBody();
  });
  show_all();
  update();
  // Started last, so the widgets and both subscriptions are in place for the first change the run
  // reports.
  _state->start();
}

AiDiagnosticPage::~AiDiagnosticPage() {
  // Both subscriptions go before dispose(), so nothing the state reports while it shuts down can
  // reach update() on a half-destroyed page.
  _stateSub.reset();
  _holderSub.reset();
  // The page ends the state's work itself, even if another owner still holds the shared pointer,
  // so a state should not be shared between pages.
  _state->dispose();
}

// Runs once from the constructor and again on each theme change. It empties the body first and
// gives all five widget pointers new values before update() reads them.
void AiDiagnosticPage::buildBody() {
  clearChildren(_body);
  setWidgetCss(_body, "background-color: " + cssOf(_look.page) + ";");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);

  auto& header = aiCard(_look, "e2e_ai_diag_header", 8);
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  heading->pack_start(cssLabel("🩺", AiPageLook::textCss(_look.text, 26)), false, false);
  heading->pack_start(cssLabel("AI健康诊断", AiPageLook::textCss(_look.text, 19, true)), false, false);
  header.pack_start(*heading, false, false);
  auto& intro = styledLabel("此工具可以帮助诊断AI助教功能的问题", AiPageLook::textCss(_look.muted, 14));
  intro.set_xalign(0);
  header.pack_start(intro, false, false);
  column->pack_start(header, false, false);

  auto& result = aiCard(_look, "e2e_ai_diag_result", 10);
  auto* resultHeading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  resultHeading->pack_start(cssLabel("诊断结果", AiPageLook::textCss(_look.text, 16, true)), false, false);
  _spinner = Gtk::make_managed<Gtk::Spinner>();
  _spinner->set_name("e2e_ai_diag_running");
  _spinner->set_size_request(16, 16);
  resultHeading->pack_end(*_spinner, false, false);
  result.pack_start(*resultHeading, false, false);
  auto* reportBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  setWidgetCss(*reportBox, "border: 1px solid " + cssOf(_look.border) + "; border-radius: 8px; padding: 12px;");
  _report = &monospaceText(_look, 12, "e2e_ai_diag_report");
  reportBox->pack_start(*_report, false, false);
  result.pack_start(*reportBox, false, false);
  column->pack_start(result, false, false);

  _rerun = Gtk::make_managed<Gtk::Button>();
  _rerun->set_name("e2e_ai_diag_rerun");
  _rerun->set_relief(Gtk::RELIEF_NONE);
  auto* rerunContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  rerunContent->set_halign(Gtk::ALIGN_CENTER);
  rerunContent->pack_start(*Gtk::make_managed<Gtk::Label>("🔄"), false, false);
  rerunContent->pack_start(*Gtk::make_managed<Gtk::Label>("重新诊断"), false, false);
  _rerun->add(*rerunContent);
  setWidgetCss(*_rerun, "background-image: none; border: none; border-radius: 12px; padding: 10px 16px; "
                        "background-color: " + cssOf(currentPalette().primary) + ";");
  setWidgetCss(*rerunContent, AiPageLook::textCss(Color(0xFFFFFFFF), 15, true));
  // Runs again on the same state; update() makes the button insensitive while a run is going, so a
  // click cannot start a second one on top.
  _rerun->signal_clicked().connect([this] { _state->start(); });
  column->pack_start(*_rerun, false, false);

  auto& details = aiCard(_look, "e2e_ai_diag_details_card", 10);
  auto& detailsHeading = cssLabel("详细状态信息", AiPageLook::textCss(_look.text, 16, true));
  detailsHeading.set_halign(Gtk::ALIGN_START);
  details.pack_start(detailsHeading, false, false);
  _details = &monospaceText(_look, 11, "e2e_ai_diag_details");
  details.pack_start(*_details, false, false);
  _detailsCard = &details;
  column->pack_start(details, false, false);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With no horizontal scrolling the column is held to the page width, which makes the monospace
  // labels wrap.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*column);
  _body.pack_start(*scroller, true, true);
  _body.show_all();
  // Has to follow show_all() above: a widget with this flag is skipped together with its children,
  // so setting it earlier would leave the contents of the details card hidden. From here on the
  // page's own show_all() passes over these two, and update() decides whether they are seen.
  for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(_spinner), _detailsCard}) w->set_no_show_all(true);
  // The new labels are empty, so this call writes the current report and details into them.
  update();
}

// Derives everything from the current state and can be called at any time once the body exists,
// however often.
void AiDiagnosticPage::update() {
  const auto& s = *_state;
  _spinner->set_visible(s.isRunning());
  if (s.isRunning()) {
    _spinner->start();
  } else {
    _spinner->stop();
  }
  // Written only when the text differs, since setting a label's text drops the selection the user
  // may be about to copy.
  if (_report->get_text() != s.report()) setLineHeightText(*_report, s.report(), 1.4);
  _rerun->set_sensitive(!s.isRunning());
  // With no details the card is hidden and its label keeps the old text, which is compared again
  // when details return.
  const bool hasDetails = !s.details().empty();
  _detailsCard->set_visible(hasDetails);
  if (hasDetails && _details->get_text() != s.detailsText()) _details->set_text(s.detailsText());
}

// Each opening of the route creates a new state along with its page, which fits the destructor
// disposing of that state.
void registerAiDiagnosticPage() {
  ScreenRegistry::registerScreen("/ai_diagnostic", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AiDiagnosticPage>(AiDiagnosticState::create(AiDiagnosticState::Collaborators::app()));
  });
}

}  // namespace vokra
