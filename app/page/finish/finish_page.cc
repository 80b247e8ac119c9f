/*
 * Builds the "/finish" screen: a gradient header band above a scrolling body, both filled from a
 * shared FinishPageState. The constructor lays out the lasting shell, and a state or theme
 * notification then schedules rebuild(), which refills the body and, when needed, the header. Taps
 * go the other way: handlers call the state, or a builder slot in FinishPageWidgets, and what
 * changed comes back as a notification. The listeners and the first rebuild have to be in place
 * before loadData() is started.
 */
#include "app/page/finish/finish_page.h"

#include "app/global.h"
#include "app/page/finish/finish_page_widgets.h"
#include "app/util/logger.h"
#include "app/router/app_router.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/fit_scroller.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Used as a size request, so it is a minimum: content needing more than 250 px would still stretch
// the band.
constexpr int kHeaderHeight = 250;
// Also a minimum. With the 16 px margins on both sides of the body, the cards get at least 640 −
// 32 = 608 px.
constexpr int kContentWidth = 640;
constexpr int kBackButtonSize = 40;

const Color kWhite(0xFFFFFFFF);

// Gives bare declarations without a selector. Nothing is put between the size and the weight, so
// the string from fontSizeCss() has to end with its own semicolon.
std::string labelCss(Color color, int px, int weight) {
  return "color: " + cssColor(color) + "; " + fontSizeCss(px) + " font-weight: " + std::to_string(weight) + ";";
}

// The label is managed: the container it is packed into takes ownership, so a caller must pack it
// and not delete it. An empty name leaves the widget's default name in place.
Gtk::Label& label(const std::string& text, Color color, int px, int weight, const std::string& name = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  if (!name.empty()) l->set_name(name);
  setWidgetCss(*l, labelCss(color, px, weight));
  return *l;
}

// The pixel size overrides the nominal button size given with the icon name. The CSS colour takes
// effect because symbolic icons are drawn in the foreground colour.
Gtk::Image& icon(const char* name, int px, Color color) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  image->set_pixel_size(px);
  setWidgetCss(*image, "color: " + cssColor(color) + ";");
  return *image;
}

FrostedGlassCard& card(Gtk::Widget& child, Insets padding = Insets::all(18)) {
  auto* c = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{.borderRadius = 20, .padding = padding});
  c->setChild(child);
  return *c;
}

// Without a default label the compiler can warn when an enumerator is added and not handled; the
// arrow after the switch serves a value that matches no case.
const char* actionIcon(FinishAction action) {
  switch (action) {
    case FinishAction::extraStudy: return "view-refresh-symbolic";
    case FinishAction::wordList: return "view-list-symbolic";
    case FinishAction::dailyChallenge: return "dialog-question-symbolic";
    case FinishAction::poster: return "image-x-generic-symbolic";
    case FinishAction::farm: return "emblem-favorite-symbolic";
  }
  return "go-next-symbolic";
}

// A flat row that only tints while the pointer is on it or it has the keyboard focus.
void styleActionRow(Gtk::Button& button, const AppThemeConfig& palette) {
  // The provider goes on this button's own style context, so its plain "button" selector does not
  // restyle other buttons. The background image is cleared because a theme's gradient would
  // otherwise cover the tint.
  auto provider = Gtk::CssProvider::create();
  const std::string tint = cssColor(palette.primary.withOpacity(0.08));
  provider->load_from_data("button { padding: 12px 16px; border-radius: 16px; border: none; box-shadow: none; "
                           "background-image: none; background-color: transparent; } "
                           "button:hover, button:focus { background-color: " + tint + "; }");
  // One step above the application priority, so these rules win over application-wide button
  // styles of the usual priority.
  button.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The transparent bar over the header band: a round back button that opens the home shell afresh,
// the centred title and a spacer of the button's size.
Gtk::Widget& appBar(FinishPageState& state) {
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  bar->set_name("e2e_finish_app_bar");
  bar->set_size_request(-1, 56);
  bar->set_margin_start(12);
  bar->set_margin_end(12);
  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_name("e2e_finish_back");
  back->set_tooltip_text("返回");
  back->set_relief(Gtk::RELIEF_NONE);
  back->set_valign(Gtk::ALIGN_CENTER);
  back->set_size_request(kBackButtonSize, kBackButtonSize);
  back->add(icon("go-previous-symbolic", 20, kWhite));
  setWidgetCss(*back, "border-radius: 999px; padding: 0; min-width: 0; min-height: 0; border: none; "
                      "background-color: rgba(255,255,255,0.22);");
  // The state is captured by reference, which relies on the page: it owns a share of the state and
  // contains this bar.
  back->signal_clicked().connect([&state] { state.goHome(); });
  bar->pack_start(*back, Gtk::PACK_SHRINK);
  auto& title = label("学习完成", kWhite, 18, 700, "e2e_finish_title");
  bar->set_center_widget(title);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_size_request(kBackButtonSize, kBackButtonSize);
  bar->pack_end(*spacer, Gtk::PACK_SHRINK);
  return *bar;
}

// A column of the metrics card: the label above the value and its unit.
Gtk::Widget& metric(const std::string& name, const std::string& value, const std::string& unit,
                    const AppThemeConfig& palette, const std::string& widgetName) {
  // The column expands, so the spare width of the card is shared out between the figures, while
  // the value and its unit stay together in the middle.
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_hexpand(true);
  column->pack_start(label(name, palette.textSecondary, 13, 500), Gtk::PACK_SHRINK);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  line->set_halign(Gtk::ALIGN_CENTER);
  line->pack_start(label(value, palette.primary, 26, 800, widgetName), Gtk::PACK_SHRINK);
  // With no unit, no label is added, so neither an empty child nor the 2 px spacing pushes the
  // number off centre.
  if (!unit.empty()) {
    auto& u = label(unit, palette.textSecondary, 13, 500);
    u.set_valign(Gtk::ALIGN_END);
    // Aligned to the bottom, the 13 px unit would sit lower than the digits of the 26 px value;
    // the margin lifts it towards their baseline.
    u.set_margin_bottom(5);
    line->pack_start(u, Gtk::PACK_SHRINK);
  }
  column->pack_start(*line, Gtk::PACK_SHRINK);
  return *column;
}

}  // namespace

// Creates the parts that live as long as the page. The state is moved into _state first, and the
// body of the constructor must use _state, since the parameter is empty by then.
FinishPage::FinishPage(std::shared_ptr<FinishPageState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("e2e_finish_page");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _header->set_name("e2e_finish_header");
  _header->set_size_request(-1, kHeaderHeight);
  column->pack_start(*_header, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No horizontal scrolling: the content's minimum width becomes the scroller's own, and just the
  // height can overflow into a scroll bar.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_vexpand(true);
  auto* limit = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // Centring keeps the column at its own width on a wide window instead of stretching the cards
  // from edge to edge.
  limit->set_halign(Gtk::ALIGN_CENTER);
  limit->set_size_request(kContentWidth, -1);
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  _body->set_name("e2e_finish_body");
  _body->set_margin_top(20);
  _body->set_margin_bottom(24);
  _body->set_margin_start(16);
  _body->set_margin_end(16);
  limit->pack_start(*_body, Gtk::PACK_SHRINK);
  scroll->add(*limit);
  column->pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  // The body reaches up behind the app bar, so the header's gradient is what shows through the
  // bar, which has no background of its own.
  auto* scaffold = Gtk::make_managed<AppScaffold>(
      AppScaffoldParts{.appBar = &appBar(*_state), .body = column, .extendBodyBehindAppBar = true}, holder);
  pack_start(*scaffold, Gtk::PACK_EXPAND_WIDGET);
  _stateSubscription = _state->listen([this] { _rebuild.schedule(); });
  // The gradient and the stamp's ink are fixed when the header is built, so a theme change has to
  // clear the flag or rebuild() would keep the old colours. The stamp is then created anew along
  // with the band.
  _themeSubscription = holder.listen([this] {
    _headerLoaded = false;
    _rebuild.schedule();
  });
  // Fills the page from the state as it is now, which before loading means the spinner, so the
  // page is not blank while the check-in runs.
  rebuild();
  show_all();
  // Started last, so that a notification sent early in the load already finds the listener, the
  // header and the body.
  engine::detach(_state->loadData());
}

// Destroying the page need not destroy the state: click handlers and the challenge dialog's
// callbacks hold shares of it. Hence it is told explicitly that the page is gone.
FinishPage::~FinishPage() { _state->close(); }

// While the state is loading the flag stays false and both parts are redone. The first rebuild
// after loading fills the header and sets the flag; later changes, such as feeding the pet, then
// touch just the body.
void FinishPage::rebuild() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  // The header keeps its stamp animation: it is built again only when the check-in outcome shows.
  if (!_headerLoaded || !_state->isLoaded()) buildHeader(palette);
  buildBody(palette);
}

void FinishPage::buildHeader(const AppThemeConfig& palette) {
  clearChildren(*_header);
  // Recorded before the early return below, so the plain band of a failed check-in counts as built
  // too and later notifications leave it alone.
  _headerLoaded = _state->isLoaded();
  setWidgetCss(*_header, "background-image: linear-gradient(135deg, " + cssColor(palette.primary) + ", " +
                             cssColor(palette.primaryDeep) + "); border-radius: 0 0 28px 28px;");
  // Only a check-in that succeeded is stamped.
  if (!_state->isLoaded() || !_state->succeeded()) return;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  // Not vexpand: that would spread to the band and let it grow past its fixed height.
  column->set_valign(Gtk::ALIGN_CENTER);
  // Half of this margin becomes a shift: in the 250 px band the centre moves from 125 to 24 + 226
  // / 2 = 137, away from the app bar that lies over the top.
  column->set_margin_top(24);
  // The slot may be empty, and calling an empty std::function throws, so it is tested first. A
  // builder that returns null is accepted as well; the headline then stands alone.
  if (FinishPageWidgets::dakaStamp) {
    const bool dark = palette.isDark;
    // startDelay is not named here and so keeps its default of 150 ms.
    const DakaStampLook look{.size = 76,
                             .isExtra = _state->isExtraFinished(),
                             .ink = dark ? Color(0xFFEF4444) : Color(0xFFDC2626),
                             .text = dark ? Color(0xFF1E293B) : kWhite};
    if (Gtk::Widget* stamp = FinishPageWidgets::dakaStamp(look)) {
      stamp->set_halign(Gtk::ALIGN_CENTER);
      column->pack_start(*stamp, Gtk::PACK_SHRINK);
    }
  }
  column->pack_start(label(_state->headline(), kWhite, 26, 800, "e2e_finish_headline"), Gtk::PACK_SHRINK);
  _header->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  // Widgets start hidden in GTK 3, and the constructor's show_all() does not reach children added
  // by a later rebuild.
  _header->show_all();
}

// Starts from an empty box each time, so nothing kept in a body widget survives a notification.
// Whatever must last, such as the feeding progress, has to be held by the state and read back
// here.
void FinishPage::buildBody(const AppThemeConfig& palette) {
  clearChildren(*_body);
  if (!_state->isLoaded()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_finish_loading");
    spinner->set_size_request(36, 36);
    spinner->set_margin_top(96);
    spinner->start();
    _body->pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (!_state->succeeded()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->pack_start(icon("dialog-information-symbolic", 22, palette.primary), Gtk::PACK_SHRINK);
    auto& text = label(_state->failureText(), palette.textPrimary, 15, 500, "e2e_finish_failure_text");
    text.set_line_wrap(true);
    text.set_xalign(0);
    row->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
    auto& failure = card(*row);
    failure.set_name("e2e_finish_failure");
    failure.set_margin_top(48);
    _body->pack_start(failure, Gtk::PACK_SHRINK);
  } else {
    // The actions follow any successful check-in, but the metrics are left out when today's
    // check-in had already been made.
    if (!_state->alreadyDakaToday()) _body->pack_start(metricsCard(palette), Gtk::PACK_SHRINK);
    if (_state->showsPetCard()) _body->pack_start(petCard(palette), Gtk::PACK_SHRINK);
    _body->pack_start(actionGroup(palette), Gtk::PACK_SHRINK);
  }
  _body->show_all();
}

Gtk::Widget& FinishPage::metricsCard(const AppThemeConfig& palette) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  auto& title = label("打卡成果", palette.textPrimary, 16, 700);
  title.set_xalign(0);
  content->pack_start(title, Gtk::PACK_SHRINK);
  auto* figures = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // Makes a new separator per call, because a widget can have just one parent.
  auto separator = [&] {
    auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL);
    line->set_margin_top(6);
    line->set_margin_bottom(6);
    setWidgetCss(*line, "background-color: " + cssColor(palette.cardBorder) + "; min-width: 1px;");
    return line;
  };
  figures->pack_start(metric("智慧果", std::to_string(_state->cowDungCount()), "", palette, "e2e_finish_fruit"),
                      Gtk::PACK_EXPAND_WIDGET);
  figures->pack_start(*separator(), Gtk::PACK_SHRINK);
  figures->pack_start(metric("今日积分", "+" + std::to_string(_state->todayScore()), "", palette, "e2e_finish_score"),
                      Gtk::PACK_EXPAND_WIDGET);
  figures->pack_start(*separator(), Gtk::PACK_SHRINK);
  figures->pack_start(metric("连续打卡", std::to_string(_state->streakDays()), "天", palette, "e2e_finish_streak"),
                      Gtk::PACK_EXPAND_WIDGET);
  content->pack_start(*figures, Gtk::PACK_SHRINK);
  auto& c = card(*content);
  c.set_name("e2e_finish_metrics");
  return c;
}

// Lays out figure, texts and feed button inside one tappable area. If the pet builder is missing
// or returns null, the card is still built without the figure.
Gtk::Widget& FinishPage::petCard(const AppThemeConfig& palette) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  if (FinishPageWidgets::guardianPet) {
    if (Gtk::Widget* pet = FinishPageWidgets::guardianPet(_state->petMood(), 116)) {
      // Its own taps make it wobble and do not cheer.
      auto* figure = Gtk::make_managed<Gtk::EventBox>();
      figure->set_name("e2e_finish_pet_figure");
      figure->add(*pet);
      // Returning true ends the release here. With false it would go on to the enclosing event box
      // and cheer the pet as well. The wobble is not affected, since GuardianPet reacts to the
      // press.
      figure->signal_button_release_event().connect([](GdkEventButton*) { return true; });
      row->pack_start(*figure, Gtk::PACK_SHRINK);
    }
  }
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  texts->set_valign(Gtk::ALIGN_CENTER);
  // The braced list compiles only if the four tuples have the same type, so a line added here
  // needs the same kinds of text, colour and name. The lines fade from 16 px at weight 700 to 12
  // px at weight 400.
  for (auto [text, color, px, weight, name] :
       {std::tuple{_state->petTitle(), palette.textPrimary, 16, 700, "e2e_finish_pet_title"},
        std::tuple{_state->petMoodTitle(), palette.primary, 14, 600, "e2e_finish_pet_mood"},
        std::tuple{_state->petEvolutionLine(), palette.textSecondary, 13, 500, "e2e_finish_pet_evolution"},
        std::tuple{_state->petMoodLine(), palette.textMuted, 12, 400, "e2e_finish_pet_line"}}) {
    auto& l = label(text, color, px, weight, name);
    l.set_xalign(0);
    l.set_line_wrap(true);
    texts->pack_start(l, Gtk::PACK_SHRINK);
  }
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* feed = Gtk::make_managed<Gtk::Button>();
  feed->set_name("finish_feed_pet_btn");
  feed->set_valign(Gtk::ALIGN_CENTER);
  if (_state->isFeeding()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    feed->add(*spinner);
  } else {
    feed->add(label("投喂 1", kWhite, 14, 700));
  }
  // An insensitive button emits no click, so while canFeed() is false no further feeding can be
  // started from here.
  feed->set_sensitive(_state->canFeed());
  setWidgetCss(*feed, "border-radius: 999px; padding: 6px 16px; border: none; background-image: none; "
                      "background-color: " + cssColor(palette.primary) + ";");
  // Holds its own share of the state rather than the page, so the handler does not depend on the
  // page. The feeding runs detached, and its progress shows through the state's notifications.
  feed->signal_clicked().connect([state = _state] { engine::detach(state->feedPet()); });
  row->pack_start(*feed, Gtk::PACK_SHRINK);
  // A tap elsewhere on the card cheers the pet.
  auto* tap = Gtk::make_managed<Gtk::EventBox>();
  tap->set_name("e2e_finish_pet_card");
  tap->add(*row);
  tap->signal_button_release_event().connect([state = _state](GdkEventButton*) {
    state->cheerPet();
    return true;
  });
  return card(*tap);
}

// Builds a row per action in the state's order. Dividers go in front of each row but the first, so
// three rows get two dividers and a single row gets none.
Gtk::Widget& FinishPage::actionGroup(const AppThemeConfig& palette) {
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bool first = true;
  for (const FinishActionRow& action : _state->actions()) {
    if (!first) {
      auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
      // Lines the divider up with the texts: 16 px button padding + 34 px badge + 14 px spacing =
      // 64. Changing one of these means changing this margin.
      divider->set_margin_start(64);
      divider->set_margin_end(16);
      setWidgetCss(*divider, "background-color: " + cssColor(palette.cardBorder) + "; min-height: 1px;");
      list->pack_start(*divider, Gtk::PACK_SHRINK);
    }
    first = false;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_relief(Gtk::RELIEF_NONE);
    // The identifier takes precedence over the key; with both empty the button keeps its default
    // name.
    const std::string& name = !action.identifier.empty() ? action.identifier : action.key;
    if (!name.empty()) button->set_name(name);
    styleActionRow(*button, palette);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    auto* badge = Gtk::make_managed<Gtk::Box>();
    badge->set_size_request(34, 34);
    badge->set_valign(Gtk::ALIGN_CENTER);
    setWidgetCss(*badge, "border-radius: 10px; background-color: " + cssColor(palette.primary.withOpacity(0.12)) + ";");
    auto& glyph = icon(actionIcon(action.action), 18, palette.primary);
    glyph.set_halign(Gtk::ALIGN_CENTER);  // not hexpand: that would spread to the badge
    badge->pack_start(glyph, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(*badge, Gtk::PACK_SHRINK);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto& title = label(action.title, palette.textPrimary, 15, 600);
    title.set_xalign(0);
    auto& subtitle = label(action.subtitle, palette.textSecondary, 12, 400);
    subtitle.set_xalign(0);
    texts->pack_start(title, Gtk::PACK_SHRINK);
    texts->pack_start(subtitle, Gtk::PACK_SHRINK);
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(icon("go-next-symbolic", 16, palette.textMuted), Gtk::PACK_SHRINK);
    button->add(*row);
    // The kind is copied into the handler because `action` refers to a list element that need not
    // outlive this loop.
    button->signal_clicked().connect([this, kind = action.action] { runAction(kind); });
    list->pack_start(*button, Gtk::PACK_SHRINK);
  }
  // Less padding than the other cards, as the rows bring their own: 6 + 16 puts the badges 22 px
  // from the card's edge, and the hover tint can reach almost to it.
  auto& c = card(*list, Insets::all(6));
  c.set_name("e2e_finish_actions");
  return c;
}

// Actions that are pure state or navigation go to the state. The poster and the challenge need a
// widget to open from, so they are handled by the page through the builder slots.
void FinishPage::runAction(FinishAction action) {
  switch (action) {
    case FinishAction::extraStudy:
      engine::detach(_state->startExtraStudy());
      break;
    case FinishAction::wordList:
      _state->goWordLists();
      break;
    case FinishAction::dailyChallenge:
      openDailyChallenge();
      break;
    case FinishAction::poster:
      if (FinishPageWidgets::showPosterDialog) {
        FinishPageWidgets::showPosterDialog(*this, _state->posterData());
      } else {
        appLogger().d("打卡海报尚不可用");
      }
      break;
    case FinishAction::farm:
      _state->openFarm();
      break;
  }
}

// Opens the challenge card in a dialog and reports two separate things to the state: the right
// answer when it happens, and later the closing, whatever the answer was.
void FinishPage::openDailyChallenge() {
  if (!FinishPageWidgets::dailyChallengeCard) {
    appLogger().d("每日问题挑战尚不可用");
    return;
  }
  Gtk::Widget* challenge = FinishPageWidgets::dailyChallengeCard([state = _state] { state->challengeAnswered(); });
  if (!challenge) return;
  // As tall as the card at its width, scrolling only where the window is shorter than that.
  auto* scroll = Gtk::make_managed<FitScroller>();
  scroll->set_name("e2e_finish_challenge_dialog");
  // The 48 px are the top and bottom margins of 24 set below: a 700 px host leaves 652 for the
  // card. The test keeps the limit positive when the host is tiny or has no size yet. The height
  // is read once, at opening.
  if (Gtk::Overlay* host = DialogHost::current(); host && host->get_allocated_height() > 48)
    scroll->set_max_content_height(host->get_allocated_height() - 48);
  scroll->set_margin_start(16);
  scroll->set_margin_end(16);
  scroll->set_margin_top(24);
  scroll->set_margin_bottom(24);
  scroll->add(*challenge);
  auto dialog = GeneralDialog::open(*scroll, {.barrierLabel = "dismiss_daily_challenge", .barrierOpacity = 0.54});
  if (!dialog) return;
  // The dialog keeps itself alive until it closes.
  auto held = std::make_shared<std::shared_ptr<GeneralDialog>>(dialog);
  dialog->onClosed([state = _state, held] {
    state->challengeDialogClosed();
    // Breaks the cycle; without it the dialog would not be freed. It comes last because it may
    // destroy the dialog together with this callback, after which the captures must not be used.
    held->reset();
  });
}

// Has to run before "/finish" is opened. Each call of the builder creates a new state from the
// route's extra data, and the page starts its check-in as soon as it is constructed.
void registerFinishPage() {
  ScreenRegistry::registerScreen("/finish", [](const RoutePage& page) -> Gtk::Widget* {
    return Gtk::make_managed<FinishPage>(FinishPageState::create(page.extra, goRouter()));
  });
}

}  // namespace vokra
