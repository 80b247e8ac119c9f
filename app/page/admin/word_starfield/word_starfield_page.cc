/*
 * Hosts a point cloud of words on a drawing canvas and stacks a top bar, cards and a permission
 * gate over it. Input goes one way: pointer events, frame ticks and button clicks are passed to
 * the shared WordStarfieldState. Changes come back through its listener, which runs update() to
 * set visibility, rebuild the cards whose content key changed and queue a repaint. Painting stores
 * screen positions in the state's own points, so a tap is resolved against what was last drawn.
 * The two dialogs live outside the page's widget tree, so the destructor closes them and their
 * handlers guard against a page that has gone.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/word_starfield/word_starfield_page.h"

#include <gtkmm.h>

#include <cmath>
#include <cstdio>

#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_content_wiring.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/tap_area.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Adjacent literals are joined into one string without line breaks, so the console's label decides
// where the text wraps. A break between two pieces here does not show on screen.
constexpr const char* kStarfieldTip =
    "提示：当词库中新增了大量词汇，或者词典同步后 3D 降维出现偏移时，需要执行词嵌入一键重构。这会触发在后台向 AI "
    "大模型获取单词的语义特征（词向量），并更新全局 PCA（主成分分析）降维投影矩阵，重新计算所有单词在 3D "
    "空间中的分布位置。重构在后台执行，不影响正常学习。";

// Turns a colour with alpha in the top byte into CSS text: 0xFFF44336 becomes
// rgba(244,67,54,1.000). The longest possible result, with three-digit channels, has 23
// characters, so the 48-byte buffer does not cut it off.
std::string rgbaCss(std::uint32_t argb) {
  char buf[48];
  // CSS wants the channels as 0 to 255 but alpha as a fraction, hence the division of the top byte
  // alone: 0x80 is 128 and gives 0.502.
  std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                ((argb >> 24) & 0xFF) / 255.0);
  return buf;
}

// GTK centres a label's text in the width it is given. Rows here hand labels more width than they
// need, so the text has to be pinned to the left edge.
Gtk::Label& starLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_xalign(0);
  return l;
}

// The theme draws its own gradient, border and shadow on buttons, so clearing the background
// colour alone would still leave a visible box around the white icon.
Gtk::Button& iconButton(const char* icon, const std::string& tooltip, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_tooltip_text(tooltip);
  b->set_relief(Gtk::RELIEF_NONE);
  b->add(appIcon(icon, 22, Color(0xFFFFFFFF)));
  setWidgetCss(*b, "background-image: none; background-color: transparent; border: none; box-shadow: none;");
  return *b;
}

// Pops only when another page lies beneath. With no navigator, or with this page at the bottom,
// the back button does nothing instead of leaving an empty screen.
void closeStarfieldPage() {
  if (auto* n = PageNavigator::current(); n && n->hasPreviousPage()) n->pop();
}

// One row of the console's status box: label left, bold value right.
Gtk::Box& statusRow(const std::string& label, const std::string& value, std::uint32_t colour, const std::string& name) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // The label takes the spare width, which pushes the value to the right edge, so values of
  // different lengths line up there from row to row.
  row->pack_start(starLabel(label, "color: rgba(255,255,255,0.7); font-size: 13px;"), Gtk::PACK_EXPAND_WIDGET);
  auto& v = cssLabel(value, "color: " + rgbaCss(colour) + "; font-size: 13px; font-weight: bold;", name);
  row->pack_end(v, Gtk::PACK_SHRINK);
  return *row;
}

// Joins the status fields that fillConsole() shows into one comparable string. The separator keeps
// neighbours apart: without it the counts 12 and 3 would read the same as 1 and 23. A field newly
// shown in the console must be added here too, or a change in it alone would not cause a rebuild.
std::string consoleKey(const EmbeddingStatus& s) {
  return s.reconstructStatus + '\x1f' + s.reconstructMsg + '\x1f' + std::to_string(s.reconstructProgress) + '\x1f' +
         std::to_string(s.totalWords) + '\x1f' + std::to_string(s.fittedWords) + '\x1f' +
         std::to_string(s.unreconstructedPercent) + (s.warning ? "w" : "");
}

}  // namespace

// Builds the layers from bottom to top: canvas, top bar, loading card, detail card, gate. The
// widgets update() dereferences must all exist before the listener is registered, and the listener
// before the permission check starts, so that an early answer finds a complete page.
WordStarfieldPage::WordStarfieldPage(std::shared_ptr<WordStarfieldState> state) : _state(std::move(state)) {
  set_name("e2e_starfield_page");
  _canvas = Gtk::make_managed<Gtk::DrawingArea>();
  _canvas->set_name("e2e_starfield_canvas");
  _canvas->set_hexpand(true);
  _canvas->set_vexpand(true);
  // A drawing area receives no button or scroll events unless its mask asks for them.
  // BUTTON1_MOTION_MASK limits motion events to the time the first button is held, so plain
  // hovering costs nothing.
  _canvas->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK |
                      Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  _canvas->signal_draw().connect(sigc::mem_fun(*this, &WordStarfieldPage::onDraw));
  // A press is a tap only when no drag follows it: turning the cloud neither selects nor clears.
  _canvas->signal_button_press_event().connect([this](GdkEventButton* e) {
    // For a double click GDK sends an additional GDK_2BUTTON_PRESS event. The type test drops it,
    // so it cannot restart a press that is already being tracked.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return false;
    _pressed = true;
    _dragging = false;
    // The press point stays fixed to measure the tap distance and to place the tap, while the last
    // point follows the pointer to give the movement between two events.
    _pressX = _lastX = e->x;
    _pressY = _lastY = e->y;
    return true;
  });
  _canvas->signal_motion_notify_event().connect([this](GdkEventMotion* e) {
    if (!_pressed) return false;
    if (!_dragging) {
      // Movement within kTapSlop is swallowed so that a shaky click stays a click. The last point
      // is not moved meanwhile, so the first update after crossing the limit carries the whole
      // distance from the press. Once crossed, the press remains a drag even if the pointer
      // returns to where it began.
      if (std::hypot(e->x - _pressX, e->y - _pressY) <= kTapSlop) return true;
      _dragging = true;
      _state->interactionStart();
    }
    // A drag passes the neutral factor 1 with the movement since the previous event; the wheel
    // handler does the opposite and passes a factor with zero movement.
    _state->interactionUpdate(1, e->x - _lastX, e->y - _lastY, 1);
    _lastX = e->x;
    _lastY = e->y;
    return true;
  });
  _canvas->signal_button_release_event().connect([this](GdkEventButton* e) {
    // A release without a tracked press belongs to a click that began elsewhere. Leaving it alone
    // also keeps interactionEnd() paired with the interactionStart() of a real drag.
    if (e->button != 1 || !_pressed) return false;
    _pressed = false;
    if (_dragging)
      _state->interactionEnd();
    else
      _state->handleTap(_pressX, _pressY);  // where it was pressed, on the positions of the last paint
    _dragging = false;
    return true;
  });
  // Without touch, one wheel step is one pinch update of its direction.
  _canvas->signal_scroll_event().connect([this](GdkEventScroll* e) {
    double direction = 0;
    if (e->direction == GDK_SCROLL_UP) direction = 1;
    if (e->direction == GDK_SCROLL_DOWN) direction = -1;
    // Smooth scrolling reports an amount, of which the sign alone is used: a delta_y of -0.1 and
    // one of -1 both give one step of 1.1. Purely horizontal scrolling leaves the direction at 0,
    // and the event is passed on unhandled.
    if (e->direction == GDK_SCROLL_SMOOTH && e->delta_y != 0) direction = e->delta_y < 0 ? 1 : -1;
    if (direction == 0) return false;
    // A wheel step has no beginning or end of its own, so it is wrapped in a complete start,
    // update and end, the same sequence a drag goes through.
    _state->interactionStart();
    _state->interactionUpdate(direction > 0 ? 1.1 : 0.9, 0, 0, 2);
    _state->interactionEnd();
    return true;
  });
  // The slot dies with the page and the callback with the canvas, so neither outlives the other: a
  // container's children may be gone before its own destructor runs.
  _canvas->add_tick_callback(sigc::mem_fun(*this, &WordStarfieldPage::onTick));
  // The canvas is the overlay's main child and fills the page. What add_overlay() adds later is
  // stacked above it in the order of the calls.
  add(*_canvas);

  _topBar = &buildTopBar();
  add_overlay(*_topBar);

  auto* loading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  loading->set_name("e2e_starfield_loading");
  loading->set_halign(Gtk::ALIGN_CENTER);
  loading->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*loading, "background-color: rgba(10,10,30,0.85); border-radius: 16px; padding: 24px 32px;");
  auto* spin = Gtk::make_managed<Gtk::Spinner>();
  spin->set_size_request(32, 32);
  spin->start();
  loading->pack_start(*spin, Gtk::PACK_SHRINK);
  loading->pack_start(cssLabel("正在构建 3D 三维星空地图...", "color: #ffffff; font-size: 14px;"), Gtk::PACK_SHRINK);
  // Keeps the page's show_all() from revealing the card. The children are shown separately here,
  // so that update() can later switch the whole card with set_visible() on the card alone.
  loading->set_no_show_all(true);
  loading->show_all_children();
  _loadingCard = loading;
  add_overlay(*loading);

  _detail = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _detail->set_name("e2e_starfield_detail");
  _detail->set_valign(Gtk::ALIGN_END);
  _detail->set_margin_start(16);
  _detail->set_margin_end(16);
  _detail->set_margin_bottom(24);
  setWidgetCss(*_detail, "background-color: rgba(12,12,36,0.88); border-radius: 16px; padding: 16px;"
                         " border: 1px solid rgba(255,193,7,0.35);");
  // The card starts hidden and empty. updateDetail() fills it and shows it once a word is
  // selected.
  _detail->set_no_show_all(true);
  add_overlay(*_detail);

  // Until the admin check has passed only a spinner on near black shows.
  auto* gate = Gtk::make_managed<Gtk::EventBox>();
  gate->set_name("e2e_starfield_gate");
  setWidgetCss(*gate, "background-color: #050509;");
  auto* gateSpin = Gtk::make_managed<Gtk::Spinner>();
  gateSpin->set_name("e2e_starfield_gate_spinner");
  gateSpin->set_size_request(32, 32);
  gateSpin->set_halign(Gtk::ALIGN_CENTER);
  gateSpin->set_valign(Gtk::ALIGN_CENTER);
  gateSpin->start();
  gate->add(*gateSpin);
  _gate = gate;
  // Added last and stretched over the page, so it covers the top bar as well. An event box has its
  // own window, so clicks on it do not reach the canvas or the buttons below.
  add_overlay(*gate);

  show_all();
  // The callback captures the bare page pointer, so the subscription is kept in a member and ends
  // with the page.
  _sub = _state->listen([this] { update(); });
  _state->checkAdminPermission();
  // Sets the first visibility directly, without depending on the check above to have notified
  // anyone yet.
  update();
}

// The order matters: ending the lifetime first stops the console's close handler from writing to a
// page being destroyed, and pageGone() comes before the dialogs close because that handler asks
// the state whether it is still shown.
WordStarfieldPage::~WordStarfieldPage() {
  _lifetime.end();
  _state->pageGone();
  if (_console) _console->close();
  // The settings dialog is held weakly, so lock() yields nothing when it has already been closed
  // and released.
  if (auto settings = _settings.lock()) settings->close();
}

// Besides returning the bar, this sets _warningDot, which update() uses without a null test. It
// therefore has to run before the first update().
Gtk::Widget& WordStarfieldPage::buildTopBar() {
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  bar->set_name("e2e_starfield_top_bar");
  bar->set_valign(Gtk::ALIGN_START);
  setWidgetCss(*bar, "background-color: rgba(0,0,0,0.45); padding: 8px 8px 6px 4px;");
  auto& back = iconButton("go-previous-symbolic", "返回", "e2e_starfield_back");
  back.signal_clicked().connect(&closeStarfieldPage);
  bar->pack_start(back, Gtk::PACK_SHRINK);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& title = starLabel("3D 词汇语义星空", "color: #ffffff; font-size: 17px; font-weight: bold;", "e2e_starfield_title");
  title.set_ellipsize(Pango::ELLIPSIZE_END);
  auto& sub = starLabel("基于 AI 词嵌入空间投影 PCA 降维拟合", "color: rgba(255,255,255,0.6); font-size: 11px;");
  sub.set_ellipsize(Pango::ELLIPSIZE_END);
  titles->pack_start(title, Gtk::PACK_SHRINK);
  titles->pack_start(sub, Gtk::PACK_SHRINK);
  titles->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*titles, Gtk::PACK_EXPAND_WIDGET);

  auto* rocketHolder = Gtk::make_managed<Gtk::Overlay>();
  auto& rocket = iconButton("rocket_launch", "词嵌入一键重构", "e2e_starfield_reconstruct");
  rocket.signal_clicked().connect([this] { showReconstructDialog(); });
  rocketHolder->add(rocket);
  auto* dot = Gtk::make_managed<Gtk::EventBox>();
  dot->set_name("e2e_starfield_warning_dot");
  // With a size of 8 by 8 and a corner radius of 4 the box is drawn as a round dot.
  dot->set_size_request(8, 8);
  dot->set_halign(Gtk::ALIGN_END);
  dot->set_valign(Gtk::ALIGN_START);
  dot->set_margin_top(6);
  dot->set_margin_end(6);
  setWidgetCss(*dot, "background-color: #f44336; border-radius: 4px;");
  dot->set_no_show_all(true);
  rocketHolder->add_overlay(*dot);
  // The dot lies over a corner of the rocket button. Without pass-through it would take the clicks
  // that land on it.
  rocketHolder->set_overlay_pass_through(*dot, true);
  _warningDot = dot;
  // Children packed from the end run right to left, so the order on screen is rocket, settings,
  // then this empty box. It has no width itself, but the bar's spacing of 4 still applies beside
  // it and keeps the settings button off the edge.
  bar->pack_end(*Gtk::make_managed<Gtk::Box>(), Gtk::PACK_SHRINK);
  auto& settings = iconButton("preferences-system-symbolic", "渲染设置", "e2e_starfield_settings");
  settings.signal_clicked().connect([this] { showSettingsDialog(); });
  bar->pack_end(settings, Gtk::PACK_SHRINK);
  bar->pack_end(*rocketHolder, Gtk::PACK_SHRINK);
  return *bar;
}

// Paints the sky in any case and the words only with permission, so the canvas has a background
// from its first frame on.
bool WordStarfieldPage::onDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = _canvas->get_allocated_width(), h = _canvas->get_allocated_height();
  auto sky = Cairo::LinearGradient::create(0, 0, w, h);
  sky->add_color_stop_rgb(0, 0.02, 0.02, 0.05);
  sky->add_color_stop_rgb(1, 0.09, 0.07, 0.24);
  cr->set_source(sky);
  cr->paint();
  // The points and stars are handed over by reference because planning the frame writes into them.
  // Passing copies would leave handleTap() with old positions.
  if (_state->hasPermission())
    _painter.paint(cr, _state->points(), _state->backgroundStars(), _state->view(), w, h);
  // Reports the first drawn frame once per page. The call is deferred because the state may react
  // with work that does not belong inside a draw handler, and it holds the state weakly because
  // the page may be gone by then.
  if (!_firstFrame) {
    _firstFrame = true;
    std::weak_ptr<WordStarfieldState> weak = _state;
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) s->firstFrameShown();
    });
  }
  return true;
}

// Runs once per frame of the display clock. Without permission the state's tick() is not called at
// all, and a tick that returns false costs no repaint. The callback must return true, since GTK
// removes a tick callback that returns false.
bool WordStarfieldPage::onTick(const Glib::RefPtr<Gdk::FrameClock>&) {
  if (_state->hasPermission() && _state->tick()) _canvas->queue_draw();
  return true;
}

// Brings the widgets in line with the state after a notification. It can run often, so the detail
// card and the console compare keys before rebuilding, while visibility is simply set again.
void WordStarfieldPage::update() {
  if (!_state->shown()) return;
  _gate->set_visible(!_state->hasPermission());
  _loadingCard->set_visible(_state->hasPermission() && _state->isLoading());
  _warningDot->set_visible(_state->status().warning);
  updateDetail();
  // An open console is refilled from here too, which is how progress of a running job reaches it
  // without the dialog listening to the state itself.
  if (_console && _console->isOpen()) fillConsole();
  _canvas->queue_draw();
}

void WordStarfieldPage::updateDetail() {
  const StarfieldPoint* p = _state->selectedPoint();
  std::string key;
  if (p) {
    // The key covers the word, the loading flag, the number of meanings and the neighbours. When a
    // word's three meanings arrive, its middle part goes from l0 to d3 and the card is rebuilt.
    key = p->wordId + '\x1f' + (_state->isLoadingMeanings() ? "l" : "d") + std::to_string(_state->meanings().size()) +
          '\x1f' + _state->neighborsText();
  }
  // With no selection the key is empty. The member starts as "-", which differs from that, so the
  // first call gets past this test and hides the card.
  if (key == _detailShown) return;
  _detailShown = key;
  clearChildren(*_detail);
  if (!p) {
    _detail->hide();
    return;
  }
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto& spell = starLabel(p->spell, "color: " + rgbaCss(kStarfieldAmber) + "; font-size: 24px; font-weight: bold;",
                          "e2e_starfield_detail_spell");
  first->pack_start(spell, Gtk::PACK_SHRINK);
  // The cast drops any fraction, so 12.7 would be shown as 12 rather than with the six decimals
  // std::to_string gives a floating-point number.
  auto& chip = cssLabel("词频: " + std::to_string(static_cast<long long>(p->popularity)),
                        "color: #ffffff; font-size: 12px; background-color: rgba(255,255,255,0.12);"
                        " border-radius: 8px; padding: 2px 8px;",
                        "e2e_starfield_detail_popularity");
  chip.set_valign(Gtk::ALIGN_CENTER);
  first->pack_start(chip, Gtk::PACK_SHRINK);
  _detail->pack_start(*first, Gtk::PACK_SHRINK);
  // Loading is tested before emptiness: the list can be empty simply because the meanings have not
  // arrived, and the "no meanings" text would then be wrong.
  if (_state->isLoadingMeanings()) {
    auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
    bar->set_name("e2e_starfield_detail_loading");
    // One pulse puts the bar into activity mode, showing a block instead of a filled fraction, as
    // there is no progress figure to display.
    bar->pulse();
    // The bar's parts are child nodes, which a widget's own declarations do not reach.
    auto css = Gtk::CssProvider::create();
    css->load_from_data("progress { background-color: " + rgbaCss(kStarfieldAmber) + "; min-height: 2px; }"
                        " trough { min-height: 2px; }");
    bar->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    _detail->pack_start(*bar, Gtk::PACK_SHRINK);
  } else if (_state->meanings().empty()) {
    _detail->pack_start(starLabel("暂未同步到本地释义项", "color: rgba(255,255,255,0.6); font-size: 13px;",
                                  "e2e_starfield_detail_no_meanings"),
                        Gtk::PACK_SHRINK);
  } else {
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    list->set_name("e2e_starfield_detail_meanings");
    for (const auto& m : _state->meanings()) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->pack_start(cssLabel(m.ciXing, "color: #b0bec5; font-family: monospace; font-size: 11px;"
                                         " background-color: rgba(255,255,255,0.1); border-radius: 4px; padding: 1px 6px;"),
                      Gtk::PACK_SHRINK);
      auto& text = starLabel(m.meaning, "color: #ffffff; font-size: 13px;");
      // Long meanings continue on the next line instead of forcing the card wider than the page.
      text.set_line_wrap(true);
      row->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
      list->pack_start(*row, Gtk::PACK_SHRINK);
    }
    _detail->pack_start(*list, Gtk::PACK_SHRINK);
  }
  _detail->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  auto* near = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  near->pack_start(tintedIcon("user-available-symbolic", 14, Color(kStarfieldCyan)), Gtk::PACK_SHRINK);
  auto& text = starLabel("语义临近词：" + _state->neighborsText(), "color: " + rgbaCss(kStarfieldCyan) + "; font-size: 13px;",
                         "e2e_starfield_detail_neighbors");
  text.set_ellipsize(Pango::ELLIPSIZE_END);
  near->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
  _detail->pack_start(*near, Gtk::PACK_SHRINK);
  // The card itself is excluded from show_all(), so calling that on it would do nothing. The new
  // children are shown first and then the card on its own.
  _detail->show_all_children();
  _detail->show();
}

// The switch and the slider write to the state as they are moved; the button then closes the
// dialog and starts loadData(). Dismissing the dialog in another way keeps those values but starts
// no load from here.
void WordStarfieldPage::showSettingsDialog() {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name("e2e_starfield_settings_dialog");
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  card->set_size_request(380, -1);
  setWidgetCss(*card, "background-color: #141432; border-radius: 16px; padding: 20px;");
  card->pack_start(starLabel("星空渲染配置", "color: #ffffff; font-size: 18px; font-weight: bold;"), Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->pack_start(starLabel("绘制语义关系连线", "color: #ffffff; font-size: 14px;"), Gtk::PACK_EXPAND_WIDGET);
  auto* sw = Gtk::make_managed<Gtk::Switch>();
  sw->set_name("e2e_starfield_connections");
  // Set before the handler is connected, so that opening the dialog does not count as a change of
  // the setting.
  sw->set_active(_state->showConnections());
  sw->property_active().signal_changed().connect([this, sw] { _state->setShowConnections(sw->get_active()); });
  row->pack_end(*sw, Gtk::PACK_SHRINK);
  card->pack_start(*row, Gtk::PACK_SHRINK);
  card->pack_start(starLabel("粒子最大数量限制:", "color: rgba(255,255,255,0.8); font-size: 13px;"), Gtk::PACK_SHRINK);
  auto* sliderRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* slider = Gtk::make_managed<Gtk::Scale>(Gtk::ORIENTATION_HORIZONTAL);
  slider->set_name("e2e_starfield_particles");
  // The range must be set before the value: a scale clamps its value to the current range, which
  // is empty at the start.
  slider->set_range(WordStarfieldState::kMinParticles, WordStarfieldState::kMaxParticles);
  slider->set_increments(WordStarfieldState::kParticleStep, WordStarfieldState::kParticleStep);
  slider->set_digits(0);
  slider->set_draw_value(true);
  setWidgetCss(*slider, "color: #ffffff;");  // the value over the knob, on the dark card
  slider->set_value(_state->maxParticles());
  auto& value = cssLabel(std::to_string(_state->maxParticles()), "color: #ffffff; font-size: 14px; font-weight: bold;",
                         "e2e_starfield_particles_value");
  // The label is captured by reference, which holds because it sits in the same card as the
  // slider. The text is read back from the state, so it shows the value actually kept and not the
  // raw slider position. Correcting the slider runs this handler again, and that ends once slider
  // and state agree.
  slider->signal_value_changed().connect([this, slider, &value] {
    _state->setMaxParticles(static_cast<int>(slider->get_value()));
    value.set_text(std::to_string(_state->maxParticles()));
    // The knob rests on a multiple of 500, wherever the pointer let go.
    if (slider->get_value() != _state->maxParticles()) slider->set_value(_state->maxParticles());
  });
  sliderRow->pack_start(*slider, Gtk::PACK_EXPAND_WIDGET);
  sliderRow->pack_start(value, Gtk::PACK_SHRINK);
  card->pack_start(*sliderRow, Gtk::PACK_SHRINK);
  auto* confirm = Gtk::make_managed<Gtk::Button>("确认更新");
  confirm->set_name("e2e_starfield_settings_confirm");
  confirm->set_halign(Gtk::ALIGN_END);
  card->pack_start(*confirm, Gtk::PACK_SHRINK);
  card->show_all();
  auto dialog = GeneralDialog::open(*card, {.barrierLabel = "e2e_starfield_settings_barrier"});
  if (!dialog) return;
  _settings = dialog;
  // The button belongs to the dialog's content, so a shared pointer in its handler could keep the
  // dialog alive through its own child.
  std::weak_ptr<GeneralDialog> weak = dialog;
  confirm->signal_clicked().connect([this, weak] {
    if (auto d = weak.lock()) d->close();
    // The load can outlast the page, so the shared state is handed over together with the task.
    engine::detachKeepingAlive(_state->loadData(), _state);
  });
}

// Opens at most one console at a time. The state is told before the dialog opens, and each way
// out, a failed open or a later close, leads to consoleClosed().
void WordStarfieldPage::showReconstructDialog() {
  if (_console && _console->isOpen()) return;
  _state->consoleOpened();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name("e2e_starfield_console");
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  card->set_size_request(460, -1);
  setWidgetCss(*card, "background-color: #141432; border-radius: 16px; padding: 20px;");
  auto* title = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  title->pack_start(lineIcon("rocket_launch", 20, Color(kStarfieldAmber)), Gtk::PACK_SHRINK);
  title->pack_start(starLabel("词嵌入一键重构控制台", "color: #ffffff; font-size: 18px; font-weight: bold;"),
                    Gtk::PACK_SHRINK);
  card->pack_start(*title, Gtk::PACK_SHRINK);
  auto& tip = starLabel(kStarfieldTip, "color: rgba(255,255,255,0.7); font-size: 12px;");
  tip.set_line_wrap(true);
  // A wrapping label still asks for a wide natural size when its text is long. The limit of 40
  // characters keeps the card near its requested width.
  tip.set_max_width_chars(40);
  card->pack_start(tip, Gtk::PACK_SHRINK);
  _consoleBody = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  card->pack_start(*_consoleBody, Gtk::PACK_SHRINK);
  // The body is new and empty. If the old key were kept, reopening the console with an unchanged
  // status would look up to date to fillConsole() and the body would stay blank.
  _consoleShown.clear();
  card->show_all();
  _console = GeneralDialog::open(*card, {.barrierLabel = "e2e_starfield_console_barrier", .barrierDismissible = false});
  if (!_console) {
    _state->consoleClosed();
    return;
  }
  std::weak_ptr<WordStarfieldState> weak = _state;
  // Two guards for two lifetimes: the token protects the page's member, and the weak pointer
  // protects the state, which may outlive the page or go with it. Clearing _consoleBody makes a
  // later fillConsole() return early instead of using a destroyed box.
  _console->onClosed([this, weak, alive = _lifetime.token()] {
    if (alive) _consoleBody = nullptr;
    if (auto s = weak.lock(); s && s->shown()) s->consoleClosed();
  });
  fillConsole();
}

void WordStarfieldPage::fillConsole() {
  if (!_consoleBody) return;
  const auto& s = _state->status();
  const std::string key = consoleKey(s);
  // An unchanged status keeps the existing widgets, so a button is not replaced under the pointer
  // by a poll that brought nothing new.
  if (key != _consoleShown) {
    _consoleShown = key;
    clearChildren(*_consoleBody);
    const bool running = s.isRunning();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    setWidgetCss(*box, "background-color: rgba(255,255,255,0.06); border-radius: 10px; padding: 10px 12px;");
    box->pack_start(statusRow("全库单词数", std::to_string(s.totalWords) + " 个", 0xFFFFFFFF, "e2e_starfield_status_total"),
                    Gtk::PACK_SHRINK);
    box->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    box->pack_start(statusRow("参与 3D 拟合词数", std::to_string(s.fittedWords) + " 个", 0xFFFFFFFF,
                              "e2e_starfield_status_fitted"),
                    Gtk::PACK_SHRINK);
    box->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    box->pack_start(statusRow("新增未重构单词占比", unreconstructedPercentText(s.unreconstructedPercent),
                              s.warning ? 0xFFF44336 : 0xFF4CAF50, "e2e_starfield_status_percent"),
                    Gtk::PACK_SHRINK);
    box->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    box->pack_start(statusRow("重构状态", s.reconstructStatus, running ? kStarfieldAmber : kStarfieldCyan,
                              "e2e_starfield_status_state"),
                    Gtk::PACK_SHRINK);
    _consoleBody->pack_start(*box, Gtk::PACK_SHRINK);
    if (running) {
      auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
      bar->set_name("e2e_starfield_status_progress");
      // The progress bar works with fractions from 0 to 1, so a reported 1.2 is shown as full and
      // a negative value as empty.
      bar->set_fraction(std::clamp(s.reconstructProgress, 0.0, 1.0));
      _consoleBody->pack_start(*bar, Gtk::PACK_SHRINK);
      _consoleBody->pack_start(starLabel(s.reconstructMsg.empty() ? "正在重构，请稍候..." : s.reconstructMsg,
                                         "color: rgba(255,255,255,0.75); font-size: 12px;", "e2e_starfield_status_msg"),
                               Gtk::PACK_SHRINK);
    } else if (s.reconstructStatus == "FAILED") {
      _consoleBody->pack_start(starLabel("重构失败: " + s.reconstructMsg, "color: #f44336; font-size: 12px;",
                                         "e2e_starfield_status_failed"),
                               Gtk::PACK_SHRINK);
    }
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    actions->set_halign(Gtk::ALIGN_END);
    // Closing stays possible while the job runs: it stops the polling, the job goes on.
    auto* close = Gtk::make_managed<Gtk::Button>("关闭");
    close->set_name("e2e_starfield_console_close");
    close->signal_clicked().connect([this] {
      if (_console) _console->close();
    });
    auto* trigger = Gtk::make_managed<Gtk::Button>(running ? "重构中..." : "触发词嵌入一键重构");
    trigger->set_name("e2e_starfield_console_trigger");
    // While a job runs the button is greyed out, so a second one cannot be started from here.
    trigger->set_sensitive(!running);
    trigger->signal_clicked().connect([this] { engine::detachKeepingAlive(_state->triggerReconstructTask(), _state); });
    actions->pack_start(*close, Gtk::PACK_SHRINK);
    actions->pack_start(*trigger, Gtk::PACK_SHRINK);
    _consoleBody->pack_start(*actions, Gtk::PACK_SHRINK);
    _consoleBody->show_all();
  }
  // Reached on each pass with a body, including those where the key matched and nothing was
  // rebuilt.
  _state->consoleBuilt();
}

void registerWordStarfieldScreen() {
  // The factory makes a fresh state for each page it builds, so nothing selected or loaded carries
  // over between visits through this route. The page is a managed widget, owned by the container
  // it is put into.
  AdminScreens::registerScreen("WordStarfieldPage", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<WordStarfieldPage>(std::make_shared<WordStarfieldState>(wordStarfieldAppDeps()));
  });
}

}  // namespace vokra
