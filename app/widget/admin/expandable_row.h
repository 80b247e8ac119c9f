#pragma once
// An expandable row of the administration screens (a node of a group tree, a batch of import jobs): a
// header with an optional leading view, title, subtitle, the owner's trailing controls and an expand
// mark, over a body shown while expanded. A click on the header, or Return or Space while it has the
// focus, toggles it; the trailing controls keep their own clicks. The body may be filled at its first
// expansion, so a large tree builds only what is opened.

#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/observable.h"

namespace Gtk {
class EventBox;
class Image;
class Label;
class Revealer;
}  // namespace Gtk

namespace vokra {

struct ExpandableRowParts {
  // The header is "<name>", the expand mark "<name>_mark", the body "<name>_body".
  std::string name;
  Gtk::Widget* leading = nullptr;  // managed
  std::string title;
  std::string subtitle;                 // none when empty
  std::vector<Gtk::Widget*> trailing;   // managed, before the expand mark
  int indentStart = 16;
  int indentEnd = 16;
};

class ExpandableRow : public Gtk::Box {
 public:
  explicit ExpandableRow(ExpandableRowParts parts, bool expanded = false);

  bool expanded() const { return _expanded; }
  // Tells the listeners when it changes.
  void setExpanded(bool expanded);
  void toggle() { setExpanded(!_expanded); }
  engine::Subscription listen(std::function<void(bool)> fn) { return _changed.listen(std::move(fn)); }

  Gtk::Box& body() { return *_body; }
  // Fills the body once, when it is first shown (at once when the row is expanded already).
  void setBodyBuilder(std::function<void(Gtk::Box&)> build);

  void setTitle(const std::string& title);
  void setSubtitle(const std::string& subtitle);
  Gtk::EventBox& header() { return *_header; }

 private:
  void buildBodyOnce();
  void restyleMark();

  bool _expanded = false;
  bool _pressed = false;  // the header took the press of the click under way
  Gtk::EventBox* _header = nullptr;
  Gtk::Label* _title = nullptr;
  Gtk::Label* _subtitle = nullptr;
  Gtk::Image* _mark = nullptr;
  Gtk::Revealer* _revealer = nullptr;
  Gtk::Box* _body = nullptr;
  std::function<void(Gtk::Box&)> _buildBody;
  engine::Signal<bool> _changed;
};

}  // namespace vokra
