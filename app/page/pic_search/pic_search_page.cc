/*
 * Shows a coloured hint bar driven by PicSearchPageState above a fixed notice in the page body.
 * The constructor builds the widgets, subscribes to the state and hands over the route's argument
 * last, so the resulting change arrives through update(). From then on update() alone decides
 * whether the bar shows and how it looks.
 */
#include "app/page/pic_search/pic_search_page.h"

#include "app/router/app_router.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// Teal marks a hint that pictures can be added, amber any other hint; each fill is used with the
// text colour of the same name.
constexpr Color kTealFill{0xFFE0F2F1};
constexpr Color kTealText{0xFF00796B};
constexpr Color kAmberFill{0xFFFFF8E1};
constexpr Color kAmberText{0xFFB26A00};

}  // namespace

PicSearchPage::PicSearchPage(std::shared_ptr<PicSearchPageState> state, std::optional<PicSearchPageArgs> args,
                             DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_pic_search_page");
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);

  _hint = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _hint->set_name("e2e_pic_search_hint");
  _hintIcon = Gtk::make_managed<Gtk::Label>();
  _hintIcon->set_valign(Gtk::ALIGN_START);
  _hintText = &styledLabel("", "", "e2e_pic_search_hint_text");
  _hintText->set_xalign(0);
  _hint->pack_start(*_hintIcon, false, false);
  _hint->pack_start(*_hintText, true, true);
  body->pack_start(*_hint, false, false);

  auto& notice = cssLabel(kNoWebView, "color: " + cssOf(currentPalette().textSecondary) + "; font-size: 15px;",
                          "e2e_pic_search_no_webview");
  notice.set_halign(Gtk::ALIGN_CENTER);
  notice.set_valign(Gtk::ALIGN_CENTER);
  body->pack_start(notice, true, true);

  pack_start(*Gtk::make_managed<AppScaffold>(
                 AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>("添加单词配图", std::vector<Gtk::Widget*>{},
                                                                          nullptr, nullptr, holder),
                                  .body = body},
                 holder),
             true, true);
  show_all();
  // Set after show_all so the icon and text inside are already shown. From here a show_all from
  // outside cannot reveal a bar that update() has hidden.
  _hint->set_no_show_all(true);
  // Subscribing comes before setArgs so that its change is heard; the direct update() covers the
  // state as it stands, including when no argument follows.
  _stateSub = _state->listen([this] { update(); });
  update();
  if (args) _state->setArgs(std::move(*args));
}

PicSearchPage::~PicSearchPage() {
  // The subscription ends first, so a notification sent while the state is disposed cannot reach
  // this half-destroyed page.
  _stateSub.reset();
  _state->dispose();
}

void PicSearchPage::update() {
  const auto hint = _state->hint();
  _hint->set_visible(hint.kind != PicSearchPageState::HintKind::none);
  // A hidden bar keeps its previous text and colours; they are rewritten before it shows again.
  if (hint.kind == PicSearchPageState::HintKind::none) return;
  const bool canAdd = hint.kind == PicSearchPageState::HintKind::canAdd;
  const Color fill = canAdd ? kTealFill : kAmberFill;
  const Color text = canAdd ? kTealText : kAmberText;
  setWidgetCss(*_hint, "background-color: " + cssOf(fill) + "; padding: 10px 16px;");
  _hintIcon->set_text(canAdd ? "🖼" : "ℹ️");
  setWidgetCss(*_hintIcon, "color: " + cssOf(text) + "; font-size: 16px;");
  _hintText->set_text(hint.text);
  setWidgetCss(*_hintText, "color: " + cssOf(text) + "; font-size: 13px;");
}

void registerPicSearchPage() {
  ScreenRegistry::registerScreen("/pic_search", [](const RoutePage& page) -> Gtk::Widget* {
    std::optional<PicSearchPageArgs> args;
    // The argument is copied because the route page is only lent to this builder; an argument that
    // is absent leaves the optional empty.
    if (const auto* given = page.extraAs<PicSearchPageArgs>()) args = *given;
    return Gtk::make_managed<PicSearchPage>(PicSearchPageState::create(PicSearchPageState::Collaborators::app()),
                                            std::move(args));
  });
}

}  // namespace vokra
