#pragma once
// The support desk page: the app bar ("意见建议" or "需求" by view, with the search toggle,
// "清理旧反馈" and "刷新" in the session view), the view switcher "按用户会话" / "需求待办", and in the
// session view the search bar, the filter chips and the session list. The list's cards are rebuilt when
// the sessions, the filter or the keyword change; the bars around it stay, with the field's focus. A
// session's conversation takes the place of the whole frame.

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/state/admin/feedback/feedback_management_state.h"

namespace Gtk {
class Button;
class Entry;
class Label;
class ListBox;
class Stack;
}  // namespace Gtk

namespace vokra {

class ChipRow;
class GradientBar;

class FeedbackManagementWidget : public Gtk::Box {
 public:
  // Starts the session load.
  explicit FeedbackManagementWidget(std::shared_ptr<FeedbackManagementState> state);
  ~FeedbackManagementWidget() override;

  FeedbackManagementState& state() { return *_state; }

 private:
  Gtk::Widget& buildSearchBar();
  Gtk::Widget& buildSessionList();
  Gtk::Widget& buildCard(const AdviceSessionVo& session, int index);
  void update();
  void updateChips();
  void updateList();
  void run(Task<void> task);

  std::shared_ptr<FeedbackManagementState> _state;
  Gtk::Stack* _pages = nullptr;
  GradientBar* _bar = nullptr;
  Gtk::Button* _searchToggle = nullptr;
  Gtk::Button* _cleanup = nullptr;
  Gtk::Button* _refreshSessions = nullptr;
  Gtk::Button* _refreshRequirements = nullptr;
  ChipRow* _views = nullptr;
  ChipRow* _filters = nullptr;
  Gtk::Widget* _sessionPane = nullptr;
  Gtk::Widget* _requirementPane = nullptr;
  Gtk::Entry* _search = nullptr;
  Gtk::Stack* _listStack = nullptr;
  Gtk::ListBox* _list = nullptr;
  Gtk::Label* _emptyText = nullptr;
  std::vector<AdviceSessionVo> _shownCards;
  std::uint64_t _shownLists = 0;
  std::string _shownKeyword;
  int _shownFilter = -1;
  bool _searchWasShown = false;
  engine::Subscription _sub;
};

// The console's card "意见建议". `now` pins the clock of the time labels (the system clock when empty).
void registerFeedbackManagementScreen(std::function<DateTime()> now = {});

}  // namespace vokra
