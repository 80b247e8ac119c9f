#pragma once
// "用户管理": the app bar with "刷新", the role tabs "全部" / "管理员" / "超级管理员" / "录入员", the
// search field with its clear button, and the body: a spinner until the first answer, then the cards
// of the page with the pager, or the empty text. The tabs and the field stay as they are when a new
// page arrives; only the cards and the pager change.

#include <gtkmm/box.h>

#include <array>
#include <cstdint>
#include <memory>

#include "app/state/admin/user_management/user_management_state.h"
#include "engine/lifetime.h"

namespace Gtk {
class Button;
class Entry;
class Label;
class Stack;
}  // namespace Gtk

namespace vokra {

class UserManagementWidget : public Gtk::Box {
 public:
  // Starts the first load.
  explicit UserManagementWidget(std::shared_ptr<UserManagementState> state);
  ~UserManagementWidget() override;

  UserManagementState& state() { return *_state; }

 private:
  Gtk::Widget& buildTabs();
  Gtk::Widget& buildSearch();
  Gtk::Widget& buildPager();
  Gtk::Widget& buildCard(const UserVo& user, int index);
  void update();
  void updateTabs();
  void updateCards();
  void run(Task<void> task);

  std::shared_ptr<UserManagementState> _state;
  std::array<Gtk::Button*, 4> _tabs{};
  Gtk::Entry* _search = nullptr;
  Gtk::Stack* _body = nullptr;
  Gtk::Box* _cards = nullptr;
  Gtk::Label* _emptyText = nullptr;
  Gtk::Button* _previous = nullptr;
  Gtk::Button* _next = nullptr;
  Gtk::Label* _pagerText = nullptr;
  std::uint64_t _shownUsers = 0;
  int _shownFilter = -1;
  engine::Subscription _sub;
  engine::Lifetime _lifetime;
};

// The console's card "用户管理"; the search waits on `scheduler`.
void registerUserManagementScreen(Scheduler& scheduler = Scheduler::mainLoop());

}  // namespace vokra
