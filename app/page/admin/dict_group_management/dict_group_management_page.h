#pragma once
// "词书与分组管理": the gradient app bar with refresh and "添加根分组", and the tree of book-choice groups,
// one expandable row per group (collapsed at first) with its menu, its child groups and its books. The
// menu opens the group dialog, the delete confirmation or the sheet that moves books.

#include <gtkmm/box.h>

#include <cstdint>
#include <memory>

#include "app/state/admin/dict_group_management/dict_group_management_state.h"
#include "engine/lifetime.h"

namespace Gtk {
class Box;
class Stack;
}  // namespace Gtk

namespace vokra {

class DictGroupManagementPage : public Gtk::Box {
 public:
  // Starts the first load.
  explicit DictGroupManagementPage(std::shared_ptr<DictGroupManagementState> state);
  ~DictGroupManagementPage() override;

  DictGroupManagementState& state() { return *_state; }

 private:
  Gtk::Widget& buildRow(const DictGroupNode& node, int depth);
  void update();
  void openMenu(const DictGroupNode& node);
  void run(Task<void> task);

  std::shared_ptr<DictGroupManagementState> _state;
  Gtk::Stack* _body = nullptr;
  Gtk::Box* _rows = nullptr;
  std::uint64_t _shownTree = 0;
  engine::Subscription _sub;
  engine::Lifetime _lifetime;
};

// The console's card "词书分组".
void registerDictGroupManagementScreen();

}  // namespace vokra
