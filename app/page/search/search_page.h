#pragma once
// The search page: the search tab of the home shell and "/search". A rounded search box (icon, field,
// clear button, "查词") over the welcome panel, the not-found panel or the result rows. A view over
// SearchPageState. The result list is an index-addressed list: only the rows in and near the view exist
// as widgets, and new results rebuild only the rows whose look changed (a row is known by its word and
// what it shows of it); the field keeps its text and focus. A new theme style or text size restyles
// the page in place.

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/font_scale.h"
#include "app/state/search/search_page_state.h"
#include "app/theme/dark_mode.h"
#include "app/widget/list/indexed_list_view.h"
#include "engine/lifetime.h"

namespace vokra {

class SearchPage : public Gtk::Box {
 public:
  static constexpr int kBoxHeight = 46;
  static constexpr int kFadeMs = 300;
  static constexpr int kSlideMs = 400;
  static constexpr int kScrollMs = 300;

  struct Options {
    bool showBack = false;  // opened as a route over another page
    int bottomInset = 0;    // the height of the home bar the page extends under
  };

  SearchPage(std::shared_ptr<SearchPageState> state, Options options, DarkMode& holder = DarkMode::instance());
  ~SearchPage() override;

  SearchPageState& state() { return *_state; }
  // The row widgets that exist (those in and near the view), in result order.
  std::vector<Gtk::Widget*> rows() const;
  IndexedListView& resultList() { return *_list; }

 private:
  Gtk::Widget& buildSearchBox();
  Gtk::Widget& buildWelcome();
  Gtk::Widget& buildNotFound();
  class ResultRow;
  struct RowLook;
  Gtk::Widget* buildRow(int index);
  void update();
  void updateRows();
  void updateBoxLook();
  void updatePanelLook();
  void followAppearance();
  void scrollToTop();
  bool onEntranceTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  void applyEntrance();

  std::shared_ptr<SearchPageState> _state;
  Options _options;
  DarkMode& _holder;
  Gtk::Box* _box = nullptr;
  Gtk::Entry* _field = nullptr;
  Gtk::Button* _clear = nullptr;
  Gtk::Widget* _welcome = nullptr;
  Gtk::Widget* _notFound = nullptr;
  Gtk::Label* _welcomeLine = nullptr;
  Gtk::Label* _notFoundLine = nullptr;
  IndexedListView* _list = nullptr;
  std::vector<RowLook> _looks;  // what each result's row shows, in result order
  std::string _rowsKey;  // the query and word ids the rows show
  std::uint64_t _rowGeneration = 0;
  AppThemeStyle _style;
  AppFontScale _fontScale;
  std::int64_t _entranceStart = -1;  // frame time in µs
  double _fade = 0, _slide = 0;
  guint _entranceTick = 0;
  sigc::connection _scrollTimer;
  engine::Subscription _stateSub, _scrollSub, _holderSub;
  engine::Lifetime _lifetime;
};

// Registers "/search" and the search tab of the home shell.
void registerSearchPage();

}  // namespace vokra
