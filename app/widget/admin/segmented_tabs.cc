/*
 * Draws a strip of equal-width segments with one selected, and a stack of pages that follows it.
 * Clicks, arrow keys and swipes all go through the strip's select, which ignores invalid or
 * unchanged indices, restyles the segments and emits the new index; the pages only listen for
 * that. Pages match tabs by position, so they must be added in tab order. The pages check that the
 * strip is still alive before they use it outside that listener.
 */
#include "app/widget/admin/segmented_tabs.h"

#include <gtkmm.h>

#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// A drag counts as a swipe when it goes this far sideways and mostly sideways.
constexpr double kSwipeDistance = 80;

}  // namespace

SegmentedTabs::SegmentedTabs(std::string name, std::vector<SegmentedTab> tabs, Look look, int selected)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), _name(std::move(name)), _tabs(std::move(tabs)), _look(look) {
  set_name(_name);
  set_homogeneous(true);
  // An index out of range falls back to the first tab. Nothing is emitted for the initial choice.
  _selected = selected >= 0 && selected < static_cast<int>(_tabs.size()) ? selected : 0;
  if (_look == Look::onAppBar) {
    set_margin_start(12);
    set_margin_end(12);
    set_margin_bottom(8);
  }
  for (size_t i = 0; i < _tabs.size(); ++i) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(_name + "_" + std::to_string(i));
    b->set_relief(Gtk::RELIEF_NONE);
    const int index = static_cast<int>(i);
    b->signal_clicked().connect([this, index] { select(index); });
    b->signal_key_press_event().connect(
        [this, index](GdkEventKey* e) {
          // Any other key is left to the button. With three tabs, Right on index 2 gives 3, which
          // is swallowed so that the focus stays in the strip instead of moving on.
          const int step = e->keyval == GDK_KEY_Left ? -1 : e->keyval == GDK_KEY_Right ? 1 : 0;
          if (step == 0) return false;
          const int next = index + step;
          if (next < 0 || next >= count()) return true;
          select(next);
          _buttons[next]->grab_focus();
          // Connected ahead of the default handler, so returning true keeps GTK's own arrow-key
          // focus movement from running as well.
          return true;
        },
        false);
    _buttons.push_back(b);
    pack_start(*b, true, true);
    fill(index);
  }
  // Needs the filled buttons, since it colours the labels and icons inside them.
  restyle();
  show_all();
}

// Puts a fresh icon and label into a segment without colours; restyle has to run afterwards to
// give them some.
void SegmentedTabs::fill(int index) {
  auto* b = _buttons[index];
  if (b->get_child()) b->remove();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_halign(Gtk::ALIGN_CENTER);
  if (!_tabs[index].icon.empty()) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(_tabs[index].icon, Gtk::ICON_SIZE_BUTTON);
    icon->set_pixel_size(16);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
  }
  auto* label = Gtk::make_managed<Gtk::Label>(_tabs[index].label);
  label->set_name(_name + "_label");
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(*label, Gtk::PACK_SHRINK);
  b->add(*row);
  row->show_all();
}

void SegmentedTabs::setLabel(int index, const std::string& label) {
  if (index < 0 || index >= count() || _tabs[index].label == label) return;
  _tabs[index].label = label;
  // In place: the segment keeps its focus.
  if (auto* row = dynamic_cast<Gtk::Box*>(_buttons[index]->get_child())) {
    for (auto* child : row->get_children()) {
      if (auto* l = dynamic_cast<Gtk::Label*>(child)) l->set_text(label);
    }
  }
}

void SegmentedTabs::select(int index) {
  // Choosing the current tab again emits nothing, so listeners hear real changes only. The range
  // check also lets callers pass a neighbour's index without testing for the ends.
  if (index < 0 || index >= count() || index == _selected) return;
  _selected = index;
  restyle();
  _changed.emit(index);
}

// Goes over every segment, not just the two that changed, so it serves the first drawing as well
// as each selection. On the app bar the colours are white at various alphas whatever the theme;
// elsewhere they come from the palette.
void SegmentedTabs::restyle() {
  const auto palette = currentPalette();
  const bool bar = _look == Look::onAppBar;
  const Color track = bar ? Color(0x26FFFFFF) : (palette.isDark ? Color(0x14FFFFFF) : Color(0x0F000000));
  setWidgetCss(*this, "background-color: " + cssColor(track) + "; border-radius: 12px; padding: 3px;");
  for (int i = 0; i < count(); ++i) {
    const bool on = i == _selected;
    const Color fill = on ? (bar ? Color(0x47FFFFFF) : palette.primary) : Color(0x00000000);
    const Color text = on ? Color(0xFFFFFFFF)
                          : (bar ? Color(0xC8FFFFFF) : palette.textSecondary);
    setWidgetCss(*_buttons[i], "background-image: none; border: none; box-shadow: none; min-height: 0;"
                               " padding: 6px 10px; border-radius: 9px; background-color: " +
                                   cssColor(fill) + ";");
    // The label and icon take their colour themselves: the theme's rules for labels would win over
    // what they inherit.
    if (auto* row = dynamic_cast<Gtk::Box*>(_buttons[i]->get_child())) {
      for (auto* child : row->get_children()) {
        setWidgetCss(*child, "color: " + cssColor(text) + "; " + fontSizeCss(14) + " font-weight: " +
                                 (on ? "700" : "500") + ";");
      }
    }
    if (on) {
      _buttons[i]->set_state_flags(Gtk::STATE_FLAG_CHECKED, false);
    } else {
      _buttons[i]->unset_state_flags(Gtk::STATE_FLAG_CHECKED);
    }
  }
}

TabbedPages::TabbedPages(SegmentedTabs& tabs, std::string name)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _tabs(tabs), _tabsAlive(tabs.token()) {
  set_name(name);
  _stack = Gtk::make_managed<Gtk::Stack>();
  _stack->set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  _stack->set_transition_duration(200);
  // The stack takes the size of its largest page, so switching pages does not change the layout
  // around it.
  _stack->set_hhomogeneous(true);
  _stack->set_vhomogeneous(true);
  pack_start(*_stack, true, true);
  _tabsSub = _tabs.listen([this](int index) {
    // A tab may be chosen before its page has been added; addPage makes up for that later.
    if (index < static_cast<int>(_pages.size())) _stack->set_visible_child(*_pages[index]);
  });
  _stack->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  // The gesture lives only as long as a reference to it is held, hence the member.
  _drag = Gtk::GestureDrag::create(*_stack);
  _drag->set_button(GDK_BUTTON_PRIMARY);
  _drag->signal_drag_end().connect([this](double dx, double dy) { dragEnded(dx, dy); });
  show_all();
}

TabbedPages::~TabbedPages() = default;

void TabbedPages::addPage(Gtk::Widget& page) {
  _pages.push_back(&page);
  _stack->add(page);
  // Must come before the page is made visible in the stack, which cannot switch to a hidden child.
  page.show_all();
  // Catches up with the strip: with tab 2 selected, adding the third page makes the index 2 and
  // brings it to the front.
  if (_tabsAlive && static_cast<int>(_pages.size()) - 1 == _tabs.selected()) _stack->set_visible_child(page);
}

Gtk::Widget* TabbedPages::visiblePage() const { return _stack->get_visible_child(); }

void TabbedPages::dragEnded(double dx, double dy) {
  // A drag of -120 across and 30 down passes, being over 80 and at least twice 30. One of 100
  // across and 60 down does not, as 100 is less than 120, so mostly vertical movement never
  // changes the page.
  if (!_tabsAlive || std::abs(dx) < kSwipeDistance || std::abs(dx) < 2 * std::abs(dy)) return;
  // A swipe to the left brings the next page in from the right.
  _tabs.select(_tabs.selected() + (dx < 0 ? 1 : -1));
}

}  // namespace vokra
