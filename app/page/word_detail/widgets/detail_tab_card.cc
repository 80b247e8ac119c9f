/*
 * Shows a word's tabs as a bar of buttons over a stack of views, and lays out the next-word button
 * below them. The card holds parallel vectors with one entry per tab, filled in the constructor
 * and read by index later. Changes of the page state reach the widgets through update(), which
 * renews labels, the selection and those view bodies whose key no longer matches. The other way, a
 * tap on a tab calls selectTab and a ScrollFeed per view reports scrolling to the state.
 * NextWordBar is a container of its own that measures and places its single button by hand.
 */
#include "app/page/word_detail/widgets/detail_tab_card.h"

#include "app/page/word_detail/widgets/ai_chat_tab.h"
#include "app/page/word_detail/widgets/detail_tab_views.h"

#include "app/page/kivo/widgets/word_core_image_card.h"

#include <algorithm>
#include <cmath>

#include "app/db/tables/word_relations.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr int kScrollQuietMs = 250;  // no scroll event for this long ends a scroll

// What the core-image tab is built from.
std::string tabSummaryText(const WordDetailPageState& s, WordDetailTabKind kind) {
  const WordVo* w = s.word();
  if (!w) return {};
  switch (kind) {
    case WordDetailTabKind::coreImage: {
      const auto& c = s.coreImage();
      // Stands for "no core image". It differs from the "\x01" that view() stores, so this case is
      // built once too, and a real image's text cannot equal it, as that holds separators.
      if (!c) return "\x02";
      // The separator keeps neighbouring fields apart: "ab" and "c" give another text than "a" and
      // "bc".
      return c->id + '\x1f' + c->coreImage.value_or("") + '\x1f' + c->schemaDesc.value_or("") + '\x1f' +
             c->topologyJson.value_or("") + '\x1f' + c->imageUrl.value_or("");
    }
    default: break;
  }
  return {};
}

// A four-pointed sparkle.
class Sparkle : public Gtk::DrawingArea {
 public:
  Sparkle(int size, Color color) : _color(color) { set_size_request(size, size); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The curves' control points lie near the centre, which bends the sides inward; a smaller k
    // makes the points thinner. At size 13, r is 6.5 and k is 1.82.
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2, k = r * 0.28;
    cr->set_source_rgba(_color.red() / 255.0, _color.green() / 255.0, _color.blue() / 255.0, _color.opacity());
    cr->move_to(cx, cy - r);
    cr->curve_to(cx + k * 0.3, cy - k, cx + k, cy - k * 0.3, cx + r, cy);
    cr->curve_to(cx + k, cy + k * 0.3, cx + k * 0.3, cy + k, cx, cy + r);
    cr->curve_to(cx - k * 0.3, cy + k, cx - k, cy + k * 0.3, cx - r, cy);
    cr->curve_to(cx - k, cy - k * 0.3, cx - k * 0.3, cy - k, cx, cy - r);
    cr->fill();
    return true;
  }

 private:
  Color _color;
};

}  // namespace

// Used by the constructor and again by updateOnce when a count changes. The labels name no colour,
// because markSelected sets it on the button around them.
Gtk::Widget& detailTabItem(const WordDetailTab& tab, const AppThemeConfig& palette) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->set_halign(Gtk::ALIGN_CENTER);
  if (tab.kind == WordDetailTabKind::ai) {
    auto* sparkle = Gtk::make_managed<Sparkle>(13, palette.primary);
    sparkle->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*sparkle, Gtk::PACK_SHRINK);
  }
  auto& label = cssLabel(tab.title, fontSizeCss(14.5) + " font-weight: 600;", "e2e_word_detail_tab_label");
  row->pack_start(label, Gtk::PACK_SHRINK);
  if (tab.count && *tab.count > 0) {
    auto& count =
        cssLabel(std::to_string(*tab.count), fontSizeCss(11) + " font-weight: 700;", "e2e_word_detail_tab_count");
    count.set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(count, Gtk::PACK_SHRINK);
  }
  return *row;
}

// Tells the state how one view scrolls: each step with its distance and place, whether the learner
// moves it (from a scroll event until the scrolling has been quiet a while), pulls beyond the top and
// the end of each scroll.
struct DetailTabCard::ScrollFeed {
  ScrollFeed(Gtk::ScrolledWindow& window, std::weak_ptr<WordDetailPageState> state) : _state(std::move(state)) {
    auto adjustment = window.get_vadjustment();
    // Starting from the present value keeps the first step from being measured from 0.
    _last = adjustment->get_value();
    // The slots hold `this`, so a feed must not move in memory: the card keeps it behind a
    // unique_ptr, and the destructor cuts the connections.
    _valueChanged = adjustment->signal_value_changed().connect([this, adjustment] {
      const double value = adjustment->get_value();
      const double delta = value - _last;
      _last = value;
      if (delta == 0) return;
      if (auto s = _state.lock())
        s->onTabScrollUpdate({.delta = delta, .offset = value - adjustment->get_lower(), .fromDrag = _byHand});
    });
    window.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    // The closing `false` connects ahead of the window's own handler, which would otherwise take
    // the event first. That way _byHand is already set when the adjustment's value changes.
    _scrolled = window.signal_scroll_event().connect(
        [this, adjustment](GdkEventScroll* e) {
          onScrollEvent(*e, *adjustment.get());
          return false;  // the window scrolls as ever
        },
        false);
  }
  ~ScrollFeed() {
    _valueChanged.disconnect();
    _scrolled.disconnect();
    _quiet.disconnect();
  }

  void onScrollEvent(const GdkEventScroll& e, Gtk::Adjustment& adjustment) {
    double dy = 0;
    // The wheel step GTK itself uses, page size to the power 2/3: a 512 px page gives 64 px. The
    // floor of 1 covers a page that has no size yet.
    const double step = std::pow(std::max(adjustment.get_page_size(), 1.0), 2.0 / 3.0);
    if (e.direction == GDK_SCROLL_SMOOTH) dy = e.delta_y * step;
    if (e.direction == GDK_SCROLL_UP) dy = -step;
    if (e.direction == GDK_SCROLL_DOWN) dy = step;
    if (e.direction == GDK_SCROLL_LEFT || e.direction == GDK_SCROLL_RIGHT) return;
    _byHand = true;
    // Every vertical event starts the quiet time again, so events at 0, 100 and 200 ms give a
    // single scroll end at 450 ms.
    _quiet.disconnect();
    _quiet = Glib::signal_timeout().connect(
        [this] {
          _byHand = false;
          if (auto s = _state.lock()) s->onTabScrollEnd();
          return false;
        },
        kScrollQuietMs);
    // At the top an upward step moves nothing, so no value change would tell of it; it is reported
    // as a pull with a negative distance instead. Half a pixel is allowed for fractional
    // positions.
    if (dy < 0 && adjustment.get_value() <= adjustment.get_lower() + 0.5)
      if (auto s = _state.lock()) s->onTabOverscroll(dy, true);
  }

  std::weak_ptr<WordDetailPageState> _state;
  double _last = 0;
  bool _byHand = false;
  sigc::connection _valueChanged, _scrolled, _quiet;
};

DetailTabCard::DetailTabCard(std::shared_ptr<WordDetailPageState> state, std::vector<WordDetailTab> tabs,
                             const AppThemeConfig& palette)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), _state(std::move(state)), _tabs(std::move(tabs)), _palette(palette) {
  set_name("e2e_word_detail_tab_card");
  get_style_context()->add_class("card");
  setWidgetCss(*this, "border-radius: 18px; padding: 6px 10px 10px 10px;");
  set_margin_start(12);
  set_margin_end(12);

  auto* barScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  barScroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  barScroll->set_propagate_natural_height(true);
  _bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  _bar->set_name("e2e_word_detail_tabs");
  _bar->set_halign(Gtk::ALIGN_CENTER);
  barScroll->add(*_bar);
  pack_start(*barScroll, Gtk::PACK_SHRINK);

  _views = Gtk::make_managed<Gtk::Stack>();
  _views->set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  _views->set_vexpand(true);
  // Each pass adds one entry to every parallel vector: buttons and underlines here, holders, keys
  // and feeds in view() or aiView(). Index i must mean the same tab in all of them.
  for (std::size_t i = 0; i < _tabs.size(); ++i) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name("e2e_word_detail_tab_" + std::to_string(i));
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_focus_on_click(false);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
    auto& item = detailTabItem(_tabs[i], _palette);
    column->pack_start(item, Gtk::PACK_SHRINK);
    auto* underline = Gtk::make_managed<Gtk::Box>();
    underline->set_size_request(-1, 3);
    setWidgetCss(*underline, "border-radius: 2px; background-color: " + cssColor(_palette.primary) + ";");
    // Keeps show_all() below from raising all the underlines; markSelected alone shows one.
    underline->set_no_show_all(true);
    column->pack_start(*underline, Gtk::PACK_SHRINK);
    button->add(*column);
    // This only tells the state. The card itself changes when update() next reads the index back.
    button->signal_clicked().connect([this, i] { _state->selectTab(static_cast<int>(i)); });
    _bar->pack_start(*button, Gtk::PACK_SHRINK);
    _buttons.push_back(button);
    _underlines.push_back(underline);
    // updateOnce looks the view up by this name, so both places must form it alike.
    _views->add(_tabs[i].kind == WordDetailTabKind::ai ? aiView() : view(i), "tab" + std::to_string(i));
  }
  pack_start(*_views, true, true);
  // A stack accepts only a visible child as its shown one, so the widgets are shown before
  // update() picks the tab. _shown starts at -1, which is no tab's index, so this first pass marks
  // one.
  show_all();
  update();
}

// Cuts the feeds' signals before the base class takes down the views, so a late value change finds
// no dead feed.
DetailTabCard::~DetailTabCard() { _feeds.clear(); }

// Three tabs and the id "w7" give "detail_tabs_3_w7". Without a word or an id the last part is
// empty, so such states share a key when their tab counts match.
std::string DetailTabCard::keyFor(const WordDetailPageState& state) {
  const WordVo* w = state.word();
  return "detail_tabs_" + std::to_string(state.calcTabsCount()) + "_" + (w && w->id ? *w->id : "");
}

// Makes an empty shell; updateView fills the holder. Later builds replace only the holder's
// children, so the scroller and its feed stay in place.
Gtk::Widget& DetailTabCard::view(std::size_t index) {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_name("e2e_word_detail_tab_view_" + std::to_string(index));
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  holder->set_valign(Gtk::ALIGN_START);
  scroller->add(*holder);
  _holders.push_back(holder);
  _keys.emplace_back("\x01");  // nothing built yet
  _feeds.push_back(std::make_unique<ScrollFeed>(*scroller, _state));
  return *scroller;
}

// The AI tab follows its conversation by itself and scrolls its own list.
Gtk::Widget& DetailTabCard::aiView() {
  // The cast to a reference throws std::bad_cast if the rendered widget is not an AiChatTab.
  auto& tab = dynamic_cast<AiChatTab&>(renderAiExplanation(_state->aiChatState(), _palette));
  // Placeholders that keep the vectors in step with the tab index; the null holder makes
  // updateView pass this tab by.
  _holders.push_back(nullptr);
  _keys.emplace_back();
  _feeds.push_back(std::make_unique<ScrollFeed>(tab.conversationScroller(), _state));
  return tab;
}

void DetailTabCard::markSelected(int index) {
  // Goes over all the buttons, since the one losing the selection must change as well.
  for (std::size_t i = 0; i < _buttons.size(); ++i) {
    const bool selected = static_cast<int>(i) == index;
    _underlines[i]->set_visible(selected);
    setWidgetCss(*_buttons[i], std::string("padding: 4px 10px; color: ") +
                                   cssColor(selected ? _palette.primary : _palette.textSecondary) + ";");
  }
}

void DetailTabCard::update() {
  // A view's build may read state that tells its listeners at once (a sentence's vote read from the
  // local store): that change is taken up after the build, never by a second build into the same holder.
  if (_updating) {
    _again = true;
    return;
  }
  _updating = true;
  // However many calls come during a pass, they ask for one more pass together. The loop ends
  // because a view whose key still matches is not built again.
  do {
    _again = false;
    updateOnce();
  } while (_again);
  _updating = false;
}

void DetailTabCard::updateOnce() {
  const auto tabs = _state->tabs();
  // Same count, other numbers (a count read late): the labels change in place.
  for (std::size_t i = 0; i < std::min(tabs.size(), _tabs.size()); ++i) {
    if (tabs[i] == _tabs[i]) continue;
    // Relies on the constructor's layout: the button holds a column with the label row first and
    // the underline second. Only the row is replaced, so the pointer in _underlines stays good.
    auto* column = dynamic_cast<Gtk::Box*>(_buttons[i]->get_child());
    auto old = column->get_children();
    destroyWidget(*old.front());
    auto& item = detailTabItem(tabs[i], _palette);
    column->pack_start(item, Gtk::PACK_SHRINK);
    // pack_start put the new row after the underline; this moves it back above.
    column->reorder_child(item, 0);
    item.show_all();
    _tabs[i] = tabs[i];
  }
  // An index past the card's tabs falls back to the last: 5 with three tabs shows 2. The card
  // needs at least one tab, as std::clamp requires its upper bound not to lie below 0.
  const int index = std::clamp(_state->tabIndex(), 0, static_cast<int>(_tabs.size()) - 1);
  if (index != _shown) {
    _shown = index;
    _views->set_visible_child("tab" + std::to_string(index));
    markSelected(index);
  }
  // Hidden views are checked too, so a tab is up to date before it is picked.
  for (std::size_t i = 0; i < _holders.size(); ++i) updateView(i);
}

void DetailTabCard::updateView(std::size_t i) {
  const WordDetailTabKind kind = _tabs[i].kind;
  if (!_holders[i]) return;  // the AI tab
  const bool own = kind != WordDetailTabKind::coreImage;
  // The key is taken twice, before the build to compare and after it to store.
  const auto keyNow = [&] { return own ? detailTabViewKey(*_state, kind) : tabSummaryText(*_state, kind); };
  if (keyNow() == _keys[i]) return;
  clearChildren(*_holders[i]);
  Gtk::Widget* body = nullptr;
  if (own) {
    body = &buildDetailTabView(_state, kind, _palette);
  } else {
    body = &renderCoreImage(_state->coreImage(), _palette);
  }
  _holders[i]->pack_start(*body, Gtk::PACK_SHRINK);
  body->show_all();
  _keys[i] = keyNow();  // what the build read, reads it started that finished at once included
}

// ---------------------------------------------------------------- next-word bar

NextWordBar::NextWordBar(const AppThemeConfig& palette, std::function<void()> onTap)
    : Glib::ObjectBase("NextWordBar") {
  // Without a window of its own the bar shares its parent's coordinates, which is why
  // on_size_allocate adds the allocation's x and y.
  set_has_window(false);
  set_name("e2e_word_detail_next_bar");
  _button = Gtk::make_managed<Gtk::Button>();
  _button->set_name("e2e_detail_next_word");
  _button->get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  _button->set_focus_on_click(false);
  setWidgetCss(*_button, "padding: 8px 36px; border-radius: 14px;");
  _face = Gtk::make_managed<Gtk::Stack>();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->pack_start(
      cssLabel("下一词", fontSizeCss(16) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";"),
      Gtk::PACK_SHRINK);
  auto* accent = Gtk::make_managed<Gtk::DrawingArea>();
  accent->set_size_request(20, 4);
  accent->set_halign(Gtk::ALIGN_CENTER);
  accent->signal_draw().connect([accent, c = palette.primary](const Cairo::RefPtr<Cairo::Context>& cr) {
    // A pill made of two half circles, 3.2 px high and centred in the widget: at a height of 4, y
    // is 0.4.
    const double h = 3.2, y = (accent->get_allocated_height() - h) / 2;
    cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
    cr->arc(h / 2, y + h / 2, h / 2, M_PI / 2, 3 * M_PI / 2);
    cr->arc(20 - h / 2, y + h / 2, h / 2, -M_PI / 2, M_PI / 2);
    cr->close_path();
    cr->fill();
    return true;
  });
  column->pack_start(*accent, Gtk::PACK_SHRINK);
  _face->add(*column, "label");
  _spinner = Gtk::make_managed<Gtk::Spinner>();
  _spinner->set_name("e2e_detail_next_word_spinner");
  _spinner->set_size_request(22, 22);
  _spinner->set_halign(Gtk::ALIGN_CENTER);
  _spinner->set_valign(Gtk::ALIGN_CENTER);
  _face->add(*_spinner, "spinner");
  // Both faces get the size of the larger one, so the button keeps its size when the spinner
  // replaces the label.
  _face->set_homogeneous(true);
  _button->add(*_face);
  _button->signal_clicked().connect([this, onTap = std::move(onTap)] {
    // Further taps are ignored until setGoingNext(false). The flag goes up before onTap runs, so
    // onTap may itself take it down again.
    if (_going) return;
    setGoingNext(true);
    if (onTap) onTap();
  });
  // The bar keeps its child by itself, so it must also unparent it, report it in forall_vfunc and
  // place it.
  _button->set_parent(*this);
  _button->show_all();
  _face->set_visible_child("label");
}

NextWordBar::~NextWordBar() {
  // After on_remove the pointer is null and nothing is left to unparent.
  if (_button) _button->unparent();
}

void NextWordBar::setGoingNext(bool going) {
  _going = going;
  _face->set_visible_child(going ? "spinner" : "label");
  if (going)
    _spinner->start();
  else
    _spinner->stop();
}

Gtk::SizeRequestMode NextWordBar::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The extra width is the side margins of on_size_allocate: 2 x 16 for the minimum, 2 x 28 for the
// natural size.
void NextWordBar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int m = 0, n = 0;
  if (_button) _button->get_preferred_width(m, n);
  minimum = m + 32;
  natural = n + 56;
}

void NextWordBar::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int m = 0, n = 0;
  if (_button) _button->get_preferred_height(m, n);
  minimum = m + 12;  // 4 above, 8 below
  natural = n + 12;
}

void NextWordBar::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void NextWordBar::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void NextWordBar::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (!_button) return;
  int m = 0, n = 0;
  _button->get_preferred_width(m, n);
  const bool wide = allocation.get_width() >= kWideFrom;
  const int margin = wide ? 28 : 16;
  // The natural width, cut to the room between the margins but not below the minimum. With a
  // minimum of 110 and a natural width of 150, a 170 px bar gives 138 at x 16; an 800 px bar gives
  // 150 at x 622.
  const int width = std::max(m, std::min(n, allocation.get_width() - 2 * margin));
  int hm = 0, hn = 0;
  _button->get_preferred_height_for_width(width, hm, hn);
  const int x = wide ? allocation.get_width() - margin - width : (allocation.get_width() - width) / 2;
  Gtk::Allocation child(allocation.get_x() + x, allocation.get_y() + 4, width, hn);
  _button->size_allocate(child);
}

// GTK reaches the button through this when it draws or walks the children; a child not reported
// here would not be drawn.
void NextWordBar::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  if (_button) callback(GTK_WIDGET(_button->gobj()), data);
}

// Clearing the pointer is what the null tests in the size methods and in forall_vfunc wait for.
void NextWordBar::on_remove(Gtk::Widget* child) {
  if (child != _button) return;
  _button->unparent();
  _button = nullptr;
}

}  // namespace vokra
