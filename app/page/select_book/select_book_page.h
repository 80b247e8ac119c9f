#pragma once
// The dictionary chooser ("/select_book"): tabs of catalogue books and the learner's own books, a
// search, the sort order, and the selection saved as the books to study. The top bar stays while the
// tabs, the lists and the bottom bar follow the state in place (rows are kept and shown or hidden),
// so the search field keeps its focus and a keystroke builds nothing it has built before.

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/select_book/select_book_page_state.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;
class GeneralDialog;
class LookFollower;
class SelectBookList;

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
  void buildBody();
  void updateTabs();
  void updateBody();
  void updateCustomPage();
  void updateCataloguePage(const DictGroupVo& tab);
  void updateCapsules(const std::vector<const DictGroupVo*>& subs, std::size_t chosen);
  void updateBottomBar();
  void updateSortButton();
  void openSortMenu();
  void dropSortMenu();
  void showCreateDictDialog();
  void confirmDeleteDict(const DictVo& book);
  void manageWords(const DictVo& book);

  std::shared_ptr<SelectBookPageState> _state;
  AppRouter& _router;
  enum class Shown { none, spinner, empty, chooser } _shown = Shown::none;
  Gtk::Box* _content = nullptr;
  Gtk::Entry* _search = nullptr;
  Gtk::Button* _sortButton = nullptr;
  Gtk::Popover* _sortMenu = nullptr;  // managed; destroyed before the sort button it points at
  Gtk::Box* _tabBar = nullptr;
  Gtk::Box* _body = nullptr;
  std::vector<Gtk::Button*> _tabButtons;
  // The body's three pages, built once and updated in place.
  Gtk::Widget* _noTab = nullptr;
  Gtk::Box* _customPage = nullptr;
  Gtk::Widget* _customEmpty = nullptr;
  Gtk::Image* _customEmptyIcon = nullptr;
  Gtk::Label* _customEmptyText = nullptr;
  SelectBookList* _customList = nullptr;
  Gtk::Box* _cataloguePage = nullptr;
  Gtk::ScrolledWindow* _capsuleScroll = nullptr;
  Gtk::Box* _capsules = nullptr;
  std::vector<Gtk::Button*> _capsuleButtons;
  std::string _capsuleTab;  // the tab whose capsules are shown
  Gtk::Widget* _catalogueEmpty = nullptr;
  SelectBookList* _catalogueList = nullptr;
  std::string _listKey;  // the list shown: a new one starts at its top
  Gtk::Label* _selectedCount = nullptr;
  std::shared_ptr<GeneralDialog> _dialog;
  bool _syncingSearch = false;
  engine::Subscription _stateSub;
  std::unique_ptr<LookFollower> _look;
  engine::Lifetime _lifetime;
};

void registerSelectBookPage();

}  // namespace vokra
