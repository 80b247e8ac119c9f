/*
 * Builds and drives the full-screen word player as an overlay stack: theme background, painted
 * scene, word column, dim layer and slide-up settings panel. The page keeps no playback data of
 * its own. Taps, swipes and buttons call the shared WalkmanPageState, whose notifications, like
 * those of the theme holder, run update(), which copies the state into widgets that were built
 * once in the constructor. Because updates are frequent, the costly parts (stylesheet, meaning
 * lines, panel rows, scene picture) are guarded by a remembered text or key and redone when it
 * differs. Work that waits runs in detached coroutines, which check a lifetime token before they
 * touch the page again.
 */
#include "app/page/walkman/walkman_page.h"

#include <cmath>

#include "app/global.h"
#include "app/services/study/word_wrapper.h"
#include "app/services/word/word_pronounce.h"
#include "app/startup/screen_wiring.h"
#include "app/state/walkman/models/walkman_rich_text.h"
#include "app/router/app_router.h"
#include "app/services/prefs.h"
#include "app/services/word/word_meanings.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_css.h"
#include "app/util/logger.h"
#include "app/widget/frame_drawn.h"
#include "app/util/completion.h"
#include "app/widget/appearance_dialogs.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/press_through.h"
#include "app/widget/tap_area.h"
#include "engine/async/task.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// These sizes go into the stylesheet as pixels. The base size is also read when the meaning lines
// are built, which is why a turn to landscape rebuilds them.
constexpr double kSpellSize = 42, kSpellSizeLandscape = 34;
constexpr double kBaseSize = 15.5, kBaseSizeLandscape = 15;
constexpr int kSideMargin = 24;

// Sets the label's text, the tags of its highlighted words turned into bold runs.
void setRichText(Gtk::Label& label, const std::string& source) {
  // The runs index the parsed text, not the tagged source, so the label has to get rich.text and
  // never the source itself. Pango counts attribute positions in bytes, so the runs must be byte
  // offsets too, or bold would land inside multi-byte characters.
  const RichText rich = parseRichText(source);
  label.set_text(rich.text);
  Pango::AttrList list;
  for (const auto& run : rich.bold) {
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    bold.set_start_index(static_cast<unsigned>(run.start));
    bold.set_end_index(static_cast<unsigned>(run.end));
    list.insert(bold);
  }
  // Replaces the whole attribute list, so a sentence without highlighted words also clears the
  // bold runs left by the one shown before.
  label.set_attributes(list);
}

// The button is managed, so the caller has to pack it into a container that then owns it. Its
// walkman-icon class is what gives it the page's text colour.
Gtk::Button* iconButton(const char* icon, const char* name, const char* tip) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_image_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_name(name);
  b->set_tooltip_text(tip);
  b->get_style_context()->add_class("walkman-icon");
  return b;
}

std::string rgba(Color c) { return cssColor(c); }

// A layer without a window of its own, so that it paints in the overlay's stacking order (a drawing
// area's own window would stand above the windowless layers added after it).
class PaintedLayer : public Gtk::Widget {
 public:
  explicit PaintedLayer(std::function<bool(const Cairo::RefPtr<Cairo::Context>&)> paint) : _paint(std::move(paint)) {
    // Has to be set before the widget is realized, because GTK decides at that point whether to
    // give it a window.
    set_has_window(false);
  }

 protected:
  // The painter's result is the draw signal's answer: false lets drawing go on to whatever else
  // handles the signal.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override { return _paint(cr); }

 private:
  std::function<bool(const Cairo::RefPtr<Cairo::Context>&)> _paint;
};

// The page's stylesheet on each of its widgets that lacks it. On the screen it would restyle every
// widget of the window, the pages under this one too, whenever it came, changed or went.
void applyPageStylesheet(GtkWidget* widget, gpointer css) {
  // The mark stores the provider's address on the widget, so repeated walks add it once. A
  // provider added to one widget's style context doesn't reach its children, hence the walk
  // through the tree. When the same provider later loads new text, the marked widgets follow
  // without being visited again.
  static const GQuark kApplied = g_quark_from_static_string("vokra-walkman-css");
  if (g_object_get_qdata(G_OBJECT(widget), kApplied) != css) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    g_object_set_qdata(G_OBJECT(widget), kApplied, css);
  }
  // Goes down even when this widget already had the mark, since rows or labels may have been added
  // beneath it since the last walk.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), applyPageStylesheet, css);
}

}  // namespace

// One row of the setting panel: its title and its pills, kept while the panel's shape stays.
struct WalkmanPage::PanelRow {
  // The widget pointers don't own anything: the panel's container does, so a row must not be used
  // after its widgets have been cleared from there.
  Gtk::Box* box = nullptr;
  Gtk::Label* title = nullptr;
  std::vector<Gtk::Button*> pills;
  // Runs parallel to pills: the tap at index i belongs to the pill at index i. updatePanel refills
  // it on each update while the buttons stay.
  std::vector<std::function<void()>> taps;
};

WalkmanPage::WalkmanPage(std::shared_ptr<WalkmanPageState> state, Options options, DarkMode& holder)
    : _state(std::move(state)), _options(std::move(options)), _holder(holder) {
  set_name("walkman_page");
  get_style_context()->add_class("walkman-page");
  _css = Gtk::CssProvider::create();
  // An empty directory in the options means the engine binding's own assets directory.
  // loadScenePicture relies on this being settled before the first update.
  if (_options.assetsDir.empty()) _options.assetsDir = engine::Binding::ensureInitialized().assetsDir();

  // Back to front: the theme's page background, the scene, the content, the dim layer, the panel.
  add(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = Gtk::make_managed<Gtk::Box>()}, _holder));
  _background = Gtk::make_managed<PaintedLayer>([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawBackground(cr); });
  add_overlay(*_background);
  // Lets pointer events through, so that the scene layer never takes input meant for what lies
  // under it.
  set_overlay_pass_through(*_background, true);

  _content = Gtk::make_managed<Gtk::EventBox>();
  _content->set_name("e2e_walkman_content");
  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _column->set_margin_top(12);
  _column->set_margin_bottom(24);
  _column->pack_start(buildTopBar(), Gtk::PACK_SHRINK);
  _title = Gtk::make_managed<Gtk::Label>();
  _title->set_name("e2e_walkman_title");
  _title->get_style_context()->add_class("walkman-title");
  _column->pack_start(*_title, Gtk::PACK_SHRINK);
  _column->pack_start(buildWordBlock(), Gtk::PACK_EXPAND_WIDGET);
  _column->pack_start(buildBottomControls(), Gtk::PACK_SHRINK);
  _content->add(*_column);
  add_overlay(*_content);

  // The whole column is one gesture area: a tap plays the next word in the manual interval, a fast
  // horizontal swipe jumps. The area's own window is the parent of the word block's scrolling windows,
  // so a press over the word comes up to it; the buttons keep theirs, and a press that travels is a
  // swipe, never also a tap.
  makeCardTappable(*_content, [this, alive = _lifetime.token()] {
    if (alive) onTap();
  });
  // In the bubble phase the gesture sees events after the child widgets have had them, so buttons
  // and the word block's scrolling come first.
  _swipe = Gtk::GestureSwipe::create(*_content);
  _swipe->set_propagation_phase(Gtk::PHASE_BUBBLE);
  _swipe->signal_swipe().connect([this](double vx, double vy) {
    // A swipe counts when it is strictly more horizontal than vertical: (-900, 300) is passed on,
    // (300, -900) is left alone. onSwipe then tests the speed.
    if (std::abs(vx) > std::abs(vy)) onSwipe(vx);
  });

  _dim = Gtk::make_managed<Gtk::EventBox>();
  _dim->set_name("e2e_walkman_dim");
  _dim->get_style_context()->add_class("walkman-dim");
  // Keeps the show_all below from revealing the layer, which would cover the page at once.
  // updateControls shows it while the panel is open.
  _dim->set_no_show_all(true);
  _dimTap = Gtk::GestureMultiPress::create(*_dim);
  _dimTap->signal_released().connect([this](int, double, double) { _state->toggleSettingPanel(false); });
  add_overlay(*_dim);

  add_overlay(buildPanel());

  // Listening starts after the widgets exist, since update touches nearly all of them, and before
  // initState, so that a change announced during it isn't missed.
  _stateSub = _state->listen([this] { update(); });
  _themeSub = _holder.listen([this] { update(); });
  _state->initState();
  show_all();
  // Has to follow show_all, which also reveals the column and the position label. This pass hides
  // again what the state doesn't want seen yet.
  update();
  // The list is read and its first word played once the page has drawn a frame: the page slides in
  // without waiting for them, nor for the sound system's first start.
  engine::detach([](WalkmanPage* self, engine::Lifetime::Token alive, std::shared_ptr<WalkmanPageState> state,
                    std::any extra) -> Task<void> {
    // The lambda captures nothing and takes all it needs as parameters, because those live in the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The token is tested after each wait, as the page may have been closed meanwhile.
    // The shared pointer keeps the state alive for start even if the page goes while it runs.
    co_await engine::yieldToLoop();
    if (alive) co_await frameDrawn(*self);
    if (alive) co_await state->start(std::move(extra));
  }(this, _lifetime.token(), _state, _options.routeExtra));
}

WalkmanPage::~WalkmanPage() {
  // Both subscriptions end before dispose, so that a notification sent while the state shuts down
  // can't call update on a page that is being destroyed.
  _stateSub.reset();
  _themeSub.reset();
  _state->dispose();
}

// ---- building

Gtk::Widget& WalkmanPage::buildTopBar() {
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  auto* close = iconButton("window-close-symbolic", "e2e_walkman_close", "离开");
  close->signal_clicked().connect([this] {
    // Leaves the route alone once the state is no longer mounted, so that a late click doesn't pop
    // another page.
    if (_state->mounted()) goRouter().pop();
  });
  bar->pack_start(*close, Gtk::PACK_SHRINK);

  auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  centre->set_valign(Gtk::ALIGN_CENTER);
  _position = Gtk::make_managed<Gtk::Label>();
  _position->set_name("e2e_walkman_position");
  _position->get_style_context()->add_class("walkman-text");
  _progress = Gtk::make_managed<Gtk::DrawingArea>();
  _progress->set_name("e2e_walkman_progress");
  _progress->set_size_request(120, 3);
  _progress->set_halign(Gtk::ALIGN_CENTER);
  // The false connects the painter ahead of the widget's default draw handler.
  _progress->signal_draw().connect(sigc::mem_fun(*this, &WalkmanPage::drawProgress), false);
  centre->pack_start(*_position, Gtk::PACK_SHRINK);
  centre->pack_start(*_progress, Gtk::PACK_SHRINK);
  // As the centre widget, the counter stays in the middle of the bar whatever the widths of the
  // buttons on either side.
  bar->set_center_widget(*centre);

  _settings = iconButton("emblem-system-symbolic", "e2e_walkman_settings", "设置");
  _settings->signal_clicked().connect([this] { _state->toggleSettingPanel(); });
  bar->pack_end(*_settings, Gtk::PACK_SHRINK);
  return *bar;
}

Gtk::Widget& WalkmanPage::buildWordBlock() {
  // The stack shows one of four named children: blank before loading, fetching, empty, or word.
  // updateWord chooses by these names, so a renamed child must be renamed there as well.
  _centre = Gtk::make_managed<Gtk::Stack>();
  _centre->set_vexpand(true);
  _centre->add(*Gtk::make_managed<Gtk::Box>(), "blank");
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_walkman_spinner");
  spinner->start();
  _centre->add(*spinner, "fetching");
  auto* empty = Gtk::make_managed<Gtk::Label>(kEmptyText);
  empty->set_name("e2e_walkman_empty");
  empty->get_style_context()->add_class("walkman-empty");
  _centre->add(*empty, "empty");

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With horizontal scrolling off, the labels are held to the page's width and wrap. A long entry
  // scrolls vertically instead of making the page taller.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  block->set_name("e2e_walkman_word");
  block->set_valign(Gtk::ALIGN_CENTER);
  block->set_halign(Gtk::ALIGN_FILL);
  _spell = Gtk::make_managed<Gtk::Label>();
  _spell->set_name("e2e_walkman_spell");
  _spell->set_line_wrap(true);
  _spell->set_justify(Gtk::JUSTIFY_CENTER);
  _spell->get_style_context()->add_class("walkman-spell");
  _pronounce = Gtk::make_managed<Gtk::Label>();
  _pronounce->set_name("e2e_walkman_pronounce");
  _pronounce->get_style_context()->add_class("walkman-pronounce");
  _meanings = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  _meanings->set_name("e2e_walkman_meanings");
  _card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _card->set_name("e2e_walkman_sentence");
  _card->get_style_context()->add_class("walkman-card");
  _english = Gtk::make_managed<Gtk::Label>();
  _english->set_name("e2e_walkman_sentence_en");
  _chinese = Gtk::make_managed<Gtk::Label>();
  _chinese->set_name("e2e_walkman_sentence_cn");
  for (auto* l : {_english, _chinese}) {
    l->set_line_wrap(true);
    l->set_justify(Gtk::JUSTIFY_CENTER);
    l->get_style_context()->add_class("walkman-text");
    _card->pack_start(*l, Gtk::PACK_SHRINK);
  }
  _english->get_style_context()->add_class("walkman-english");
  _chinese->get_style_context()->add_class("walkman-chinese");
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{_spell, _pronounce, _meanings, _card}) {
    // The page's show_all skips these four and everything inside them. Their visibility belongs to
    // updateWord, which must therefore also show the children it needs: the two sentence labels
    // and each new meaning line.
    w->set_no_show_all(true);
    block->pack_start(*w, Gtk::PACK_SHRINK);
  }
  scroller->add(*block);
  _centre->add(*scroller, "word");
  return *_centre;
}

Gtk::Widget& WalkmanPage::buildBottomControls() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_halign(Gtk::ALIGN_CENTER);
  _detail = Gtk::make_managed<Gtk::Button>();
  _detail->set_name("e2e_walkman_detail");
  _detail->set_relief(Gtk::RELIEF_NONE);
  // Starts faded out, so that a page that opens paused fades the link in and one that opens
  // playing never flashes it.
  _detail->set_opacity(0);
  _detail->get_style_context()->add_class("walkman-detail");
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  inner->pack_start(*Gtk::make_managed<Gtk::Label>("查看详情"), Gtk::PACK_SHRINK);
  inner->pack_start(*Gtk::make_managed<Gtk::Image>("go-next-symbolic", Gtk::ICON_SIZE_MENU), Gtk::PACK_SHRINK);
  _detail->add(*inner);
  _detail->signal_clicked().connect([this] { engine::detach(_openWordDetail()); });
  box->pack_start(*_detail, Gtk::PACK_SHRINK);

  _play = Gtk::make_managed<Gtk::Button>();
  _play->set_name("e2e_walkman_play");
  _play->get_style_context()->add_class("walkman-play");
  _playIcon = Gtk::make_managed<Gtk::Image>();
  _play->add(*_playIcon);
  // While the settings panel is open the button drives the panel's own play flag and leaves paused
  // to the state. isPlaying makes the same distinction, so the icon matches what a click will do.
  _play->signal_clicked().connect([this] {
    if (_state->showSettingPanel) {
      _state->togglePlayInPanel();
    } else if (_state->paused) {
      engine::detach(_state->resumePlayback());
    } else {
      _state->pausePlayback();
    }
  });
  box->pack_start(*_play, Gtk::PACK_SHRINK);
  return *box;
}

Gtk::Widget& WalkmanPage::buildPanel() {
  _panel = Gtk::make_managed<Gtk::Revealer>();
  _panel->set_name("e2e_walkman_panel");
  _panel->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  _panel->set_transition_duration(kPanelSlideMs);
  _panel->set_valign(Gtk::ALIGN_END);
  auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  sheet->get_style_context()->add_class("walkman-sheet");
  auto* handle = Gtk::make_managed<Gtk::Box>();
  handle->set_size_request(36, 4);
  handle->set_halign(Gtk::ALIGN_CENTER);
  handle->get_style_context()->add_class("walkman-handle");
  sheet->pack_start(*handle, Gtk::PACK_SHRINK);
  // The rows have a box of their own so that updatePanel can clear and rebuild them without
  // touching the handle above.
  _panelRows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  sheet->pack_start(*_panelRows, Gtk::PACK_SHRINK);
  _panel->add(*sheet);
  return *_panel;
}

// ---- behaviour

bool WalkmanPage::isPlaying() const { return _state->showSettingPanel ? _state->playInPanel : !_state->paused; }

double WalkmanPage::progressFraction() const {
  // An empty list gives 0 and avoids a division by zero. The index counts from 0, so index 4 of 20
  // gives 5 / 20 = 0.25, and the last word fills the bar. The clamp covers an index that is
  // briefly outside the list.
  if (_state->total < 1) return 0;
  return std::clamp(static_cast<double>(_state->currentIndex + 1) / _state->total, 0.0, 1.0);
}

void WalkmanPage::onTap() {
  // In the timed intervals a tap does nothing.
  if (_state->playInterval == kWalkmanManualInterval) engine::detach(_state->switchToNextWord());
}

void WalkmanPage::onSwipe(double velocityX) {
  // Swipes slower than kSwipeVelocity are ignored, as are all swipes on an empty list. After that
  // the sign decides: leftward is negative and goes to the next word, rightward goes to the
  // previous one.
  if (_state->total <= 0 || std::abs(velocityX) < kSwipeVelocity) return;
  if (velocityX < 0)
    engine::detach(_state->switchToNextWord());
  else
    engine::detach(_state->switchToPreviousWord());
}

Task<void> WalkmanPage::_openWordDetail() {
  auto token = _lifetime.token();
  // The word is picked before the first wait, so the detail opens on the one that was current at
  // the click even if the index moves meanwhile.
  auto word = _state->currentWord();
  // Returns before the full-screen mode is touched, so a click with no word ready, or with no way
  // to open the detail, leaves the window as it was.
  if (!word || !word->word || !_options.openWordDetail) co_return;
  if (_options.applyFullScreenMode) co_await _options.applyFullScreenMode(std::nullopt);
  // The page can be destroyed during the wait above. From there on neither the state nor the
  // options may be read without a live token.
  if (!token) co_return;
  WordDetailPageArgs args;
  args.word = word->word;
  args.needReQueryWord = false;
  args.isThisAnswerWrong = false;
  args.showNextWordButton = false;
  args.autoPlayWordOnEnter = false;
  // Waits until the detail page has closed. Full screen is then requested again with true,
  // provided this page still exists.
  co_await _options.openWordDetail(std::move(args));
  if (token && _options.applyFullScreenMode) co_await _options.applyFullScreenMode(true);
}

// ---- updates

void WalkmanPage::update() {
  // Runs in full on any state or theme change, so the steps below have to be cheap when nothing
  // they show has changed.
  _column->set_visible(_state->loaded);  // an empty page until the list has loaded
  updateStyles();
  updateTopBar();
  updateWord();
  updateControls();
  updatePanel();
  loadScenePicture();
  // The layer reads the scene when it paints, so without this a new scene or picture would wait
  // for some other redraw.
  _background->queue_draw();
  applyPageStylesheet(GTK_WIDGET(gobj()), _css->gobj());  // rows built just now too
}

void WalkmanPage::updateStyles() {
  const auto theme = AppThemeConfig::of(_holder.themeStyle());
  // Over a scene the text is white and the panel dark in either theme, because the background is
  // then a darkened picture and not the theme's colour.
  const bool scene = _state->scene != WalkmanScene::none;
  const bool landscape = _state->landscape;
  const double base = landscape ? kBaseSizeLandscape : kBaseSize;
  const std::string text = scene ? "#ffffff" : rgba(theme.textPrimary);
  const std::string muted = scene ? "rgba(255,255,255,0.7)" : rgba(theme.textNeutral());
  const std::string shadow = scene ? "text-shadow: 0 1px 4px rgba(0,0,0,0.45);" : "";
  const bool darkGlass = _holder.isDarkMode() || scene;
  const std::string primary = rgba(theme.primary);
  // The margin is used twice, on the column and again on the sentence card inside it. The card
  // therefore stands 24 + 24 = 48 px from the page's edge in portrait and 48 + 48 = 96 px in
  // landscape.
  const int margin = landscape ? kSideMargin * 2 : kSideMargin;
  // The selectors hang on the page's widget name and on the classes given while building, so a
  // change to either has to be made here too. The Chinese line is 0.9 of the base size: 15.5 gives
  // 13.95 px.
  std::string css =
      "#walkman_page .walkman-text, #walkman_page .walkman-spell, #walkman_page .walkman-icon { color: " + text +
      "; " + shadow + " }\n"
      "#walkman_page .walkman-spell { font-family: Roboto; font-weight: bold; font-size: " +
      std::to_string(landscape ? kSpellSizeLandscape : kSpellSize) + "px; }\n"
      "#walkman_page .walkman-pronounce { font-family: 'Noto Sans'; color: " + muted + "; font-size: " +
      std::to_string(base) + "px; " + shadow + " }\n"
      "#walkman_page .walkman-meaning { font-size: " + std::to_string(base) + "px; }\n"
      "#walkman_page .walkman-title { font-family: 'Noto Sans SC'; font-size: 12px; color: " + muted + "; " + shadow +
      " }\n"
      "#walkman_page .walkman-empty { color: #9e9e9e; font-size: 15px; }\n"
      "#walkman_page .walkman-english { font-style: italic; font-size: " + std::to_string(base) + "px; }\n"
      "#walkman_page .walkman-chinese { font-size: " + std::to_string(base * 0.9) + "px; }\n"
      "#walkman_page .walkman-card { padding: 14px; border-radius: 14px; background-color: " +
      std::string(scene ? "rgba(255,255,255,0.10)" : rgba(theme.cardBase)) + "; margin: 0 " + std::to_string(margin) +
      "px; }\n"
      "#walkman_page .walkman-detail { color: " + muted + "; }\n"
      "#walkman_page .walkman-play { border-radius: 36px; min-width: 64px; min-height: 64px; background-image: none; "
      "background-color: " + primary + "; color: #ffffff; border: none; }\n"
      "#walkman_page .walkman-dim { background-color: rgba(0,0,0,0.35); }\n"
      "#walkman_page .walkman-sheet { border-radius: 20px 20px 0 0; padding: 12px 16px 24px 16px; background-color: " +
      std::string(darkGlass ? "rgba(28,28,32,0.86)" : "rgba(255,255,255,0.88)") + "; }\n"
      "#walkman_page .walkman-handle { border-radius: 2px; background-color: rgba(128,128,128,0.5); }\n"
      "#walkman_page .walkman-row-title { color: " + std::string(darkGlass ? "#ffffff" : rgba(theme.textPrimary)) +
      "; min-width: 40px; }\n"
      "#walkman_page .walkman-row-title:disabled { color: rgba(128,128,128,0.6); }\n"
      "#walkman_page .walkman-pill { border-radius: 14px; padding: 2px 10px; background-image: none; border: none; "
      "background-color: rgba(128,128,128,0.18); color: " + std::string(darkGlass ? "#ffffff" : rgba(theme.textPrimary)) +
      "; }\n"
      "#walkman_page .walkman-pill.selected { background-color: " + primary + "; color: #ffffff; font-weight: bold; }\n"
      "#walkman_page .walkman-pill:disabled { color: rgba(128,128,128,0.6); }\n"
      "#walkman_page .walkman-settings-open { color: " + primary + "; }\n";
  // Loading makes GTK restyle the widgets that carry the provider, so equal text is skipped. The
  // text is remembered before the load, so one that fails to parse is logged once and not tried
  // again on the next update.
  if (css != _cssText) {
    _cssText = css;
    try {
      _css->load_from_data(css);
    } catch (const Glib::Error& e) {
      appLogger().w("[Walkman] 样式无法加载: " + std::string(e.what()));
    }
  }
  _column->set_margin_start(margin);
  _column->set_margin_end(margin);
}

void WalkmanPage::updateTopBar() {
  const int total = std::max(_state->total, 0);
  // Shown counting from 1. The bold range below is this string's byte length: for "12 / 50" it
  // covers bytes 0 to 2, the number alone.
  const std::string index = std::to_string(_state->currentIndex + 1);
  _position->set_text(index + " / " + std::to_string(total));
  Pango::AttrList attrs;
  auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
  bold.set_start_index(0);
  bold.set_end_index(static_cast<unsigned>(index.size()));
  attrs.insert(bold);
  _position->set_attributes(attrs);
  _position->set_visible(_state->loaded && _state->total > 0);
  // The bar reads the index, the total and the theme colour when it is drawn, so a redraw is all
  // it needs.
  _progress->queue_draw();
  auto style = _settings->get_style_context();
  if (_state->showSettingPanel)
    style->add_class("walkman-settings-open");
  else
    style->remove_class("walkman-settings-open");
  const auto& title = _state->params ? _state->params->title : std::nullopt;
  _title->set_text(title.value_or(""));
  _title->set_visible(_state->loaded && title.has_value() && !title->empty());
}

void WalkmanPage::updateWord() {
  // The order of the tests matters: before loading, a total of 0 says nothing about the list, so
  // the empty text must not be reached yet.
  if (!_state->loaded) {
    _centre->set_visible_child("blank");
    return;
  }
  if (_state->total == 0) {
    _centre->set_visible_child("empty");
    return;
  }
  auto wrapper = _state->currentWord();
  if (!wrapper || !wrapper->word) {
    _centre->set_visible_child("fetching");
    // One fetch per index: a source that cannot give the word is not asked again and again.
    if (!_fetching && _fetchedIndex != _state->currentIndex) {
      // One fetch runs at a time. If index 5 is being fetched and the user swipes to 6, the update
      // for 6 starts nothing. When 5 is done, the update at the end of the coroutine finds 6 still
      // missing and different from the remembered 5, and fetches it.
      _fetching = true;
      _fetchedIndex = _state->currentIndex;
      engine::detach([](WalkmanPage* self, engine::Lifetime::Token token, int index) -> Task<void> {
        // A local share of the state keeps it alive across the wait. The page itself is touched
        // only after the token has been tested.
        auto state = self->_state;
        co_await state->getWordAt(index);
        if (!token) co_return;
        self->_fetching = false;
        self->update();
      }(this, _lifetime.token(), _state->currentIndex));
    }
    return;
  }
  _centre->set_visible_child("word");
  const WordVo& word = *wrapper->word;
  _spell->set_text(word.spell);
  _spell->set_visible(_state->showSpell);

  const std::string phonetic = wordDefaultPronounce(word);
  _pronounce->set_text(phonetic.empty() ? "" : "[" + phonetic + "]");
  _pronounce->set_visible(_state->showPronounce && !phonetic.empty());

  // With meanings switched off the list is empty, which also changes the key below: the old lines
  // are removed and the box is hidden.
  const auto items = _state->showMeaning ? getMergedMeaningItems(word) : std::vector<MeaningItemVo>{};
  // Holds everything the lines are built from. A word without an id uses its spelling, so "run" in
  // portrait with one item gives "run|0|v.:move fast". The orientation is part of it because the
  // font size is fixed in each line's attributes, out of the stylesheet's reach.
  std::string key = word.id.value_or(word.spell) + "|" + std::to_string(_state->landscape);
  for (const auto& item : items) key += "|" + item.ciXing.value_or("") + ":" + item.meaning.value_or("");
  if (key != _meaningsKey) {
    _meaningsKey = key;
    clearChildren(*_meanings);
    const double base = _state->landscape ? kBaseSizeLandscape : kBaseSize;
    for (const auto& item : items) {
      // The part of speech smaller and muted, the meaning at the base size, on one baseline.
      auto* line = Gtk::make_managed<Gtk::Label>();
      const std::string pos = item.ciXing.value_or("");
      const std::string text = (pos.empty() ? "" : pos + " ") + item.meaning.value_or("");
      line->set_text(text);
      line->set_line_wrap(true);
      line->set_justify(Gtk::JUSTIFY_CENTER);
      line->get_style_context()->add_class("walkman-text");
      line->get_style_context()->add_class("walkman-meaning");
      if (!pos.empty()) {
        Pango::AttrList attrs;
        auto size = Pango::Attribute::create_attr_size(static_cast<int>(base * 0.82 * PANGO_SCALE));
        size.set_start_index(0);
        // The byte length of the part of speech, so the attributes end before the space and the
        // meaning keeps its own look even when the prefix has multi-byte characters.
        size.set_end_index(static_cast<unsigned>(pos.size()));
        attrs.insert(size);
        auto alpha = Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(0.7 * 65535));
        alpha.set_start_index(0);
        alpha.set_end_index(static_cast<unsigned>(pos.size()));
        attrs.insert(alpha);
        line->set_attributes(attrs);
      }
      // Needed because the page's show_all ran long before, and would not enter this box anyway.
      line->show();
      _meanings->pack_start(*line, Gtk::PACK_SHRINK);
    }
  }
  _meanings->set_visible(!items.empty());

  const auto& sentences = _state->sentences;
  const bool card = _state->showSentence && !sentences.empty();
  if (card) {
    // Follows the sentence being played when sentences are read aloud, otherwise shows the first.
    // The index is held inside the list: -1 becomes 0, and 3 with two sentences becomes 1. The
    // subtraction can't wrap, since card is true only for a list that isn't empty.
    const std::size_t at = _state->playSentence ? static_cast<std::size_t>(std::max(_state->sentenceIndex, 0)) : 0;
    const SentenceVo& s = sentences[std::min(at, sentences.size() - 1)];
    setRichText(*_english, s.english.value_or(""));
    setRichText(*_chinese, s.chinese.value_or(""));
    _english->show();
    _chinese->set_visible(_state->showChinese);
  }
  _card->set_visible(card);
}

void WalkmanPage::updateControls() {
  const bool paused = _state->paused;
  _detail->set_sensitive(paused);
  // Faded out, its place is the page's: a tap there in the manual interval plays the next word.
  setButtonTakesPresses(*_detail, paused);
  fadeDetailTo(paused ? 1.0 : 0.0);
  _playIcon->set_from_icon_name(isPlaying() ? "media-playback-pause-symbolic" : "media-playback-start-symbolic",
                                Gtk::ICON_SIZE_DIALOG);
  _play->set_tooltip_text(isPlaying() ? "暂停" : "播放");
  const bool open = _state->showSettingPanel;
  _dim->set_visible(open);
  _panel->set_reveal_child(open);
}

// The detail link fades in and out over kDetailFadeMs, from wherever it stands.
void WalkmanPage::fadeDetailTo(double target) {
  // Updates come often, so a call for the target already being approached, or already reached,
  // must not restart the fade.
  if (_detailTarget == target && (_detailTick || _detail->get_opacity() == target)) return;
  _detailTarget = target;
  _detailFrom = _detail->get_opacity();
  // A negative start means the clock isn't set: the next frame stamps it, so the time before that
  // frame doesn't count as part of the fade.
  _detailStart = -1;
  // A running callback is reused and simply picks up the new values. Turned round at opacity 0.4,
  // the link goes from 0.4 to 0 over a full kDetailFadeMs, and is at 0.2 halfway.
  if (_detailTick) return;
  _detailTick = _detail->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (_detailStart < 0) _detailStart = now;
    // Frame times are in microseconds, hence the factor of 1000 on the milliseconds.
    const double t = std::min(1.0, (now - _detailStart) / (kDetailFadeMs * 1000.0));
    _detail->set_opacity(_detailFrom + (_detailTarget - _detailFrom) * t);
    if (t < 1.0) return true;
    // Returning false removes the callback, so the id has to be cleared with it. A stale one would
    // make the next fade believe that a callback is still running, and it would never start.
    _detailTick = 0;
    return false;
  });
}

void WalkmanPage::updatePanel() {
  auto rows = _state->settingRows(std::string(_holder.themeStyle().label()));
  // The key describes the panel's shape: the volume switch, the row titles and the number of pills
  // in each. Labels, selection and sensitivity are left out on purpose, so that changing them
  // keeps the buttons and the scroll position.
  std::string key = std::to_string(_state->customVolume);
  for (const auto& r : rows) key += "|" + r.title + ":" + std::to_string(r.pills.size());
  if (key != _rowsKey) {
    _rowsKey = key;
    // The buttons leave the panel before their PanelRow objects are freed, since the click
    // handlers hold raw pointers to those. The slider's refresh is dropped too, because it points
    // at widgets that are going away.
    clearChildren(*_panelRows);
    _rows.clear();
    _sliderRefresh = nullptr;
    for (const auto& r : rows) {
      // Allocated on its own so that its address stays the same when _rows grows; the handlers
      // below keep that address.
      auto row = std::make_unique<PanelRow>();
      row->box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->title = Gtk::make_managed<Gtk::Label>(r.title);
      row->title->set_xalign(0);
      row->title->get_style_context()->add_class("walkman-row-title");
      row->box->pack_start(*row->title, Gtk::PACK_SHRINK);
      auto* pills = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      pills->set_homogeneous(!r.scrollable);
      for (std::size_t i = 0; i < r.pills.size(); ++i) {
        auto* pill = Gtk::make_managed<Gtk::Button>(r.pills[i].label);
        pill->set_name("e2e_walkman_pill_" + r.title + "_" + std::to_string(i));
        pill->get_style_context()->add_class("walkman-pill");
        PanelRow* self = row.get();
        // The tap is looked up at the moment of the click, so the button runs the newest one
        // without being reconnected. Nothing may use self after the call, because the tap can lead
        // to an update that rebuilds the rows or clears taps.
        pill->signal_clicked().connect([self, i] {
          if (i < self->taps.size() && self->taps[i]) {
            auto tap = self->taps[i];  // the rows may be replaced by the tap itself
            tap();
          }
        });
        row->pills.push_back(pill);
        pills->pack_start(*pill, r.scrollable ? Gtk::PACK_SHRINK : Gtk::PACK_EXPAND_WIDGET);
      }
      if (r.scrollable) {
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
        scroller->set_hexpand(true);
        scroller->add(*pills);
        row->box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
      } else {
        row->box->pack_start(*pills, Gtk::PACK_EXPAND_WIDGET);
      }
      _panelRows->pack_start(*row->box, Gtk::PACK_SHRINK);
      // The slider is placed under its row but isn't entered in _rows, so indexes in _rows keep
      // matching those in rows.
      if (r.title == "音效" && _state->customVolume) {
        // The custom volume: its symbol, the slider and the percent.
        auto* slider = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_name("e2e_walkman_volume_icon");
        auto* scale = Gtk::make_managed<Gtk::Scale>(Gtk::ORIENTATION_HORIZONTAL);
        scale->set_name("e2e_walkman_volume");
        scale->set_range(0, 1);
        scale->set_draw_value(false);
        scale->set_hexpand(true);
        auto* percent = Gtk::make_managed<Gtk::Label>();
        percent->get_style_context()->add_class("walkman-row-title");
        // Captures the widget pointers by value, so it is valid as long as these widgets are.
        // Muted, or below 5 percent, shows the muted symbol; from there to just under 0.5 the low
        // one; 0.5 itself already the high one.
        auto refresh = [this, icon, scale, percent] {
          const double v = std::clamp(_state->ambientVolume, 0.0, 1.0);
          icon->set_from_icon_name(_state->ambientMuted || v < 0.05 ? "audio-volume-muted-symbolic"
                                   : v < 0.5                        ? "audio-volume-low-symbolic"
                                                                    : "audio-volume-high-symbolic",
                                   Gtk::ICON_SIZE_BUTTON);
          // Setting the value emits value-changed, so an equal value is left alone, within a small
          // tolerance for rounding.
          if (std::abs(scale->get_value() - v) > 1e-6) scale->set_value(v);
          percent->set_text(std::to_string(static_cast<int>(std::lround(v * 100))) + "%");
        };
        // Runs before the handler below is connected, so giving the slider its first value isn't
        // reported as a change by the user.
        refresh();
        scale->signal_value_changed().connect([this, scale] {
          // Stops the echo: when the state moves from 0.3 to 0.6, refresh sets the slider to 0.6,
          // and this handler finds the two equal and sends nothing back.
          if (std::abs(scale->get_value() - _state->ambientVolume) > 1e-6) _state->onAmbientVolumeChanged(scale->get_value());
        });
        scale->signal_button_release_event().connect(
            [this, scale](GdkEventButton*) {
              // Dragging reports each step through value-changed, and letting go reports the final
              // value here. The handler is connected before the default one and returns false, so
              // the scale still gets the release and ends its drag.
              engine::detach(_state->onAmbientVolumeChangeEnd(scale->get_value()));
              return false;
            },
            false);
        _sliderRefresh = refresh;
        slider->pack_start(*icon, Gtk::PACK_SHRINK);
        slider->pack_start(*scale, Gtk::PACK_EXPAND_WIDGET);
        slider->pack_start(*percent, Gtk::PACK_SHRINK);
        _panelRows->pack_start(*slider, Gtk::PACK_SHRINK);
      }
      _rows.push_back(std::move(row));
    }
    _panelRows->show_all();
  }
  // Called on each update, so the slider follows volume or mute changes made elsewhere.
  if (_sliderRefresh) _sliderRefresh();
  // The same shape: labels, selection and sensitivity change in place.
  for (std::size_t r = 0; r < rows.size() && r < _rows.size(); ++r) {
    auto& row = *_rows[r];
    row.title->set_sensitive(rows[r].titleEnabled);
    // Refilled on each update together with the pills, in the same order, because the handlers
    // find their tap by position. Rows built just above also get their sensitivity and selection
    // in this loop.
    row.taps.clear();
    for (std::size_t i = 0; i < rows[r].pills.size() && i < row.pills.size(); ++i) {
      const auto& pill = rows[r].pills[i];
      // Setting a button's label rebuilds its child and restyles it, even to the same text.
      if (row.pills[i]->get_label() != pill.label) row.pills[i]->set_label(pill.label);
      row.pills[i]->set_sensitive(pill.enabled);
      auto style = row.pills[i]->get_style_context();
      if (pill.selected)
        style->add_class("selected");
      else
        style->remove_class("selected");
      row.taps.push_back(pill.tap);
    }
  }
}

// ---- painting

void WalkmanPage::loadScenePicture() {
  const char* asset = sceneInfo(_state->scene).imageAsset;
  const std::string wanted = asset ? asset : "";
  if (wanted == _pictureAsset) return;
  // Remembered before loading, so an unreadable file is tried once and not on every update. The
  // old picture is dropped as well, so a failed load leaves the new scene black under its gradient
  // and not with the last scene's image.
  _pictureAsset = wanted;
  _picture.reset();
  if (wanted.empty()) return;
  // The asset name has to begin with "assets/", as that many characters are cut off without a
  // check: "assets/a/b.jpg" becomes assetsDir + "/a/b.jpg".
  const std::string path = _options.assetsDir + "/" + wanted.substr(std::string("assets/").size());
  try {
    _picture = Gdk::Pixbuf::create_from_file(path);
  } catch (const Glib::Error& e) {
    appLogger().d("[Walkman] 场景图片无法读取: " + path + " " + std::string(e.what()));
  }
}

bool WalkmanPage::drawBackground(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = _background->get_allocated_width(), h = _background->get_allocated_height();
  // Painting nothing lets the theme's page background under this layer show through.
  if (_state->scene == WalkmanScene::none) return false;
  // The black ground is what remains when the picture is missing or couldn't be read.
  cr->set_source_rgb(0, 0, 0);
  cr->paint();
  if (_picture) {
    // Cover: scaled to fill the page, centred, the overflow cut.
    const double scale = std::max(w / _picture->get_width(), h / _picture->get_height());
    // The shift and scale are undone after the picture, because the gradient below is laid out in
    // page coordinates.
    cr->save();
    cr->translate((w - _picture->get_width() * scale) / 2, (h - _picture->get_height() * scale) / 2);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, _picture, 0, 0);
    cr->paint();
    cr->restore();
  }
  // Darkens the picture more at the top and bottom than in the middle, which keeps the white text
  // readable over bright images.
  auto gradient = Cairo::LinearGradient::create(0, 0, 0, h);
  gradient->add_color_stop_rgba(0, 0, 0, 0, 0.58);
  gradient->add_color_stop_rgba(0.5, 0, 0, 0, 0.36);
  gradient->add_color_stop_rgba(1, 0, 0, 0, 0.65);
  cr->set_source(gradient);
  cr->paint();
  return false;
}

bool WalkmanPage::drawProgress(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = _progress->get_allocated_width(), h = _progress->get_allocated_height();
  const auto theme = AppThemeConfig::of(_holder.themeStyle());
  cr->set_source_rgba(0.5, 0.5, 0.5, 0.25);
  cr->rectangle(0, 0, w, h);
  cr->fill();
  const Color p = theme.primary;
  cr->set_source_rgb(p.red() / 255.0, p.green() / 255.0, p.blue() / 255.0);
  // Drawn over the grey track: at a fraction of 0.25, a bar 120 wide gets 30 filled. The theme's
  // colour channels run to 255 and Cairo's to 1, hence the divisions.
  cr->rectangle(0, 0, w * progressFraction(), h);
  cr->fill();
  return false;
}

// ---- route

void registerWalkmanPage() {
  // The builder runs for each opening of the route and makes a new state and page, so nothing
  // carries over from an earlier visit through them.
  ScreenRegistry::registerScreen("/walkman", [](const RoutePage& page) -> Gtk::Widget* {
    auto deps = walkmanPageAppDeps();
    deps.leave = [] { goRouter().pop(); };
    deps.showThemePicker = [] { engine::detach(ThemeSelectDialog::show()); };
    WalkmanPage::Options options;
    options.routeExtra = page.extra;
    options.applyFullScreenMode = [](std::optional<bool> on) { return Prefs::applyFullScreenMode(on); };
    options.openWordDetail = [](WordDetailPageArgs args) -> Task<void> {
      // Turns the detail page's close callback into something that can be awaited. The callback is
      // put into args before push moves them away, and the coroutine then stays suspended until it
      // fires, which is what lets _openWordDetail restore full screen afterwards.
      Completion<bool> closed;
      args.onClosed = [closed](bool) mutable { closed.complete(true); };
      goRouter().push("/word_detail", std::move(args));
      co_await closed.wait();
    };
    return Gtk::make_managed<WalkmanPage>(WalkmanPageState::create(std::move(deps)), std::move(options));
  });
}

}  // namespace vokra
