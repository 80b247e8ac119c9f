#pragma once
// Segmented tabs of the administration screens: a row of equal segments, one selected, each a label
// with an optional icon; under an app bar's title or on the page. `TabbedPages` shows the page of the
// selected tab and moves to the neighbour tab on a sideways swipe (a touch, or a drag of the pointer
// that starts outside an editor).

#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/lifetime.h"
#include "engine/observable.h"

namespace Gtk {
class Button;
class Stack;
class GestureDrag;
}  // namespace Gtk

namespace vokra {

struct SegmentedTab {
  std::string label;
  std::string icon;  // a GTK icon name before the label
};

class SegmentedTabs : public Gtk::Box {
 public:
  enum class Look {
    onAppBar,  // white on the app bar's gradient
    onPage,    // in the theme's colours
  };

  // The segments are the buttons "<name>_<index>"; the selected one carries the checked state. Left
  // and Right move the selection while a segment has the focus.
  SegmentedTabs(std::string name, std::vector<SegmentedTab> tabs, Look look = Look::onPage, int selected = 0);

  int selected() const { return _selected; }
  int count() const { return static_cast<int>(_buttons.size()); }
  // Tells the listeners when the selection changes (not when it stays); out-of-range indexes are ignored.
  void select(int index);
  void setLabel(int index, const std::string& label);
  engine::Subscription listen(std::function<void(int)> fn) { return _changed.listen(std::move(fn)); }
  engine::Lifetime::Token token() const { return _lifetime.token(); }

 private:
  void restyle();
  void fill(int index);

  std::string _name;
  std::vector<SegmentedTab> _tabs;
  Look _look;
  int _selected = 0;
  std::vector<Gtk::Button*> _buttons;
  engine::Signal<int> _changed;
  engine::Lifetime _lifetime;
};

// The pages of a SegmentedTabs (which may sit elsewhere, in the app bar): one page shown at a time.
class TabbedPages : public Gtk::Box {
 public:
  TabbedPages(SegmentedTabs& tabs, std::string name);
  ~TabbedPages() override;
  // Page i belongs to tab i.
  void addPage(Gtk::Widget& page);
  Gtk::Widget* visiblePage() const;

 private:
  void dragEnded(double dx, double dy);

  SegmentedTabs& _tabs;
  engine::Lifetime::Token _tabsAlive;
  Gtk::Stack* _stack = nullptr;
  std::vector<Gtk::Widget*> _pages;
  engine::Subscription _tabsSub;
  Glib::RefPtr<Gtk::GestureDrag> _drag;
};

}  // namespace vokra
