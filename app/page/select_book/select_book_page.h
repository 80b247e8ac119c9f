#pragma once
// The dictionary chooser ("/select_book"): tabs of catalogue books and the learner's own books, a
// search, the sort order, and the selection saved as the books to study. The top bar stays while the
// tabs, the lists and the bottom bar follow the state, so the search field keeps its focus.

#include <gtkmm.h>

#include <memory>

#include "app/state/select_book/select_book_page_state.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;
class GeneralDialog;

class SelectBookPage : public Gtk::Box {
 public:
  // Starts the first load at once.
  SelectBookPage(std::shared_ptr<SelectBookPageState> state, AppRouter& router);
  ~SelectBookPage() override;

  SelectBookPageState& state() { return *_state; }
  // The sort menu last opened (a popover outside the page's widget tree).
  Gtk::Popover* sortMenu() const { return _sortMenu; }

 private:
  void update();
  void buildChooser();
  void rebuildTabs();
  void rebuildBody();
  Gtk::Widget& customTabPage();
  Gtk::Widget& catalogueTabPage(const DictGroupVo& tab);
  Gtk::Widget& bookList(const std::vector<DictVo>& books, bool customTab);
  Gtk::Widget& bookRow(const DictVo& book, bool customTab);
  void updateBottomBar();
  void updateSortButton();
  void openSortMenu();
  void showCreateDictDialog();
  void confirmDeleteDict(const DictVo& book);
  void manageWords(const DictVo& book);

  std::shared_ptr<SelectBookPageState> _state;
  AppRouter& _router;
  enum class Shown { none, spinner, empty, chooser } _shown = Shown::none;
  Gtk::Box* _content = nullptr;
  Gtk::Entry* _search = nullptr;
  Gtk::Button* _sortButton = nullptr;
  Gtk::Popover* _sortMenu = nullptr;
  Gtk::Box* _tabBar = nullptr;
  Gtk::Box* _body = nullptr;
  Gtk::Label* _selectedCount = nullptr;
  std::shared_ptr<GeneralDialog> _dialog;
  bool _syncingSearch = false;
  engine::Subscription _stateSub;
  engine::Lifetime _lifetime;
};

void registerSelectBookPage();

}  // namespace vokra
