/*
 * Shows the tree of book groups and starts the edits chosen in its menus. Taps become coroutines
 * that run() detaches along with the shared state, so a dialog can finish after the page is
 * destroyed. The state notifies update(), which shows the spinner or the tree and rebuilds the
 * rows when the tree version has moved. buildRow() makes one group row and leaves its child groups
 * and books to a body builder, which calls buildRow() again one level deeper.
 */
#include "app/page/admin/dict_group_management/dict_group_management_page.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/dict_group_management/dict_group_dialogs.h"
#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/admin/expandable_row.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kFolderOrange{0xFFFF9800};
constexpr Color kFolderGrey{0xFF9E9E9E};
// Start indent is base plus step times depth: a top-level group (depth 0) starts at 16 pixels, its
// child groups and books (depth 1) at 36, depth 2 at 56.
constexpr int kIndentBase = 16;
constexpr int kIndentStep = 20;

// The white icon suits the app bar only; buildRow() reuses this button on the page background and
// swaps the icon for a tinted one.
Gtk::Button& groupBarButton(const char* icon, const std::string& tooltip, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  b->add(tintedIcon(icon, 20, Color(0xFFFFFFFF)));
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 999px; padding: 6px;");
  return *b;
}

Gtk::Widget& bookRow(const DictVo& dict, int depth, const AppThemeConfig& palette) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_name("e2e_group_book_" + dict.id);
  row->set_margin_start(kIndentBase + kIndentStep * depth);
  row->set_margin_end(16);
  row->set_margin_top(4);
  row->set_margin_bottom(4);
  auto& icon = tintedIcon("accessories-dictionary-symbolic", 16, palette.primary);
  icon.set_valign(Gtk::ALIGN_START);
  row->pack_start(icon, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& name = cssLabel(dictDisplayName(dict), fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";",
                        "e2e_group_book_name");
  name.set_halign(Gtk::ALIGN_START);
  texts->pack_start(name, Gtk::PACK_SHRINK);
  auto& count = cssLabel(dictWordCountText(dict), fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                         "e2e_group_book_count");
  count.set_halign(Gtk::ALIGN_START);
  texts->pack_start(count, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

}  // namespace

DictGroupManagementPage::DictGroupManagementPage(std::shared_ptr<DictGroupManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_groups_page");
  auto& refresh = groupBarButton("view-refresh-symbolic", "刷新", "e2e_groups_refresh");
  refresh.signal_clicked().connect([this] { run(_state->loadData(true)); });
  auto& add = groupBarButton("list-add-symbolic", "添加根分组", "e2e_groups_add_root");
  add.signal_clicked().connect([this] {
    if (auto editor = _state->addGroup(_state->rootId())) run(showGroupEditDialog(std::move(editor)));
  });
  auto* bar = Gtk::make_managed<AppAppBar>("词书与分组管理", std::vector<Gtk::Widget*>{&refresh, &add});

  _rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _rows->set_name("e2e_groups_rows");
  _rows->set_margin_top(8);
  _rows->set_margin_bottom(16);
  // update() switches this stack by child name, so "tree" here has to match the name used there.
  _body = adminListBody({"e2e_groups_body", "e2e_groups_loading", "e2e_groups_scroll"}, *_rows, nullptr, "tree").stack;

  showAdminListScreen(*this, *bar, {}, *_body);
  // Subscribing comes after _body and _rows exist, because update() dereferences both, and before
  // loadData(), so that notifications sent during the load reach the page.
  _sub = _state->listen([this] { update(); });
  run(_state->loadData(true));
}

DictGroupManagementPage::~DictGroupManagementPage() { _state->pageGone(); }

void DictGroupManagementPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

Gtk::Widget& DictGroupManagementPage::buildRow(const DictGroupNode& node, int depth) {
  const auto palette = currentPalette();
  const bool content = dictGroupHasContent(node);
  auto& leading = tintedIcon(content ? "folder-symbolic" : "folder-open-symbolic", 22,
                             content ? kFolderOrange : kFolderGrey);
  leading.set_name(content ? "e2e_group_folder_full" : "e2e_group_folder_empty");
  auto& menu = groupBarButton("view-more-symbolic", "更多", "e2e_group_menu_" + node.group.id);
  // A button holds a single child, so the first icon must go before another can be added.
  menu.remove();
  menu.add(tintedIcon("view-more-symbolic", 18, palette.textSecondary));
  menu.signal_clicked().connect([this, node, token = _lifetime.token()] {
    if (token) openMenu(node);
  });
  auto* row = Gtk::make_managed<ExpandableRow>(ExpandableRowParts{
      .name = "e2e_group_row_" + node.group.id,
      .leading = &leading,
      .title = dictGroupTitle(node),
      .trailing = {&menu},
      .indentStart = kIndentBase + kIndentStep * depth,
      .indentEnd = 16,
  });
  // No widgets are made for the subtree until this builder runs. It owns a copy of the node, so a
  // reload of the state's tree cannot leave it with a dangling reference, and the token stops it
  // once the page is gone.
  row->setBodyBuilder([this, node, depth, token = _lifetime.token()](Gtk::Box& body) {
    if (!token) return;
    const auto palette = currentPalette();
    for (const auto& child : node.children) body.pack_start(buildRow(child, depth + 1), Gtk::PACK_SHRINK);
    for (const auto& dict : node.dicts) body.pack_start(bookRow(dict, depth + 1, palette), Gtk::PACK_SHRINK);
    body.show_all();
  });
  return *row;
}

void DictGroupManagementPage::openMenu(const DictGroupNode& node) {
  // The coroutine takes its arguments by value and captures nothing: parameters are kept in the
  // coroutine frame, while captures would die with this local lambda when openMenu() returns and
  // the sheet is still open.
  auto pick = [](std::weak_ptr<DictGroupManagementState> weak, DictGroupNode node) -> Task<void> {
    const auto key = co_await showActionSheet({{"add_child", "添加子分组", "list-add-symbolic"},
                                               {"edit", "编辑名称", "document-edit-symbolic"},
                                               {"delete", "删除分组", "user-trash-symbolic", true},
                                               {"manage_dicts", "管理词书", "accessories-dictionary-symbolic"}},
                                              node.group.name, "e2e_group_actions");
    // The state is locked only after the sheet closes. An empty key (nothing chosen) or a state
    // already gone ends the task with no edit.
    auto state = weak.lock();
    if (!key || !state) co_return;
    if (*key == "add_child") {
      if (auto editor = state->addGroup(node.group.id)) co_await showGroupEditDialog(std::move(editor));
    } else if (*key == "edit") {
      if (auto editor = state->editGroup(node.group)) co_await showGroupEditDialog(std::move(editor));
    } else if (*key == "delete") {
      co_await state->confirmDeleteGroup(node);
    } else if (*key == "manage_dicts") {
      if (auto sheet = state->manageDicts(node)) co_await showDictAssignmentSheet(std::move(sheet));
    }
  };
  run(pick(_state, node));
}

void DictGroupManagementPage::update() {
  if (_state->loading()) {
    _body->set_visible_child("spinner");
    return;
  }
  // A notification that leaves the version unchanged keeps the existing rows, including those the
  // user has opened; a rebuild replaces them with new, collapsed ones.
  if (_shownTree != _state->treeVersion()) {
    _shownTree = _state->treeVersion();
    clearChildren(*_rows);
    for (const auto& node : _state->topNodes()) _rows->pack_start(buildRow(node, 0), Gtk::PACK_SHRINK);
    _rows->show_all();
  }
  _body->set_visible_child("tree");
}

void registerDictGroupManagementScreen() {
  // Each call makes its own state, so two pages do not share one. The page is a managed widget,
  // owned by the container it is put in.
  AdminScreens::registerScreen("DictGroupManagementPage", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<DictGroupManagementPage>(
        std::make_shared<DictGroupManagementState>(dictGroupManagementAppDeps(&confirmDialog)));
  });
}

}  // namespace vokra
