/*
 * Draws the user list from a shared state object and turns clicks into tasks on that state. The
 * constructor builds the widgets first, then listens, draws once and starts loading, since
 * update() uses pointers that the build steps set. From then on a notification leads to update(),
 * which refreshes the tabs, the pager and the visible part of the body. Tabs and cards remember
 * what they last showed and are redrawn on a difference alone. Tasks hold the state, so they can
 * finish after the page has gone.
 */
#include "app/page/admin/user_management/user_management_widget.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/user_management/edit_permission_dialog.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/search_entry.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kFilterBarHeight = 50;
constexpr int kAvatarSize = 44;
constexpr Color kDeleteRed{0xFFF44336};
constexpr Color kIdleTabGrey{0xFF9E9E9E};

struct FilterTab {
  const char* label;
  UserFilter filter;
};
// The position in this table must equal the numeric value of the filter, because updateTabs()
// compares the two. The header's _tabs array has four places, so a new entry needs a larger array
// as well.
constexpr FilterTab kFilterTabs[] = {
    {"全部", UserFilter::all},
    {"管理员", UserFilter::admins},
    {"超级管理员", UserFilter::superAdmins},
    {"录入员", UserFilter::inputors},
};

// One colour makes the whole badge: full strength for text and border, 20% opacity for the fill.
Gtk::Widget& roleBadge(const UserRoleBadge& badge) {
  const Color colour(badge.colour);
  auto& label = cssLabel(badge.label,
                         fontSizeCss(11) + " font-weight: 600; color: " + cssColor(colour) + "; background-color: " +
                             cssColor(colour.withOpacity(0.2)) + "; border: 1px solid " + cssColor(colour) +
                             "; border-radius: 4px; padding: 1px 6px;",
                         "e2e_user_badge");
  return label;
}

// A 44 by 44 label in a box with a radius far beyond half its side, which draws as a circle.
// Centring it vertically stops a tall card from stretching it.
Gtk::Widget& usersAvatar(const std::string& initial, const AppThemeConfig& palette) {
  auto& letter = cssLabel(initial, fontSizeCss(18) + " font-weight: 700; color: #ffffff;", "e2e_user_avatar");
  letter.set_size_request(kAvatarSize, kAvatarSize);
  auto* circle = Gtk::make_managed<Gtk::EventBox>();
  circle->set_valign(Gtk::ALIGN_CENTER);
  circle->add(letter);
  setWidgetCss(*circle, "background-color: " + cssColor(palette.primary) + "; border-radius: 999px;");
  return *circle;
}

}  // namespace

UserManagementWidget::UserManagementWidget(std::shared_ptr<UserManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_users_page");
  auto& refresh = roundIconButton("view-refresh-symbolic", "刷新", "e2e_users_refresh", Color(0xFFFFFFFF));
  refresh.signal_clicked().connect([this] { run(_state->loadUsers(false)); });
  auto* bar = Gtk::make_managed<AppAppBar>("用户管理", std::vector<Gtk::Widget*>{&refresh});

  auto& tabs = buildTabs();
  auto& search = buildSearch();
  _cards = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _cards->set_name("e2e_users_cards");
  setMargins(*_cards, {12, 12, 4, 0});
  // Cards and pager share one column, so the pager follows the last card and gives way together
  // with the cards to the spinner or the empty text.
  auto* listColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  listColumn->pack_start(*_cards, Gtk::PACK_SHRINK);
  listColumn->pack_start(buildPager(), Gtk::PACK_SHRINK);
  const auto palette = currentPalette();
  // Starts blank; update() writes the text that fits the reason for the empty list.
  _emptyText = &cssLabel("", fontSizeCss(16) + " color: " + cssColor(palette.textSecondary) + ";", "e2e_users_empty_text");
  auto& empty = adminEmptyState("e2e_users_empty", "system-users-symbolic", palette.textMuted, *_emptyText);
  _body = adminListBody({"e2e_users_body", "e2e_users_loading", "e2e_users_scroll"}, *listColumn, &empty).stack;
  showAdminListScreen(*this, *bar, {&tabs, &search}, *_body);
  // Listening comes before the load, so that no change it reports is missed. The update() in
  // between draws the state as it stands before the first answer.
  _sub = _state->listen([this] { update(); });
  update();
  run(_state->loadUsers(false));
}

// A running task may keep the state alive past the page, so the state is told that the page has
// gone.
UserManagementWidget::~UserManagementWidget() { _state->pageGone(); }

// Starts a task without waiting for it. The task is given the state, not the page, to keep alive.
void UserManagementWidget::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

Gtk::Widget& UserManagementWidget::buildTabs() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_name("e2e_users_tabs");
  row->set_homogeneous(true);
  row->set_size_request(-1, kFilterBarHeight);
  for (size_t i = 0; i < std::size(kFilterTabs); ++i) {
    auto* tab = Gtk::make_managed<Gtk::Button>(kFilterTabs[i].label);
    tab->set_name("e2e_users_tab_" + std::to_string(i));
    tab->set_relief(Gtk::RELIEF_NONE);
    // The filter is copied into the handler, so it does not depend on the loop variable.
    tab->signal_clicked().connect([this, filter = kFilterTabs[i].filter] { run(_state->selectFilter(filter)); });
    row->pack_start(*tab, true, true);
    _tabs[i] = tab;
  }
  return *row;
}

// _shownFilter starts at -1, which matches no tab, so the first call styles all four. Later calls
// with the same filter return before touching the CSS.
void UserManagementWidget::updateTabs() {
  const int selected = static_cast<int>(_state->filter());
  if (selected == _shownFilter) return;
  _shownFilter = selected;
  const auto palette = currentPalette();
  for (size_t i = 0; i < _tabs.size(); ++i) {
    const bool on = static_cast<int>(i) == selected;
    auto* tab = _tabs[i];
    if (on) {
      // The false keeps the button's other state flags, such as hover and focus.
      tab->set_state_flags(Gtk::STATE_FLAG_CHECKED, false);
    } else {
      tab->unset_state_flags(Gtk::STATE_FLAG_CHECKED);
    }
    // Both states have a 2px bottom border, transparent when off, so the label does not move on
    // selection. It must follow "border: none", which would otherwise cancel it.
    setWidgetCss(*tab, std::string("background-image: none; box-shadow: none; border-radius: 0; border: none; ") +
                           "border-bottom: 2px solid " + (on ? cssColor(palette.primary) : std::string("transparent")) +
                           "; background-color: " +
                           (on ? cssColor(palette.primary.withOpacity(0.2)) : std::string("transparent")) + ";");
    if (auto* label = tab->get_child())
      setWidgetCss(*label, fontSizeCss(14) + " color: " + cssColor(on ? palette.primary : kIdleTabGrey) +
                               "; font-weight: " + (on ? "600" : "normal") + ";");
  }
}

Gtk::Widget& UserManagementWidget::buildSearch() {
  _search = makeAdminSearchEntry("e2e_users_search", "搜索用户（用户名、昵称、邮箱）...",
                                 [this](const std::string& text) { _state->searchChanged(text); });
  setMargins(*_search, {12, 12, 10, 10});
  return *_search;
}

Gtk::Widget& UserManagementWidget::buildPager() {
  const auto palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  row->set_name("e2e_users_pager");
  row->set_halign(Gtk::ALIGN_CENTER);
  row->set_margin_top(12);
  row->set_margin_bottom(16);
  _previous = &roundIconButton("go-previous-symbolic", "上一页", "e2e_users_previous", palette.primary);
  _next = &roundIconButton("go-next-symbolic", "下一页", "e2e_users_next", palette.primary);
  _pagerText = &cssLabel("", fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";", "e2e_users_page_text");
  // The page is read at the click, not when the button is built: on page 3 this asks for page 2.
  // The lower bound is kept by update(), which disables the button when there is no previous page.
  _previous->signal_clicked().connect([this] { run(_state->loadPage(_state->page() - 1)); });
  _next->signal_clicked().connect([this] { run(_state->loadPage(_state->page() + 1)); });
  row->pack_start(*_previous, Gtk::PACK_SHRINK);
  row->pack_start(*_pagerText, Gtk::PACK_SHRINK);
  row->pack_start(*_next, Gtk::PACK_SHRINK);
  return *row;
}

// The index serves the widget names alone. The handlers carry their own copy of the user, so they
// do not depend on the state's list, which a later answer may replace.
Gtk::Widget& UserManagementWidget::buildCard(const UserVo& user, int index) {
  const auto palette = currentPalette();
  const auto text = userCardText(user);
  const std::string n = std::to_string(index);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_name("e2e_user_card_" + n);
  setWidgetCss(*row, std::string("background-color: ") + (palette.isDark ? "rgba(255,255,255,0.08)" : "#ffffff") +
                         "; border-radius: 12px; box-shadow: 0 1px 4px rgba(0,0,0,0.12); padding: 12px;");
  row->pack_start(usersAvatar(text.initial, palette), Gtk::PACK_SHRINK);

  auto* info = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  info->set_valign(Gtk::ALIGN_CENTER);
  auto& title = cssLabel(text.title, fontSizeCss(16) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                         "e2e_user_title");
  title.set_ellipsize(Pango::ELLIPSIZE_END);
  info->pack_start(title, Gtk::PACK_SHRINK);
  const std::string detailCss = fontSizeCss(13) + " color: " + cssColor(palette.textSecondary) + ";";
  info->pack_start(cssLabel(text.userNameLine, detailCss, "e2e_user_name_line"), Gtk::PACK_SHRINK);
  // A user without an e-mail line gets no row for it, and one without badges gets no badge box, so
  // neither leaves a gap.
  if (text.emailLine) info->pack_start(cssLabel(*text.emailLine, detailCss, "e2e_user_email_line"), Gtk::PACK_SHRINK);
  if (!text.badges.empty()) {
    auto* badges = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    badges->set_name("e2e_user_badges");
    badges->set_margin_top(2);
    for (const auto& b : text.badges) badges->pack_start(roleBadge(b), Gtk::PACK_SHRINK);
    info->pack_start(*badges, Gtk::PACK_SHRINK);
  }
  // Runs after the last child is packed, because it aligns just those already in the box.
  for (auto* child : info->get_children()) child->set_halign(Gtk::ALIGN_START);
  row->pack_start(*info, Gtk::PACK_EXPAND_WIDGET);

  auto& edit = roundIconButton("emblem-system-symbolic", "设置权限", "e2e_user_edit_" + n, palette.primary);
  auto& remove = roundIconButton("user-trash-symbolic", "删除用户", "e2e_user_delete_" + n, kDeleteRed);
  // The token turns the click into nothing once the page's _lifetime has ended; being the last
  // member, it is destroyed before the others. editPermission() may give no editor, and then no
  // dialog opens.
  edit.signal_clicked().connect([this, user, token = _lifetime.token()] {
    if (!token) return;
    auto editor = _state->editPermission(user);
    if (editor) run(showEditPermissionDialog(std::move(editor)));
  });
  remove.signal_clicked().connect([this, user] { run(_state->deleteUser(user)); });
  // pack_end fills from the right edge inwards, so the delete button ends up outermost and the
  // edit button to its left.
  row->pack_end(remove, Gtk::PACK_SHRINK);
  row->pack_end(edit, Gtk::PACK_SHRINK);
  return *row;
}

// Compares answer numbers instead of users, so a notification without a new answer leaves the
// cards in place. Both numbers at 0 means there is nothing to build yet.
void UserManagementWidget::updateCards() {
  if (_shownUsers == _state->answers()) return;
  _shownUsers = _state->answers();
  refillCards(*_cards, _state->users(),
              [this](const UserVo& user, int i) -> Gtk::Widget& { return buildCard(user, i); });
}

void UserManagementWidget::update() {
  updateTabs();
  _pagerText->set_text(userPagerText(_state->page(), _state->pageCount()));
  // The arrows' colour is set on their icons, above the theme's dimming: a disabled one turns grey.
  const auto palette = currentPalette();
  for (auto [button, enabled] : {std::pair{_previous, _state->hasPrevious()}, std::pair{_next, _state->hasNext()}}) {
    button->set_sensitive(enabled);
    if (auto* icon = button->get_child())
      setWidgetCss(*icon, "color: " + cssColor(enabled ? palette.primary : palette.textMuted.withOpacity(0.45)) + ";");
  }
  // The spinner case leaves the cards alone. The list case refills them before the switch, so the
  // old page is not shown for a moment.
  switch (_state->body()) {
    case UserManagementState::Body::spinner:
      _body->set_visible_child("spinner");
      break;
    case UserManagementState::Body::list:
      updateCards();
      _body->set_visible_child("list");
      break;
    case UserManagementState::Body::noUsers:
    case UserManagementState::Body::noMatch:
      updateCards();  // the old cards go, so that a later page does not flash them
      _emptyText->set_text(_state->body() == UserManagementState::Body::noUsers ? "暂无用户数据" : "未找到匹配的用户");
      _body->set_visible_child("empty");
      break;
  }
}

// The scheduler is captured by reference and must outlive the registration. Opening the screen
// makes a new state, so filter, page and search text start afresh.
void registerUserManagementScreen(Scheduler& scheduler) {
  AdminScreens::registerScreen("UserManagementWidget", [&scheduler](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<UserManagementWidget>(
        std::make_shared<UserManagementState>(userManagementAppDeps(&confirmDialog, scheduler)));
  });
}

}  // namespace vokra
