/*
 * Lists the system dictionaries as cards under a search field, and opens the details dialog or the
 * edit page from a card. The state decides whether spinner, list or empty text applies, and
 * update() follows it on each notification, rebuilding the cards only when the shown version has
 * changed. One edit page can be open at a time: editDictionary() pushes it and watches the router
 * for the page's key, and editPageClosed() cleans up and reloads once that key has left the stack.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/dictionary_management/dictionary_management_widget.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/dictionary_management/dictionary_details_dialog.h"
#include "app/page/admin/dictionary_management/edit_dictionary_page.h"
#include "app/router/app_router.h"
#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/router/router_view.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/search_entry.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kDictGreen{0xFF4CAF50};
constexpr Color kDictOrange{0xFFFF9800};

// A text button with an icon before its label, in the accent green.
Gtk::Button& dictTextButton(const char* icon, const std::string& label, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->pack_start(tintedIcon(icon, 16, kDictGreen), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(label, fontSizeCss(14) + " font-weight: 600; color: " + cssColor(kDictGreen) + ";"),
                  Gtk::PACK_SHRINK);
  b->add(*row);
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 8px; padding: 4px 8px;");
  return *b;
}

Gtk::Widget& statusChip(bool isReady) {
  const Color colour = isReady ? kDictGreen : kDictOrange;
  return cssLabel(std::string(dictStatusText(isReady)),
                  fontSizeCss(12) + " font-weight: 600; color: #ffffff; background-color: " + cssColor(colour) +
                      "; border-radius: 12px; padding: 2px 10px;",
                  "e2e_dict_status");
}

// One statistic: icon, value and the label under them.
Gtk::Widget& statItem(const std::string& label, const std::string& value, const char* icon, const std::string& key,
                      const AppThemeConfig& palette) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  column->set_name("e2e_dict_stat_" + key);
  column->pack_start(tintedIcon(icon, 20, kDictGreen), Gtk::PACK_SHRINK);
  column->pack_start(cssLabel(value, fontSizeCss(16) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                              "e2e_dict_stat_value_" + key),
                     Gtk::PACK_SHRINK);
  column->pack_start(cssLabel(label, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                              "e2e_dict_stat_label_" + key),
                     Gtk::PACK_SHRINK);
  return *column;
}

}  // namespace

// Builds the widgets, subscribes, draws the current state once and only then starts loading, so no
// change made by the load is missed. editDeps is kept as a factory and called anew for each edit
// page.
DictionaryManagementWidget::DictionaryManagementWidget(std::shared_ptr<DictionaryManagementState> state,
                                                       AppRouter& router, EditDeps editDeps)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _router(router), _editDeps(std::move(editDeps)) {
  set_name("e2e_dicts_page");
  auto& refresh = roundIconButton("view-refresh-symbolic", "刷新", "e2e_dicts_refresh", Color(0xFFFFFFFF));
  refresh.signal_clicked().connect([this] { run(_state->loadDictionaryData()); });
  auto* bar = Gtk::make_managed<AppAppBar>("系统词典管理", std::vector<Gtk::Widget*>{&refresh});

  auto& search = buildSearch();
  _cards = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _cards->set_name("e2e_dicts_cards");
  setMargins(*_cards, {16, 16, 4, 16});
  const auto palette = currentPalette();
  _emptyText = &cssLabel("", fontSizeCss(16) + " color: " + cssColor(palette.textSecondary) + ";", "e2e_dicts_empty_text");
  auto& empty = adminEmptyState("e2e_dicts_empty", "edit-find-symbolic", palette.textMuted, *_emptyText);
  _emptyHint = &cssLabel("系统词典管理功能开发中...", fontSizeCss(13) + " color: " + cssColor(palette.textMuted) + ";",
                         "e2e_dicts_empty_hint");
  // Keeps a show_all() on a parent from revealing the hint. update() shows it only when there are
  // no dictionaries at all, not when a search finds nothing.
  _emptyHint->set_no_show_all(true);
  empty.pack_start(*_emptyHint, Gtk::PACK_SHRINK);
  _body = adminListBody({"e2e_dicts_body", "e2e_dicts_loading", "e2e_dicts_scroll"}, *_cards, &empty).stack;
  showAdminListScreen(*this, *bar, {&search}, *_body);
  _sub = _state->listen([this] { update(); });
  update();
  run(_state->loadDictionaryData());
}

// The edit page may still be open when this widget goes, so its state is told here too; the router
// watch that would otherwise do it goes with the widget.
DictionaryManagementWidget::~DictionaryManagementWidget() {
  _state->pageGone();
  if (_editor) _editor->pageGone();
}

void DictionaryManagementWidget::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

Gtk::Widget& DictionaryManagementWidget::buildSearch() {
  _search = makeAdminSearchEntry("e2e_dicts_search", "搜索词典名称...",
                                 [this](const std::string& text) { _state->searchChanged(text); });
  setMargins(*_search, {16, 16, 12, 12});
  return *_search;
}

Gtk::Widget& DictionaryManagementWidget::buildCard(const DictStatsVo& dict, int index) {
  const auto palette = currentPalette();
  const std::string n = std::to_string(index);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name("e2e_dict_card_" + n);
  setWidgetCss(*card, std::string("background-color: ") + (palette.isDark ? "rgba(255,255,255,0.08)" : "#ffffff") +
                          "; border-radius: 12px; box-shadow: 0 1px 4px rgba(0,0,0,0.12); padding: 16px;");

  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  head->pack_start(tintedIcon("accessories-dictionary-symbolic", 24, kDictGreen), Gtk::PACK_SHRINK);
  auto& name = cssLabel(dict.name, fontSizeCss(17) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                        "e2e_dict_name");
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  name.set_xalign(0);
  head->pack_start(name, Gtk::PACK_EXPAND_WIDGET);
  auto& chip = statusChip(dict.isReady);
  chip.set_valign(Gtk::ALIGN_CENTER);
  head->pack_end(chip, Gtk::PACK_SHRINK);
  card->pack_start(*head, Gtk::PACK_SHRINK);

  auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  // Equal widths keep the three statistics aligned from card to card, whatever their values.
  stats->set_homogeneous(true);
  stats->pack_start(statItem("单词数", std::to_string(dict.wordCount), "accessories-dictionary-symbolic", "words", palette));
  stats->pack_start(statItem("选择用户", std::to_string(dict.userSelectionCount), "system-users-symbolic", "users", palette));
  stats->pack_start(statItem("选择率", selectionRateCardText(dict.selectionRate), "x-office-spreadsheet-symbolic", "rate",
                             palette));
  card->pack_start(*stats, Gtk::PACK_SHRINK);

  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  actions->set_halign(Gtk::ALIGN_END);
  auto& edit = dictTextButton("document-edit-symbolic", "编辑", "e2e_dict_edit_" + n);
  auto& details = dictTextButton("view-reveal-symbolic", "详情", "e2e_dict_details_" + n);
  // dict is copied, since the reference is to an entry of a list that a reload can replace while
  // the card's handlers still exist.
  edit.signal_clicked().connect([this, dict, token = _lifetime.token()] {
    if (token) editDictionary(dict);
  });
  details.signal_clicked().connect([this, dict] { run(showDictionaryDetailsDialog(dict)); });
  actions->pack_start(edit, Gtk::PACK_SHRINK);
  actions->pack_start(details, Gtk::PACK_SHRINK);
  card->pack_start(*actions, Gtk::PACK_SHRINK);
  return *card;
}

void DictionaryManagementWidget::updateCards() {
  // A notification need not mean a different list. While the version is unchanged the existing
  // cards stay as they are.
  if (_shownVersion == _state->shownVersion()) return;
  _shownVersion = _state->shownVersion();
  refillCards(*_cards, _state->shownDicts(),
              [this](const DictStatsVo& d, int i) -> Gtk::Widget& { return buildCard(d, i); });
}

void DictionaryManagementWidget::update() {
  switch (_state->body()) {
    case DictionaryManagementState::Body::spinner:
      _body->set_visible_child("spinner");
      break;
    case DictionaryManagementState::Body::list:
      updateCards();
      _body->set_visible_child("list");
      break;
    case DictionaryManagementState::Body::noDicts:
    case DictionaryManagementState::Body::noMatch: {
      // The cards are refilled here too, so that none from an earlier list remain in the hidden
      // list page and the stored version stays current.
      updateCards();
      const bool none = _state->body() == DictionaryManagementState::Body::noDicts;
      _emptyText->set_text(none ? "暂无系统词典" : "未找到匹配的词典");
      _emptyHint->set_visible(none);
      _body->set_visible_child("empty");
      break;
    }
  }
}

// _editor marks the edit page as open from here until editPageClosed(), so a second click before
// then does nothing. The page shares this state, and the widget keeps its own pointer to tell the
// state when the page has gone.
void DictionaryManagementWidget::editDictionary(const DictStatsVo& dict) {
  if (_editor) return;  // one edit page at a time
  _editor = std::make_shared<EditDictionaryState>(dict, _editDeps());
  // Closes the edit page only while it is the top page.
  auto close = [this, token = _lifetime.token()] {
    // _editKey is 0 while no edit page is known. With key 7 for the edit page and 9 on top,
    // nothing is popped, so a page opened over it is not closed by mistake.
    if (token && _editKey != 0 && _router.top().key == _editKey) _router.pop();
  };
  _router.pushPage("编辑词典", ScreenBuilder([editor = _editor, close](const RoutePage&) -> Gtk::Widget* {
                     return Gtk::make_managed<EditDictionaryPage>(editor, close);
                   }));
  // The new page is on top right after the push, so its key is read here. The watch is added only
  // afterwards: with _editKey still 0 it would find no matching page and drop the editor at once.
  _editKey = _router.top().key;
  _editWatch = _router.listen([this](const RouteChange&) {
    const auto& stack = _router.stack();
    // The whole stack is searched, not only its top, so a page pushed over the edit page does not
    // count as closing it.
    if (std::any_of(stack.begin(), stack.end(), [&](const RoutePage& p) { return p.key == _editKey; })) return;
    editPageClosed();
  });
}

void DictionaryManagementWidget::editPageClosed() {
  // The watch stays registered until the next frame, so further route changes can lead here again.
  // The first call has cleared _editor, and later ones return.
  if (!_editor) return;
  _editor->pageGone();
  _editor.reset();
  _editKey = 0;
  // The watch is being run: it goes at the next idle moment.
  runBeforeNextFrame([this, token = _lifetime.token()] {
    // If another edit page was opened before the frame came, _editWatch already belongs to that
    // page and must stay; _editor is then set again, and the test leaves the watch alone.
    if (token && !_editor) _editWatch.reset();
  });
  // Reloads whether or not anything was saved, because a route change does not tell which it was.
  run(_state->loadDictionaryData());
}

void registerDictionaryManagementScreen(AppRouter& router, DictionaryManagementWidget::EditDeps editDeps) {
  // The router is captured by reference, so it must outlive the registration. Each call makes a
  // new state and a new widget, while editDeps is copied into the factory.
  AdminScreens::registerScreen("DictionaryManagementWidget", [&router, editDeps](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<DictionaryManagementWidget>(
        std::make_shared<DictionaryManagementState>(dictionaryManagementAppDeps()), router, editDeps);
  });
}

}  // namespace vokra
