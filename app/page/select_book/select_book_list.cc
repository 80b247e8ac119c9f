/*
 * Keeps one row of widgets per book id and updates those rows in place when the list of books
 * changes. showBooks() finds or builds a row for each book, writes the book into it through
 * fill(), puts the rows in order, then shows the wanted ones and hides the others. A map owns the
 * rows by id, and a vector of pointers mirrors the order of the box's children, so a row added to
 * or taken from one must be added to or taken from the other. Taps leave through the callbacks
 * given at construction.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/select_book/select_book_list.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/state/select_book/dict_catalogue.h"
#include "app/util/text.h"
#include "app/widget/dict_book_icon.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// Hidden rows beyond this many are dropped, so that browsing every tab does not keep every book's row.
constexpr std::size_t kKeptBookRows = 400;

void toggleRowClass(Gtk::Widget& w, const char* cls, bool on) {
  auto context = w.get_style_context();
  if (context->has_class(cls) == on) return;
  if (on) {
    context->add_class(cls);
  } else {
    context->remove_class(cls);
  }
}

// Writes only a text that differs, so filling an unchanged row again does not touch its labels.
void setRowText(Gtk::Label& l, const std::string& text) {
  if (l.get_text() != text) l.set_text(text);
}

Gtk::Button& rowIconButton(const char* icon, const char* name, const char* tooltip) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_image_from_icon_name(icon);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  return *b;
}

}  // namespace

// The widgets of one book and what they show now. `remove` is null outside the custom tab, `icon`
// is null until the first fill(), and `shown` mirrors the holder's visibility.
struct SelectBookList::Row {
  Gtk::Box* holder = nullptr;  // divider over the row
  Gtk::Separator* divider = nullptr;
  Gtk::EventBox* row = nullptr;
  Gtk::Box* inner = nullptr;
  Gtk::Widget* icon = nullptr;
  std::string iconKey;
  Gtk::Label* title = nullptr;
  Gtk::Label* subtitle = nullptr;
  Gtk::Button* remove = nullptr;
  Gtk::Label* circle = nullptr;
  DictVo book;
  bool shown = false;
};

SelectBookList::SelectBookList(bool customTab, Actions actions) : _customTab(customTab), _actions(std::move(actions)) {
  set_name("e2e_select_book_list");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_vexpand(true);
  _box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _box->get_style_context()->add_class("sb-list");  // the last row stays clear of the bottom bar
  add(*_box);
  _box->show();
}

// A tap still queued for the next frame then finds its token false and does not call out.
SelectBookList::~SelectBookList() { _lifetime.end(); }

// Returns the book's row, or builds one that is hidden and blank until the caller fills it. A new
// row goes to the end of both the box and _order. The map holds the rows by pointer, so a Row
// keeps its address when the map grows; _order and the handlers below depend on that.
SelectBookList::Row& SelectBookList::rowFor(const DictVo& book) {
  auto& slot = _rows[book.id];
  if (slot) return *slot;
  slot = std::make_unique<Row>();
  Row& r = *slot;
  r.holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // A show_all() from a parent passes over the holder, so hidden rows stay hidden.
  r.holder->set_no_show_all(true);
  r.divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  r.holder->pack_start(*r.divider, false, false);
  r.row = Gtk::make_managed<Gtk::EventBox>();
  r.row->set_name("e2e_select_book_row_" + book.id);
  r.row->get_style_context()->add_class("sb-row");
  r.inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  r.inner->get_style_context()->add_class("sb-row-inner");
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  r.title = Gtk::make_managed<Gtk::Label>();
  r.title->set_name("e2e_select_book_title");
  r.title->get_style_context()->add_class("sb-title");
  r.title->set_xalign(0);
  r.title->set_line_wrap(true);
  r.title->set_lines(2);
  r.title->set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(*r.title, false, false);
  r.subtitle = Gtk::make_managed<Gtk::Label>();
  r.subtitle->set_name("e2e_select_book_subtitle");
  r.subtitle->get_style_context()->add_class("sb-subtitle");
  r.subtitle->set_xalign(0);
  r.subtitle->set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(*r.subtitle, false, false);
  r.inner->pack_start(*texts, true, true);

  // The button handlers read self->book at the click, so they pass the book of the latest fill().
  Row* self = &r;
  if (_customTab) {
    auto& manage = rowIconButton("document-edit-symbolic", "e2e_select_book_manage", "管理单词");
    manage.signal_clicked().connect([this, self] { _actions.manage(self->book); });
    r.inner->pack_start(manage, false, false);
    r.remove = &rowIconButton("user-trash-symbolic", "e2e_select_book_delete", "删除词书");
    r.remove->get_style_context()->add_class("sb-delete");
    // Left out of the show_all() below; fill() decides by the book whether this button is seen.
    r.remove->set_no_show_all(true);
    r.remove->signal_clicked().connect([this, self] { _actions.remove(self->book); });
    r.inner->pack_start(*r.remove, false, false);
  }
  r.circle = Gtk::make_managed<Gtk::Label>();
  r.circle->get_style_context()->add_class("sb-circle");
  r.circle->set_valign(Gtk::ALIGN_CENTER);
  r.inner->pack_end(*r.circle, false, false);
  r.row->add(*r.inner);
  r.row->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  r.row->signal_button_release_event().connect([this, self](GdkEventButton* e) {
    if (e->button != 1) return false;
    // After the row's own handlers, with the book as it was tapped.
    runBeforeNextFrame([token = _lifetime.token(), toggle = _actions.toggle, book = self->book] {
      if (token) toggle(book);
    });
    return true;
  });
  r.holder->pack_start(*r.row, false, false);
  r.row->show_all();
  if (r.remove) r.remove->hide();
  _box->pack_start(*r.holder, false, false);
  _order.push_back(&r);
  return r;
}

void SelectBookList::fill(Row& r, const DictVo& book, bool selected) {
  const std::optional<std::string> ownerId = book.owner ? book.owner->id : std::nullopt;
  const std::string name = book.name.value_or("");
  // Joins the inputs that vary the icon: editable, the name A and no owner give 1, \x1f, A, \x1f,
  // \x1e. The last mark tells a missing owner from an owner whose id is empty. While the key stays
  // the same, a tick does not rebuild the icon.
  std::string iconKey = (book.editable ? (*book.editable ? "1" : "0") : "-") + std::string("\x1f") + name + "\x1f" +
                        ownerId.value_or("\x1e");
  if (iconKey != r.iconKey) {
    if (r.icon) destroyWidget(*r.icon);
    r.icon = DictBookIcon::fromDict(book.editable, name, ownerId, 22);
    r.inner->pack_start(*r.icon, false, false);
    // pack_start() puts the new icon after the texts, so it is moved to the front.
    r.inner->reorder_child(*r.icon, 0);
    r.icon->show();
    r.iconKey = std::move(iconKey);
  }
  setRowText(*r.title, _customTab ? (name.empty() ? "未命名" : name) : dictSortName(book));
  std::string subtitle = text::formatNumber(book.wordCount.value_or(0)) + " 词";
  if (book.domain && !book.domain->empty()) subtitle += " · " + *book.domain;
  setRowText(*r.subtitle, subtitle);
  if (r.remove) r.remove->set_visible(book.canDelete.value_or(true));
  toggleRowClass(*r.row, "sb-row-on", selected);
  toggleRowClass(*r.circle, "sb-circle-on", selected);
  setRowText(*r.circle, selected ? "✓" : "");
  r.circle->set_name(selected ? "e2e_select_book_selected" : "e2e_select_book_unselected");
  // The handlers pass this copy on, and dropHiddenRows() finds the map entry by its id.
  r.book = book;
}

void SelectBookList::showBooks(const std::vector<DictVo>& books, const std::function<bool(const DictVo&)>& isSelected) {
  std::vector<Row*> wanted;
  wanted.reserve(books.size());
  for (const DictVo& book : books) {
    Row& r = rowFor(book);
    fill(r, book, isSelected(book));
    wanted.push_back(&r);
  }
  std::unordered_set<Row*> wantedSet(wanted.begin(), wanted.end());
  // Reorder only when the shown rows are out of order (a new sort, a new book among them).
  std::vector<Row*> present;
  for (Row* r : _order) {
    if (wantedSet.count(r)) present.push_back(r);
  }
  // `present` is the wanted rows in the box's order. With A, B, C in the box, asking for A, C
  // matches and nothing moves; asking for C, A does not match.
  if (present != wanted) {
    // Placing each wanted row at its index leaves the rest behind them in their old order. _order
    // is rebuilt the same way, because the next comparison relies on it matching the box.
    for (std::size_t i = 0; i < wanted.size(); ++i) _box->reorder_child(*wanted[i]->holder, static_cast<int>(i));
    std::vector<Row*> rest;
    for (Row* r : _order) {
      if (!wantedSet.count(r)) rest.push_back(r);
    }
    _order = wanted;
    _order.insert(_order.end(), rest.begin(), rest.end());
  }
  bool first = true;
  for (Row* r : _order) {
    const bool show = wantedSet.count(r) > 0;
    if (show) {
      r->divider->set_visible(!first);
      first = false;
    }
    if (show != r->shown) {
      r->holder->set_visible(show);
      r->shown = show;
    }
  }
  // Comes last, when `shown` is up to date. With 401 rows of which 30 are shown, 371 go; 500 shown
  // rows would all stay.
  if (_rows.size() > kKeptBookRows) dropHiddenRows();
}

void SelectBookList::dropHiddenRows() {
  std::vector<Row*> kept;
  for (Row* r : _order) {
    if (r->shown) {
      kept.push_back(r);
      continue;
    }
    // Copied first, since erase() frees the Row that holds the id.
    const std::string id = r->book.id;
    destroyWidget(*r->holder);
    _rows.erase(id);
  }
  _order = std::move(kept);
}

void SelectBookList::scrollToTop() { get_vadjustment()->set_value(0); }

}  // namespace vokra
