#include "app/page/select_book/select_book_page.h"

#include <utility>

#include "app/page/word_list/providers/dict_words.h"
#include "app/router/app_router.h"
#include "app/state/select_book/dict_catalogue.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/dict_book_icon.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

struct SortEntry {
  DictSortOrder order;
  const char* title;
  const char* subtitle;
};
constexpr SortEntry kSortEntries[] = {
    {DictSortOrder::newestFirst, "最新优先", "年份与创建时间倒序"},
    {DictSortOrder::oldestFirst, "旧版优先", "年份与创建时间正序"},
    {DictSortOrder::nameAsc, "名称默认排序", "首字母/自然顺序"},
};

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

Gtk::Widget& emptyState(const char* icon, const std::string& text, const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_name(name);
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_vexpand(true);
  box->pack_start(tintedIcon(icon, 48, Color(0xFF9CA3AF)), false, false);
  box->pack_start(cssLabel(text, "color: #6B7280; font-size: 14px;"), false, false);
  return *box;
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
  card->set_size_request(340, -1);
  setWidgetCss(*card, "background-color: #FFFFFF; border-radius: 16px; padding: 20px;");
  card->pack_start(chooserLabel(title, "font-size: 18px; font-weight: 700; color: #111827;"), false, false);
  return *card;
}

Gtk::Box& buttonRow(Gtk::Box& card) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_END);
  card.pack_end(*row, false, false);
  return *row;
}

}  // namespace

SelectBookPage::SelectBookPage(std::shared_ptr<SelectBookPageState> state, AppRouter& router)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _router(router) {
  set_name("e2e_select_book_page");
  setWidgetCss(*this, "background-color: #F9FAFB;");
  _content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  pack_start(*_content, true, true);
  _stateSub = _state->listen([this] { update(); });
  update();
  engine::detach(_state->loadData());
}

SelectBookPage::~SelectBookPage() {
  _lifetime.end();
  delete _sortMenu;
  if (_dialog) _dialog->close();
  _state->close();
}

void SelectBookPage::update() {
  Shown want = Shown::chooser;
  if (_state->tabs().empty()) want = _state->loading() ? Shown::spinner : Shown::empty;
  if (want != _shown) {
    _shown = want;
    clearChildren(*_content);
    _search = nullptr;
    _tabBar = _body = nullptr;
    _selectedCount = nullptr;
    _sortButton = nullptr;
    delete std::exchange(_sortMenu, nullptr);
    if (want == Shown::spinner) {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_name("e2e_select_book_loading");
      spinner->set_size_request(32, 32);
      spinner->set_vexpand(true);
      spinner->start();
      _content->pack_start(*spinner, true, true);
    } else if (want == Shown::empty) {
      _content->pack_start(chooserLabel("选词书", "font-size: 18px; font-weight: 700; padding: 14px 16px;"), false,
                           false);
      auto& empty = cssLabel("没有可用的词书", "color: #6B7280; font-size: 14px;", "e2e_select_book_none");
      empty.set_vexpand(true);
      _content->pack_start(empty, true, true);
    } else {
      buildChooser();
    }
    _content->show_all();
  }
  if (_shown != Shown::chooser) return;
  if (!_syncingSearch && _search->get_text() != _state->searchText()) _search->set_text(_state->searchText());
  if (_state->searchText().empty()) {
    _search->unset_icon(Gtk::ENTRY_ICON_SECONDARY);
  } else {
    _search->set_icon_from_icon_name("edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
  }
  updateSortButton();
  rebuildTabs();
  rebuildBody();
  updateBottomBar();
}

void SelectBookPage::buildChooser() {
  const AppThemeConfig palette = currentPalette();
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  setWidgetCss(*top, "padding: 10px 12px;");
  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_name("e2e_select_book_back");
  back->set_image_from_icon_name("go-previous-symbolic");
  setWidgetCss(*back, "border-radius: 999px; min-width: 36px; min-height: 36px;");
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
  setWidgetCss(*_search, "border-radius: 999px; padding: 4px 10px;");
  _search->signal_changed().connect([this] {
    _syncingSearch = true;
    _state->setSearchText(_search->get_text());
    _syncingSearch = false;
  });
  _search->signal_icon_release().connect([this](Gtk::EntryIconPosition pos, const GdkEventButton*) {
    if (pos == Gtk::ENTRY_ICON_SECONDARY) _search->set_text("");
  });
  top->pack_start(*_search, true, true);

  _sortButton = Gtk::make_managed<Gtk::Button>();
  _sortButton->set_name("e2e_select_book_sort");
  _sortButton->set_image_from_icon_name("view-sort-descending-symbolic");
  setWidgetCss(*_sortButton, "border-radius: 999px; min-width: 36px; min-height: 36px;");
  _sortButton->signal_clicked().connect([this] { openSortMenu(); });
  top->pack_start(*_sortButton, false, false);
  _content->pack_start(*top, false, false);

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

  auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  setWidgetCss(*bottom, "background-color: #FFFFFF; padding: 12px 16px; border-top: 1px solid #E5E7EB;");
  _selectedCount = &chooserLabel("", "font-size: 14px; color: #374151;", "e2e_select_book_count");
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
  setWidgetCss(*save, "background-image: none; background-color: " + cssColor(palette.primary) +
                          "; color: #FFFFFF; border-radius: 999px; padding: 6px 18px; font-weight: 700;");
  save->signal_clicked().connect([this] { engine::detach(_state->save()); });
  bottom->pack_end(*save, false, false);
  _content->pack_end(*bottom, false, false);
}

void SelectBookPage::updateSortButton() {
  _sortButton->set_tooltip_text(std::string("词书排序（当前：") + sortTitle(_state->sortOrder()) + "）");
}

void SelectBookPage::openSortMenu() {
  if (_sortMenu) delete _sortMenu;
  auto* menu = new Gtk::Popover(*_sortButton);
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
    texts->pack_start(chooserLabel(e.title, std::string("font-size: 14px; font-weight: ") + (current ? "700" : "400") + ";"),
                      false, false);
    texts->pack_start(chooserLabel(e.subtitle, "font-size: 11px; color: #6B7280;"), false, false);
    row->pack_start(*texts, true, true);
    if (current) {
      auto& check = tintedIcon("object-select-symbolic", 16, currentPalette().primary);
      check.set_name("e2e_select_book_sort_checked");
      row->pack_end(check, false, false);
    }
    item->add(*row);
    item->signal_clicked().connect([this, menu, order = e.order] {
      menu->popdown();
      Glib::signal_idle().connect_once([token = _lifetime.token(), state = _state, order] {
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

void SelectBookPage::rebuildTabs() {
  clearChildren(*_tabBar);
  const auto tabs = _state->filteredTabs();
  const std::size_t current = _state->tabController() ? _state->tabController()->index : 0;
  const AppThemeConfig palette = currentPalette();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    auto* tab = Gtk::make_managed<Gtk::Button>(tabs[i]->name);
    tab->set_name("e2e_select_book_tab_" + std::to_string(i));
    tab->set_relief(Gtk::RELIEF_NONE);
    const bool on = i == current;
    setWidgetCss(*tab, std::string("font-size: 15px; padding: 6px 12px; border-radius: 0; ") +
                           (on ? "font-weight: 700; color: " + cssColor(palette.primary) + "; border-bottom: 2px solid " +
                                     cssColor(palette.primary) + ";"
                               : "color: #6B7280;"));
    tab->signal_clicked().connect([this, i] {
      Glib::signal_idle().connect_once([token = _lifetime.token(), state = _state, i] {
        if (token) state->selectTab(i);
      });
    });
    _tabBar->pack_start(*tab, false, false);
  }
  _tabBar->show_all();
}

void SelectBookPage::rebuildBody() {
  clearChildren(*_body);
  const auto tabs = _state->filteredTabs();
  if (tabs.empty()) {
    _body->pack_start(emptyState("edit-find-symbolic", "没有找到匹配的词书", "e2e_select_book_no_tab"), true, true);
  } else {
    const std::size_t index = _state->tabController() ? std::min(_state->tabController()->index, tabs.size() - 1) : 0;
    const DictGroupVo& tab = *tabs[index];
    _body->pack_start(isCustomTab(tab) ? customTabPage() : catalogueTabPage(tab), true, true);
  }
  _body->show_all();
}

Gtk::Widget& SelectBookPage::customTabPage() {
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  auto& create = textButton("＋ 新建单词书",
                            "margin: 8px 16px 0 16px; padding: 10px; border-radius: 12px; font-weight: 700; color: " +
                                cssColor(currentPalette().primary) + ";",
                            "e2e_select_book_create", [this] { showCreateDictDialog(); });
  page->pack_start(create, false, false);
  const auto books = _state->booksShown(_state->customDicts(), true);
  if (books.empty()) {
    if (text::trim(_state->searchText()).empty()) {
      page->pack_start(emptyState("accessories-dictionary-symbolic", "点击上方按钮创建词书", "e2e_select_book_empty"),
                       true, true);
    } else {
      page->pack_start(emptyState("edit-find-symbolic", "没有匹配的自定义词书", "e2e_select_book_empty"), true, true);
    }
  } else {
    page->pack_start(bookList(books, true), true, true);
  }
  return *page;
}

Gtk::Widget& SelectBookPage::catalogueTabPage(const DictGroupVo& tab) {
  const auto subs = _state->subCategoriesShown(tab);
  if (subs.empty()) return emptyState("edit-find-symbolic", "没有找到匹配的词书", "e2e_select_book_empty");
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  std::size_t chosen = static_cast<std::size_t>(std::max(0, _state->chosenSubCategoryOf(tab.name)));
  if (chosen >= subs.size()) chosen = 0;
  if (subs.size() >= 2) {
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    auto* capsules = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    capsules->set_name("e2e_select_book_capsules");
    setWidgetCss(*capsules, "padding: 6px 16px;");
    const AppThemeConfig palette = currentPalette();
    for (std::size_t i = 0; i < subs.size(); ++i) {
      const bool on = i == chosen;
      auto& capsule = textButton(subs[i]->name,
                                 std::string("border-radius: 999px; padding: 4px 14px; background-image: none; ") +
                                     (on ? "background-color: " + cssColor(palette.primary) + "; color: #FFFFFF;"
                                         : "background-color: #F3F4F6; color: #374151;"),
                                 "e2e_select_book_capsule_" + std::to_string(i),
                                 [this, name = tab.name, i] {
                                   Glib::signal_idle().connect_once([token = _lifetime.token(), state = _state, name, i] {
                                     if (token) state->chooseSubCategory(name, static_cast<int>(i));
                                   });
                                 });
      capsules->pack_start(capsule, false, false);
    }
    scroll->add(*capsules);
    page->pack_start(*scroll, false, false);
  }
  const auto books = _state->booksShown(subs[chosen]->dicts.value_or(std::vector<DictVo>{}), false);
  if (books.empty()) {
    page->pack_start(emptyState("edit-find-symbolic", "没有找到匹配的词书", "e2e_select_book_empty"), true, true);
  } else {
    page->pack_start(bookList(books, false), true, true);
  }
  return *page;
}

Gtk::Widget& SelectBookPage::bookList(const std::vector<DictVo>& books, bool customTab) {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_select_book_list");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_vexpand(true);
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  setWidgetCss(*list, "padding-bottom: 24px;");  // the last row stays clear of the bottom bar
  bool first = true;
  for (const DictVo& book : books) {
    if (!first) list->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), false, false);
    first = false;
    list->pack_start(bookRow(book, customTab), false, false);
  }
  scroll->add(*list);
  return *scroll;
}

Gtk::Widget& SelectBookPage::bookRow(const DictVo& book, bool customTab) {
  const bool selected = _state->isDictSelected(book);
  const AppThemeConfig palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::EventBox>();
  row->set_name("e2e_select_book_row_" + book.id);
  Color tint = palette.primary;
  tint.argb = (tint.argb & 0x00FFFFFF) | 0x1A000000;
  setWidgetCss(*row, selected ? "background-color: " + cssColor(tint) + ";" : "background-color: #FFFFFF;");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  setWidgetCss(*box, "padding: 12px 16px;");
  std::optional<std::string> ownerId = book.owner ? book.owner->id : std::nullopt;
  box->pack_start(*DictBookIcon::fromDict(book.editable, book.name.value_or(""), ownerId, 22), false, false);

  std::string title;
  if (customTab) {
    title = book.name && !book.name->empty() ? *book.name : "未命名";
  } else {
    title = dictSortName(book);
  }
  std::string subtitle = text::formatNumber(book.wordCount.value_or(0)) + " 词";
  if (book.domain && !book.domain->empty()) subtitle += " · " + *book.domain;
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& titleLabel = chooserLabel(title, "font-size: 15px; font-weight: 600; color: #111827;", "e2e_select_book_title");
  titleLabel.set_line_wrap(true);
  titleLabel.set_lines(2);
  titleLabel.set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(titleLabel, false, false);
  auto& sub = chooserLabel(subtitle, "font-size: 12px; color: #6B7280;", "e2e_select_book_subtitle");
  sub.set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(sub, false, false);
  box->pack_start(*texts, true, true);

  if (customTab) {
    auto* manage = Gtk::make_managed<Gtk::Button>();
    manage->set_name("e2e_select_book_manage");
    manage->set_image_from_icon_name("document-edit-symbolic");
    manage->set_relief(Gtk::RELIEF_NONE);
    manage->set_tooltip_text("管理单词");
    manage->signal_clicked().connect([this, book] { manageWords(book); });
    box->pack_start(*manage, false, false);
    if (book.canDelete.value_or(true)) {
      auto* del = Gtk::make_managed<Gtk::Button>();
      del->set_name("e2e_select_book_delete");
      del->set_image_from_icon_name("user-trash-symbolic");
      del->set_relief(Gtk::RELIEF_NONE);
      del->set_tooltip_text("删除词书");
      setWidgetCss(*del, "color: #EF4444;");
      del->signal_clicked().connect([this, book] { confirmDeleteDict(book); });
      box->pack_start(*del, false, false);
    }
  }
  auto& circle = cssLabel(selected ? "✓" : "", std::string("min-width: 22px; min-height: 22px; border-radius: 999px; "
                                                           "font-weight: 700; color: #FFFFFF; ") +
                                                   (selected ? "background-color: " + cssColor(palette.primary) + ";"
                                                             : "border: 2px solid #D1D5DB;"),
                          selected ? "e2e_select_book_selected" : "e2e_select_book_unselected");
  circle.set_valign(Gtk::ALIGN_CENTER);
  box->pack_end(circle, false, false);
  row->add(*box);
  row->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  row->signal_button_release_event().connect([this, book](GdkEventButton* e) {
    if (e->button != 1) return false;
    // The redraw replaces this row, so it runs after the row's own handlers are done.
    Glib::signal_idle().connect_once([token = _lifetime.token(), state = _state, book] {
      if (token) state->toggleDictSelectedStatus(book);
    });
    return true;
  });
  return *row;
}

void SelectBookPage::updateBottomBar() {
  const std::size_t n = _state->selection().size();
  _selectedCount->set_text(n == 0 ? "请勾选要学习的词书" : "已选择 " + std::to_string(n) + " 本词书");
}

void SelectBookPage::manageWords(const DictVo& book) {
  const auto token = _lifetime.token();
  auto state = _state;
  engine::startTask(toDictWordsListPage(book, true, &_router), [token, state](std::exception_ptr) {
    if (token && state->shown()) engine::detach(state->loadData(true));  // counts may have changed
  });
}

void SelectBookPage::showCreateDictDialog() {
  if (_state->customDictLimitReached()) {
    auto& card = dialogCard("e2e_select_book_limit_dialog", "自定义词书数量已达上限");
    auto& body = chooserLabel("最多可以创建 30 本自定义词书，请先在「自定义」里删除不再使用的词书。",
                              "font-size: 14px; color: #374151;");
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
  card.pack_start(chooserLabel("名称", "font-size: 13px; color: #6B7280;"), false, false);
  auto* field = Gtk::make_managed<Gtk::Entry>();
  field->set_name("e2e_select_book_create_name");
  field->set_placeholder_text("输入单词书名称");
  card.pack_start(*field, false, false);
  auto& buttons = buttonRow(card);
  const auto token = _lifetime.token();
  auto create = [this, field, token] {
    auto dialog = _dialog;
    auto state = _state;
    const std::string name = field->get_text();
    engine::startTask(
        [](std::shared_ptr<SelectBookPageState> s, std::shared_ptr<GeneralDialog> d, std::string n) -> Task<void> {
          const auto outcome = co_await s->createCustomDict(std::move(n));
          if (outcome == SelectBookPageState::CreateOutcome::created && d && d->isOpen()) d->close();
        }(state, dialog, name),
        [](std::exception_ptr) {});
  };
  buttons.pack_end(textButton("创建", "font-weight: 700; color: " + cssColor(currentPalette().primary) + ";",
                              "e2e_select_book_create_confirm", create),
                   false, false);
  buttons.pack_end(textButton("取消", "", "e2e_select_book_create_cancel", [this] {
    if (_dialog) _dialog->close();
  }), false, false);
  field->signal_activate().connect(create);
  _dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_select_book_dialog_barrier"});
  card.show_all();
  field->grab_focus();
}

void SelectBookPage::confirmDeleteDict(const DictVo& book) {
  auto& card = dialogCard("e2e_select_book_delete_dialog", "确认删除");
  auto& body = chooserLabel("确定要删除单词书 \"" + book.name.value_or("") + "\" 吗？此操作不可恢复。",
                            "font-size: 14px; color: #374151;", "e2e_select_book_delete_text");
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

void registerSelectBookPage() {
  ScreenRegistry::registerScreen("/select_book", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<SelectBookPage>(SelectBookPageState::create(goRouter()), goRouter());
  });
}

}  // namespace vokra
