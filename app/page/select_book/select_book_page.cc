/*
 * Draws the book chooser from a SelectBookPageState and sends the user's choices back to it. A
 * change of the state calls update(), which picks one of three views (spinner, nothing to choose,
 * chooser), rebuilds the content when the view changes, and then brings the chooser's widgets up
 * to date. Tabs, capsules, sort choices and ticks change the state and not the widgets, so their
 * new look comes back through update(). Choices put off to the next frame hold a lifetime token
 * and come to nothing once the page is gone.
 */
#include "app/util/errors.h"
#include "app/widget/before_next_frame.h"
#include "app/page/select_book/select_book_page.h"

#include <utility>

#include "app/page/select_book/select_book_list.h"
#include "app/page/select_book/select_book_style.h"
#include "app/router/app_router.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/state/select_book/dict_catalogue.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/look_follower.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// One line of the sort menu; the title also goes into the sort button's tooltip through
// sortTitle().
struct SortEntry {
  DictSortOrder order;
  const char* title;
  const char* subtitle;
};
// The menu offers the orders in this sequence, and an order without an entry here is not offered.
constexpr SortEntry kSortEntries[] = {
    {DictSortOrder::newestFirst, "最新优先", "年份与创建时间倒序"},
    {DictSortOrder::oldestFirst, "旧版优先", "年份与创建时间正序"},
    {DictSortOrder::nameAsc, "名称默认排序", "首字母/自然顺序"},
};

// An order that is not in the table gets the first entry's title, "最新优先".
const char* sortTitle(DictSortOrder order) {
  for (const SortEntry& e : kSortEntries) {
    if (e.order == order) return e.title;
  }
  return kSortEntries[0].title;
}

Gtk::Label& chooserLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_xalign(0);
  return l;
}

void addChooserClass(Gtk::Widget& w, const char* cls) { w.get_style_context()->add_class(cls); }

void toggleChooserClass(Gtk::Widget& w, const char* cls, bool on) {
  auto context = w.get_style_context();
  if (context->has_class(cls) == on) return;
  if (on) {
    context->add_class(cls);
  } else {
    context->remove_class(cls);
  }
}

// An icon over a line of text, centred; built shown, then shown or hidden by the page alone.
struct ChooserEmptyState {
  Gtk::Box* box;
  Gtk::Image* icon;
  Gtk::Label* text;
};
// The icon and the label are returned as well because the custom tab swaps both when a search is
// on; the other callers keep only the box.
ChooserEmptyState chooserEmptyState(const char* icon, const std::string& text, const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_name(name);
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_vexpand(true);
  auto& image = tintedIcon(icon, 48, Color(0xFF9CA3AF));
  box->pack_start(image, false, false);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  addChooserClass(*label, "sb-empty-text");
  box->pack_start(*label, false, false);
  box->show_all();
  box->set_no_show_all(true);
  return {box, &image, label};
}

// Readies a part so that set_visible(true) on it alone is enough later. The children are shown
// first, then the mark makes the show_all() in update() pass over the part, then the part is
// hidden. With the mark set first, show_all() would return at once and the part would later appear
// empty.
void keepChooserPartHidden(Gtk::Widget& w) {
  w.show_all();
  w.set_no_show_all(true);
  w.hide();
}

Gtk::Button& textButton(const std::string& label, const std::string& css, const std::string& name,
                        std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, css);
  b->signal_clicked().connect(std::move(onClick));
  return *b;
}

// A card over the window: title, a body (text or widgets) and a row of buttons.
Gtk::Box& dialogCard(const std::string& name, const std::string& title) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name(name);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  // Asks for a width of 340; -1 leaves the height to the content.
  card->set_size_request(340, -1);
  setWidgetCss(*card, "background-color: #FFFFFF; border-radius: 16px; padding: 20px;");
  card->pack_start(chooserLabel(title, fontSizeCss(18) + " font-weight: 700; color: #111827;"), false, false);
  return *card;
}

// Packed from the end, the row stays at the foot of the card. The callers pack their buttons from
// the end too, so the first one added stands rightmost: the confirming button is added before
// "取消".
Gtk::Box& buttonRow(Gtk::Box& card) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_END);
  card.pack_end(*row, false, false);
  return *row;
}

}  // namespace

// Makes _content before it listens, since update() fills it. The first update() shows the state as
// it stands; the load then runs detached, and the page follows it through the listener.
SelectBookPage::SelectBookPage(std::shared_ptr<SelectBookPageState> state, AppRouter& router)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _router(router) {
  set_name("e2e_select_book_page");
  // The sort menu points at a button of the page: it goes before the page's children do.
  g_signal_connect(gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<SelectBookPage*>(self)->dropSortMenu();
                   }),
                   this);
  useSelectBookStylesheet();
  addChooserClass(*this, "sb-page");
  _content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  pack_start(*_content, true, true);
  _stateSub = _state->listen([this] { update(); });
  // The chooser's classes follow a new look through the sheet; the spinner and the empty state, which
  // carry their own sizes, are built again.
  _look = std::make_unique<LookFollower>([this] {
    if (_shown == Shown::chooser) return;
    // update() never wants this value, so it sees a change and builds the same view again.
    _shown = Shown::none;
    update();
  });
  update();
  engine::detach(_state->loadData());
}

// The tokens end first, so queued choices and a word list that closes later no longer act for this
// page. The menu and an open dialog go next, because their handlers point at the page.
SelectBookPage::~SelectBookPage() {
  _lifetime.end();
  dropSortMenu();
  if (_dialog) _dialog->close();
  _state->close();
}

void SelectBookPage::update() {
  Shown want = Shown::chooser;
  // Tabs win over loading: as long as there are tabs, a reload leaves the chooser on screen, and
  // the spinner shows only while there are none.
  if (_state->tabs().empty()) want = _state->loading() ? Shown::spinner : Shown::empty;
  if (want != _shown) {
    _shown = want;
    dropSortMenu();  // before the button it points at goes
    clearChildren(*_content);
    // These pointed at the widgets just removed. The emptied button lists make updateTabs() and
    // updateCapsules() build again from index 0, and the emptied _listKey makes the first fill of
    // a new list start at the top.
    _search = nullptr;
    _tabBar = _body = nullptr;
    _tabButtons.clear();
    _capsuleButtons.clear();
    _customList = _catalogueList = nullptr;
    _listKey.clear();
    _selectedCount = nullptr;
    _sortButton = nullptr;
    if (want == Shown::spinner) {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_name("e2e_select_book_loading");
      spinner->set_size_request(32, 32);
      spinner->set_vexpand(true);
      spinner->start();
      _content->pack_start(*spinner, true, true);
    } else if (want == Shown::empty) {
      _content->pack_start(chooserLabel("选词书", fontSizeCss(18) + " font-weight: 700; padding: 14px 16px;"), false,
                           false);
      auto& empty = cssLabel("没有可用的词书", "color: #6B7280; " + fontSizeCss(14), "e2e_select_book_none");
      empty.set_vexpand(true);
      _content->pack_start(empty, true, true);
    } else {
      buildChooser();
    }
    // Shows the fresh widgets; the parts that buildBody() marked keep the visibility they were
    // given there.
    _content->show_all();
  }
  if (_shown != Shown::chooser) return;
  // Text set elsewhere is copied into the field, but not while the field itself is reporting a
  // change, as writing to it during typing could move the cursor.
  if (!_syncingSearch && _search->get_text() != _state->searchText()) _search->set_text(_state->searchText());
  if (_state->searchText().empty()) {
    _search->unset_icon(Gtk::ENTRY_ICON_SECONDARY);
  } else {
    _search->set_icon_from_icon_name("edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
  }
  updateSortButton();
  updateTabs();
  updateBody();
  updateBottomBar();
}

// Builds the fixed frame: top bar, tab strip, body and bottom bar. Tab names, counts and
// visibility are left to the update methods, which update() runs right after this, so they need
// the members set here.
void SelectBookPage::buildChooser() {
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  addChooserClass(*top, "sb-bar");
  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_name("e2e_select_book_back");
  back->set_image_from_icon_name("go-previous-symbolic");
  addChooserClass(*back, "sb-round");
  back->signal_clicked().connect([this] {
    _state->close();
    _router.pop();  // leaves without saving
  });
  top->pack_start(*back, false, false);

  _search = Gtk::make_managed<Gtk::Entry>();
  _search->set_name("e2e_select_book_search");
  _search->set_placeholder_text("搜索词库 / 词书名称...");
  _search->set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  _search->set_hexpand(true);
  addChooserClass(*_search, "sb-search");
  // The flag is up for the length of the call, so an update() set off by setSearchText() leaves
  // the field alone. It has to come down afterwards, or later changes of the state's text would
  // not reach the field.
  _search->signal_changed().connect([this] {
    _syncingSearch = true;
    _state->setSearchText(_search->get_text());
    _syncingSearch = false;
  });
  _search->signal_icon_release().connect([this](Gtk::EntryIconPosition pos, const GdkEventButton*) {
    // Emptying the field emits its changed signal, so the state's search text is cleared by the
    // handler above.
    if (pos == Gtk::ENTRY_ICON_SECONDARY) _search->set_text("");
  });
  top->pack_start(*_search, true, true);

  _sortButton = Gtk::make_managed<Gtk::Button>();
  _sortButton->set_name("e2e_select_book_sort");
  _sortButton->set_image_from_icon_name("view-sort-descending-symbolic");
  addChooserClass(*_sortButton, "sb-round");
  _sortButton->signal_clicked().connect([this] { openSortMenu(); });
  top->pack_start(*_sortButton, false, false);
  _content->pack_start(*top, false, false);

  // The strip scrolls sideways only and is at least 44 high.
  auto* tabScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  tabScroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  tabScroll->set_size_request(-1, 44);
  _tabBar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  _tabBar->set_name("e2e_select_book_tabs");
  _tabBar->set_halign(Gtk::ALIGN_START);
  tabScroll->add(*_tabBar);
  _content->pack_start(*tabScroll, false, false);

  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _content->pack_start(*_body, true, true);
  buildBody();

  auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  addChooserClass(*bottom, "sb-bottom");
  _selectedCount = Gtk::make_managed<Gtk::Label>();
  _selectedCount->set_name("e2e_select_book_count");
  _selectedCount->set_xalign(0);
  addChooserClass(*_selectedCount, "sb-count");
  _selectedCount->set_ellipsize(Pango::ELLIPSIZE_END);
  _selectedCount->set_lines(1);
  bottom->pack_start(*_selectedCount, true, true);
  auto* save = Gtk::make_managed<Gtk::Button>();
  save->set_name("e2e_select_book_save");
  auto* saveInner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  saveInner->pack_start(*Gtk::make_managed<Gtk::Image>(Glib::ustring("object-select-symbolic"), Gtk::ICON_SIZE_BUTTON),
                        false, false);
  saveInner->pack_start(*Gtk::make_managed<Gtk::Label>("保存"), false, false);
  save->add(*saveInner);
  addChooserClass(*save, "sb-save");
  // The save runs detached: the click returns at once, and the page does not look at the outcome.
  save->signal_clicked().connect([this] { engine::detach(_state->save()); });
  bottom->pack_end(*save, false, false);
  // Packed from the end, so the bar stays below the body, which takes the free height.
  _content->pack_end(*bottom, false, false);
}

void SelectBookPage::updateSortButton() {
  _sortButton->set_tooltip_text(std::string("词书排序（当前：") + sortTitle(_state->sortOrder()) + "）");
}

// Destroys the menu if there is one. The member is emptied before the destroy, so calls that
// follow each other, as from the destroy handler and the destructor, find nothing left to do.
void SelectBookPage::dropSortMenu() {
  if (_sortMenu) destroyWidget(*std::exchange(_sortMenu, nullptr));
}

// Builds a new menu at each opening, so the check mark matches the order now in force. Closing the
// menu only hides it; the widget stays until the next opening, a change of view or the end of the
// page drops it.
void SelectBookPage::openSortMenu() {
  dropSortMenu();
  auto* menu = Gtk::make_managed<Gtk::Popover>(*_sortButton);
  menu->set_name("e2e_select_book_sort_menu");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  setWidgetCss(*box, "padding: 6px;");
  for (const SortEntry& e : kSortEntries) {
    const bool current = e.order == _state->sortOrder();
    auto* item = Gtk::make_managed<Gtk::Button>();
    item->set_name(std::string("e2e_select_book_sort_") + std::string(DictSortOrderExt::name(e.order)));
    item->set_relief(Gtk::RELIEF_NONE);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    texts->pack_start(chooserLabel(e.title, fontSizeCss(14) + " font-weight: " + (current ? "700" : "400") + ";"),
                      false, false);
    texts->pack_start(chooserLabel(e.subtitle, fontSizeCss(11) + " color: #6B7280;"), false, false);
    row->pack_start(*texts, true, true);
    if (current) {
      auto& check = tintedIcon("object-select-symbolic", 16, currentPalette().primary);
      check.set_name("e2e_select_book_sort_checked");
      row->pack_end(check, false, false);
    }
    item->add(*row);
    item->signal_clicked().connect([this, menu, order = e.order] {
      menu->popdown();
      // The new order is set after this click handler has returned. The function holds the state
      // and the token instead of the page, and picking the order already in force does nothing.
      runBeforeNextFrame([token = _lifetime.token(), state = _state, order] {
        if (token && order != state->sortOrder()) state->setSortOrder(order);
      });
    });
    box->pack_start(*item, false, false);
  }
  menu->add(*box);
  box->show_all();
  _sortMenu = menu;
  menu->popup();
}

// Fits the number of buttons to the filtered tabs, then writes the names and the highlight.
// Buttons come and go only at the end, so the index a handler captured stays its button's
// position: going from 5 tabs to 3 destroys buttons 4 and 3, and going back builds 3 and 4 again.
// Without a tab controller the first tab counts as current.
void SelectBookPage::updateTabs() {
  const auto tabs = _state->filteredTabs();
  const std::size_t current = _state->tabController() ? _state->tabController()->index : 0;
  while (_tabButtons.size() > tabs.size()) {
    destroyWidget(*_tabButtons.back());
    _tabButtons.pop_back();
  }
  while (_tabButtons.size() < tabs.size()) {
    const std::size_t i = _tabButtons.size();
    auto* tab = Gtk::make_managed<Gtk::Button>();
    tab->set_name("e2e_select_book_tab_" + std::to_string(i));
    tab->set_relief(Gtk::RELIEF_NONE);
    addChooserClass(*tab, "sb-tab");
    tab->signal_clicked().connect([this, i] {
      // Put off because the change of tab can lead to an update() that destroys the very button
      // whose click is being handled.
      runBeforeNextFrame([token = _lifetime.token(), state = _state, i] {
        if (token) state->selectTab(i);
      });
    });
    _tabBar->pack_start(*tab, false, false);
    tab->show();
    _tabButtons.push_back(tab);
  }
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (_tabButtons[i]->get_label() != tabs[i]->name) _tabButtons[i]->set_label(tabs[i]->name);
    toggleChooserClass(*_tabButtons[i], "sb-tab-on", i == current);
  }
}

// Puts three alternatives into the body: the "no match" panel, the custom tab and the catalogue.
// They are built once per chooser and then only shown or hidden by updateBody(), so each list
// keeps its rows while the user moves between tabs.
void SelectBookPage::buildBody() {
  _noTab = chooserEmptyState("edit-find-symbolic", "没有找到匹配的词书", "e2e_select_book_no_tab").box;
  _body->pack_start(*_noTab, true, true);

  _customPage = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  auto* create = Gtk::make_managed<Gtk::Button>("＋ 新建单词书");
  create->set_name("e2e_select_book_create");
  addChooserClass(*create, "sb-create");
  create->signal_clicked().connect([this] { showCreateDictDialog(); });
  _customPage->pack_start(*create, false, false);
  const ChooserEmptyState customEmpty = chooserEmptyState("accessories-dictionary-symbolic", "", "e2e_select_book_empty");
  _customEmpty = customEmpty.box;
  _customEmptyIcon = customEmpty.icon;
  _customEmptyText = customEmpty.text;
  _customPage->pack_start(*_customEmpty, true, true);
  // Both lists get the same callbacks. The catalogue list builds no manage or delete buttons, so
  // it uses only toggle.
  const SelectBookList::Actions actions{
      .toggle = [this](const DictVo& book) { _state->toggleDictSelectedStatus(book); },
      .manage = [this](const DictVo& book) { manageWords(book); },
      .remove = [this](const DictVo& book) { confirmDeleteDict(book); },
  };
  _customList = Gtk::make_managed<SelectBookList>(true, actions);
  _customPage->pack_start(*_customList, true, true);
  keepChooserPartHidden(*_customList);
  _body->pack_start(*_customPage, true, true);
  keepChooserPartHidden(*_customPage);

  _cataloguePage = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _capsuleScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  _capsuleScroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  _capsules = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _capsules->set_name("e2e_select_book_capsules");
  addChooserClass(*_capsules, "sb-capsules");
  _capsuleScroll->add(*_capsules);
  _cataloguePage->pack_start(*_capsuleScroll, false, false);
  keepChooserPartHidden(*_capsuleScroll);
  _catalogueEmpty = chooserEmptyState("edit-find-symbolic", "没有找到匹配的词书", "e2e_select_book_empty").box;
  _cataloguePage->pack_start(*_catalogueEmpty, true, true);
  _catalogueList = Gtk::make_managed<SelectBookList>(false, actions);
  _cataloguePage->pack_start(*_catalogueList, true, true);
  keepChooserPartHidden(*_catalogueList);
  _body->pack_start(*_cataloguePage, true, true);
  keepChooserPartHidden(*_cataloguePage);
}

void SelectBookPage::updateBody() {
  const auto tabs = _state->filteredTabs();
  const DictGroupVo* tab = nullptr;
  if (!tabs.empty()) {
    // The index may lie past the end of a filtered list: index 4 with 3 tabs left gives 2. The
    // list is not empty here, so size() - 1 cannot wrap round.
    const std::size_t index = _state->tabController() ? std::min(_state->tabController()->index, tabs.size() - 1) : 0;
    tab = tabs[index];
  }
  _noTab->set_visible(tab == nullptr);
  _customPage->set_visible(tab && isCustomTab(*tab));
  _cataloguePage->set_visible(tab && !isCustomTab(*tab));
  if (!tab) return;
  if (isCustomTab(*tab)) {
    updateCustomPage();
  } else {
    updateCataloguePage(*tab);
  }
}

void SelectBookPage::updateCustomPage() {
  const auto books = _state->booksShown(_state->customDicts(), true);
  // Blank text does not count as a search: with no books and only spaces in the field, the hint to
  // create a book is shown.
  const bool searching = !text::trim(_state->searchText()).empty();
  _customEmpty->set_visible(books.empty());
  _customList->set_visible(!books.empty());
  if (books.empty()) {
    _customEmptyIcon->set_from_icon_name(searching ? "edit-find-symbolic" : "accessories-dictionary-symbolic",
                                         Gtk::ICON_SIZE_BUTTON);
    // The pixel size takes the place of the button size passed with the icon name.
    _customEmptyIcon->set_pixel_size(48);
    _customEmptyText->set_text(searching ? "没有匹配的自定义词书" : "点击上方按钮创建词书");
  }
  // Called for an empty result too, so that the rows of the hidden list are marked as not shown.
  _customList->showBooks(books, [this](const DictVo& b) { return _state->isDictSelected(b); });
  // The key names the list filled last. Ticks and typing leave it as it is and so keep the scroll
  // position, while coming back from a catalogue tab starts at the top.
  if (_listKey != "custom") {
    _listKey = "custom";
    _customList->scrollToTop();
  }
}

void SelectBookPage::updateCataloguePage(const DictGroupVo& tab) {
  const auto subs = _state->subCategoriesShown(tab);
  // A choice outside the sub-categories shown falls back to the first: -1 becomes 0, and so does 3
  // when 2 are shown. With none shown `chosen` is 0 but points at nothing, so the uses below check
  // `subs` before indexing.
  std::size_t chosen = static_cast<std::size_t>(std::max(0, _state->chosenSubCategoryOf(tab.name)));
  if (chosen >= subs.size()) chosen = 0;
  // A single sub-category leaves nothing to choose, so the strip hides. Its old buttons stay and
  // are fitted again when two or more are shown.
  _capsuleScroll->set_visible(subs.size() >= 2);
  if (subs.size() >= 2) updateCapsules(subs, chosen);
  // The capsule buttons are reused from tab to tab, so their handlers look up the tab's name here
  // and not in a captured copy from when they were built.
  _capsuleTab = tab.name;
  std::vector<DictVo> books;
  // No sub-category, or one without a list of books, leaves `books` empty and brings up the empty
  // panel.
  if (!subs.empty()) books = _state->booksShown(subs[chosen]->dicts.value_or(std::vector<DictVo>{}), false);
  _catalogueEmpty->set_visible(books.empty());
  _catalogueList->set_visible(!books.empty());
  _catalogueList->showBooks(books, [this](const DictVo& b) { return _state->isDictSelected(b); });
  // A change of tab or of sub-category changes the key and scrolls to the top. The separator also
  // keeps it from equalling the custom page's key, even for a tab named "custom".
  std::string key = tab.name + "\x1f" + (subs.empty() ? std::string() : subs[chosen]->name);
  if (key != _listKey) {
    _listKey = std::move(key);
    _catalogueList->scrollToTop();
  }
}

// Fits the buttons from the end as updateTabs() does, so captured indexes stay right. The caller
// passes at least two sub-categories and a `chosen` within them.
void SelectBookPage::updateCapsules(const std::vector<const DictGroupVo*>& subs, std::size_t chosen) {
  while (_capsuleButtons.size() > subs.size()) {
    destroyWidget(*_capsuleButtons.back());
    _capsuleButtons.pop_back();
  }
  while (_capsuleButtons.size() < subs.size()) {
    const std::size_t i = _capsuleButtons.size();
    auto* capsule = Gtk::make_managed<Gtk::Button>();
    capsule->set_name("e2e_select_book_capsule_" + std::to_string(i));
    addChooserClass(*capsule, "sb-capsule");
    capsule->signal_clicked().connect([this, i] {
      // The tab's name is copied at the click, before the wait, so the choice goes to the tab that
      // was on screen even if another tab is current when it runs.
      runBeforeNextFrame([token = _lifetime.token(), state = _state, name = _capsuleTab, i] {
        if (token) state->chooseSubCategory(name, static_cast<int>(i));
      });
    });
    _capsules->pack_start(*capsule, false, false);
    capsule->show();
    _capsuleButtons.push_back(capsule);
  }
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (_capsuleButtons[i]->get_label() != subs[i]->name) _capsuleButtons[i]->set_label(subs[i]->name);
    toggleChooserClass(*_capsuleButtons[i], "sb-capsule-on", i == chosen);
  }
}

// Counts the state's whole selection, whatever tab or search is showing. With 3 books it reads
// "已选择 3 本词书"; with none it asks for a choice.
void SelectBookPage::updateBottomBar() {
  const std::size_t n = _state->selection().size();
  _selectedCount->set_text(n == 0 ? "请勾选要学习的词书" : "已选择 " + std::to_string(n) + " 本词书");
}

// Opens the book's word list and loads the books again when that task ends, whether or not it
// failed. The callback holds the state and the token, not the page, which may be gone by then; in
// that case, or when the state is no longer shown, there is no reload.
void SelectBookPage::manageWords(const DictVo& book) {
  const auto token = _lifetime.token();
  auto state = _state;
  engine::startTask(toDictWordsListPage(book, true, &_router), [token, state](std::exception_ptr error) {
    if (error) logDropped("a word list that fails to open leaves the books as they were", error);
    if (token && state->shown()) engine::detach(state->loadData(true));  // counts may have changed
  });
}

// At the limit this opens a notice and returns; otherwise it asks for a name. The handlers are
// made before _dialog is set, which works because they read the member at the click and do not
// capture its value.
void SelectBookPage::showCreateDictDialog() {
  if (_state->customDictLimitReached()) {
    auto& card = dialogCard("e2e_select_book_limit_dialog", "自定义词书数量已达上限");
    auto& body = chooserLabel("最多可以创建 30 本自定义词书，请先在「自定义」里删除不再使用的词书。",
                              fontSizeCss(14) + " color: #374151;");
    body.set_line_wrap(true);
    card.pack_start(body, false, false);
    buttonRow(card).pack_end(textButton("知道了", "font-weight: 700;", "e2e_select_book_limit_ok", [this] {
      if (_dialog) _dialog->close();
    }), false, false);
    _dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_select_book_dialog_barrier"});
    card.show_all();
    return;
  }
  auto& card = dialogCard("e2e_select_book_create_dialog", "新建单词书");
  card.pack_start(chooserLabel("名称", fontSizeCss(13) + " color: #6B7280;"), false, false);
  auto* field = Gtk::make_managed<Gtk::Entry>();
  field->set_name("e2e_select_book_create_name");
  field->set_placeholder_text("输入单词书名称");
  card.pack_start(*field, false, false);
  auto& buttons = buttonRow(card);
  const auto token = _lifetime.token();
  auto create = [this, field, token] {
    // Copied at the click, so that a finished create closes the dialog its name came from and not
    // a later one held in _dialog.
    auto dialog = _dialog;
    auto state = _state;
    const std::string name = field->get_text();
    // The coroutine lambda captures nothing. Its parameters are taken by value and live in the
    // coroutine's frame across the co_await, while captures would die with the temporary lambda.
    detachIgnoringError(
        "the holder toasts a refused name; a create that throws leaves the dialog open",
        [](std::shared_ptr<SelectBookPageState> s, std::shared_ptr<GeneralDialog> d, std::string n) -> Task<void> {
          const auto outcome = co_await s->createCustomDict(std::move(n));
          // Any other outcome leaves the dialog open with the typed name, ready for another try.
          // The isOpen() check covers a dialog cancelled during the wait.
          if (outcome == SelectBookPageState::CreateOutcome::created && d && d->isOpen()) d->close();
        }(state, dialog, name));
  };
  buttons.pack_end(textButton("创建", "font-weight: 700; color: " + cssColor(currentPalette().primary) + ";",
                              "e2e_select_book_create_confirm", create),
                   false, false);
  buttons.pack_end(textButton("取消", "", "e2e_select_book_create_cancel", [this] {
    if (_dialog) _dialog->close();
  }), false, false);
  // Enter in the field does the same as the "创建" button.
  field->signal_activate().connect(create);
  _dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_select_book_dialog_barrier"});
  card.show_all();
  field->grab_focus();
}

// Asks before deleting. The confirm handler keeps its own copy of the book, because the reference
// comes from a list row that may be refilled or dropped while the dialog is open.
void SelectBookPage::confirmDeleteDict(const DictVo& book) {
  auto& card = dialogCard("e2e_select_book_delete_dialog", "确认删除");
  auto& body = chooserLabel("确定要删除单词书 \"" + book.name.value_or("") + "\" 吗？此操作不可恢复。",
                            fontSizeCss(14) + " color: #374151;", "e2e_select_book_delete_text");
  body.set_line_wrap(true);
  card.pack_start(body, false, false);
  auto& buttons = buttonRow(card);
  buttons.pack_end(textButton("删除", "font-weight: 700; color: #EF4444;", "e2e_select_book_delete_confirm",
                              [this, book] {
                                if (_dialog) _dialog->close();
                                engine::detach(_state->deleteCustomDict(book));
                              }),
                   false, false);
  buttons.pack_end(textButton("取消", "", "e2e_select_book_delete_cancel", [this] {
    if (_dialog) _dialog->close();
  }), false, false);
  _dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_select_book_dialog_barrier"});
  card.show_all();
}

// Each time the route is built, the page gets a state from create(). The page is a managed widget,
// so the container it is put into owns it.
void registerSelectBookPage() {
  ScreenRegistry::registerScreen("/select_book", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<SelectBookPage>(SelectBookPageState::create(goRouter()), goRouter());
  });
}

}  // namespace vokra
