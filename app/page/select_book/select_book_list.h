#pragma once
// One scrolling list of the chooser's book rows. Rows are kept by book id and updated in place: a
// keystroke hides the rows that no longer match and shows the others again, a tick changes one row's
// classes, and only a book never shown before builds a row.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "engine/lifetime.h"

namespace vokra {

class SelectBookList : public Gtk::ScrolledWindow {
 public:
  struct Actions {
    std::function<void(const DictVo&)> toggle;
    std::function<void(const DictVo&)> manage;  // the custom tab's rows only
    std::function<void(const DictVo&)> remove;
  };
  // `customTab`: the learner's own books, with their buttons and "未命名" for a missing name.
  SelectBookList(bool customTab, Actions actions);
  ~SelectBookList() override;

  // Shows these books in this order; the others are hidden.
  void showBooks(const std::vector<DictVo>& books, const std::function<bool(const DictVo&)>& isSelected);
  void scrollToTop();
  std::size_t rowsBuilt() const { return _rows.size(); }

 private:
  struct Row;
  Row& rowFor(const DictVo& book);
  void fill(Row& row, const DictVo& book, bool selected);
  void dropHiddenRows();

  bool _customTab;
  Actions _actions;
  Gtk::Box* _box = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Row>> _rows;
  std::vector<Row*> _order;  // the box's children, in order
  engine::Lifetime _lifetime;
};

}  // namespace vokra
