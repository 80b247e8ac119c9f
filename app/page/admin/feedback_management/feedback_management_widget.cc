/*
 * Lays out the support desk on two levels: a stack swaps the list frame with the conversation, and
 * inside the frame one of two panes is visible at a time. Taps are passed on to the shared
 * FeedbackManagementState, whose listener then runs update() to bring visibility, icons, chips and
 * cards in line with it. Session rows mirror _shownCards by position, which is how a tapped row
 * finds its session. Asynchronous work goes through run(), so it holds the state rather than the
 * page. The widgets must all exist before the first update(), which dereferences them unchecked.
 */
#include "app/page/admin/feedback_management/feedback_management_widget.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/feedback_management/advice_conversation_view.h"
#include "app/page/admin/feedback_management/advice_requirements_view.h"
#include "app/page/admin/feedback_management/cleanup_dialog.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/admin_menu.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/word_image_picture.h"
#include "app/widget/admin/search_entry.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kDeskAvatarSize = 40;
constexpr Color kRequirementAmber{0xFFF59E0B};
constexpr Color kUnreadRed{0xFFEF4444};

// Swaps the image inside the button, so the button keeps its handlers and its place in the bar.
// Nothing happens when the child is not a Gtk::Image.
void setBarIcon(Gtk::Button& button, const char* icon) {
  if (auto* image = dynamic_cast<Gtk::Image*>(button.get_child())) image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
}

// A missing avatar address and an empty one are treated alike: both lead to the session's initial
// on a circle in the primary colour.
Gtk::Widget& deskAvatar(const AdviceSessionVo& session, const AppThemeConfig& palette) {
  auto* circle = Gtk::make_managed<Gtk::EventBox>();
  circle->set_name("e2e_session_avatar");
  // Without this the box would stretch to the card's height, and the round corners would draw a
  // tall pill instead of a circle.
  circle->set_valign(Gtk::ALIGN_START);
  circle->set_size_request(kDeskAvatarSize, kDeskAvatarSize);
  const std::string avatarUrl = session.wechatAvatar.value_or("");
  if (!avatarUrl.empty()) {
    auto* picture = Gtk::make_managed<WordImagePicture>(avatarUrl, WordPictureLook{.logTag = "意见建议", .ringSize = 16},
                                                        kDeskAvatarSize, kDeskAvatarSize);
    picture->set_name("e2e_session_avatar_picture");
    circle->add(*picture);
    setWidgetCss(*circle, "border-radius: 999px;");
  } else {
    auto& letter = cssLabel(adviceSessionInitial(session), fontSizeCss(16) + " font-weight: 700; color: #ffffff;",
                            "e2e_session_initial");
    letter.set_size_request(kDeskAvatarSize, kDeskAvatarSize);
    circle->add(letter);
    setWidgetCss(*circle, "background-color: " + cssColor(palette.primary) + "; border-radius: 999px;");
  }
  return *circle;
}

Gtk::Label& deskPill(const std::string& text, Color fill, Color ink, const std::string& name) {
  return cssLabel(text,
                  fontSizeCss(11) + " font-weight: 700; color: " + cssColor(ink) + "; background-color: " +
                      cssColor(fill) + "; border-radius: 999px; padding: 1px 7px;",
                  name);
}

}  // namespace

FeedbackManagementWidget::FeedbackManagementWidget(std::shared_ptr<FeedbackManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_feedback_page");
  _searchToggle = &roundIconButton("system-search-symbolic", "搜索", "e2e_feedback_search_toggle", Color(0xFFFFFFFF));
  _cleanup = &roundIconButton("edit-clear-all-symbolic", "清理旧反馈", "e2e_feedback_cleanup", Color(0xFFFFFFFF));
  _refreshSessions = &roundIconButton("view-refresh-symbolic", "刷新", "e2e_feedback_refresh", Color(0xFFFFFFFF));
  _refreshRequirements =
      &roundIconButton("view-refresh-symbolic", "刷新", "e2e_feedback_requirements_refresh", Color(0xFFFFFFFF));
  _searchToggle->signal_clicked().connect([this] { _state->toggleSearch(); });
  _cleanup->signal_clicked().connect([this] { run(_state->cleanupOldAdvice()); });
  _refreshSessions->signal_clicked().connect([this] { run(_state->loadSessions()); });
  _refreshRequirements->signal_clicked().connect([this] { _state->reloadRequirements(); });
  // Shown only in the requirement view; its icon is shown now, since showing the button shows no child.
  _refreshRequirements->get_child()->show();
  _refreshRequirements->set_no_show_all(true);
  auto* bar = Gtk::make_managed<AppAppBar>(
      "意见建议", std::vector<Gtk::Widget*>{_searchToggle, _cleanup, _refreshSessions, _refreshRequirements});
  _bar = bar;

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  column->set_margin_top(10);
  _views = Gtk::make_managed<ChipRow>("e2e_feedback_views", ChipRow::Flow::scroll);
  _views->set_margin_start(12);
  _views->set_margin_end(12);
  // The keys are those that updateChips() gives the chips. Any key other than "requirements"
  // selects the session view, so a new chip needs its own branch here.
  _views->onTap([this](const std::string& key) {
    _state->selectView(key == "requirements" ? AdviceView::requirements : AdviceView::sessions);
  });
  column->pack_start(*_views, Gtk::PACK_SHRINK);

  auto* sessions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  sessions->set_name("e2e_feedback_sessions_view");
  sessions->pack_start(buildSearchBar(), Gtk::PACK_SHRINK);
  _filters = Gtk::make_managed<ChipRow>("e2e_feedback_filter", ChipRow::Flow::scroll);
  _filters->set_margin_start(12);
  _filters->set_margin_end(12);
  _filters->onTap([this](const std::string& key) {
    _state->selectFilter(key == "requirement" ? AdviceSessionFilter::requirement : AdviceSessionFilter::all);
  });
  sessions->pack_start(*_filters, Gtk::PACK_SHRINK);
  sessions->pack_start(buildSessionList(), true, true);
  _sessionPane = sessions;
  column->pack_start(*sessions, true, true);

  auto* requirements = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  requirements->set_name("e2e_feedback_requirements_view");
  requirements->pack_start(*Gtk::make_managed<AdviceRequirementsView>(_state), true, true);
  // show_all() stops at this pane and does not reach its children, so the view inside has to be
  // visible on its own account. update() alone decides when the pane appears.
  requirements->set_no_show_all(true);
  _requirementPane = requirements;
  column->pack_start(*requirements, true, true);

  // The conversation replaces the whole frame of the two lists, its bar included.
  _pages = Gtk::make_managed<Gtk::Stack>();
  _pages->add(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = column}), "lists");
  _pages->add(*Gtk::make_managed<AdviceConversationView>(_state), "detail");
  pack_start(*_pages, true, true);
  // This must come before update(). It shows both panes' siblings without regard to the view, and
  // update() then hides what does not belong. A Gtk::Stack also ignores a switch to a child that
  // is not visible, so the pages have to be shown before one is picked.
  show_all();
  _sub = _state->listen([this] { update(); });
  // Draws the state as it stands, without relying on a notice from it. The load starts last, when
  // the listener is already in place, so its progress reaches the page.
  update();
  run(_state->loadSessions());
}

// The state can outlive the page, because a detached task may still hold it, so it is told here
// that nobody is watching any more.
FeedbackManagementWidget::~FeedbackManagementWidget() { _state->pageGone(); }

// Starts the task without waiting for it and passes the state along to be kept alive. A load or
// cleanup under way can therefore finish on a valid state after the page has been closed.
void FeedbackManagementWidget::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

Gtk::Widget& FeedbackManagementWidget::buildSearchBar() {
  _search = makeAdminSearchEntry("e2e_feedback_search", "搜索昵称、账号、会话内容...",
                                 [this](const std::string& text) { _state->setKeyword(text); });
  _search->set_margin_start(12);
  _search->set_margin_end(12);
  // Keeps the constructor's show_all() from revealing the field. It stays hidden until update()
  // sees searchShown() turn true.
  _search->set_no_show_all(true);
  return *_search;
}

Gtk::Widget& FeedbackManagementWidget::buildSessionList() {
  _list = Gtk::make_managed<Gtk::ListBox>();
  _list->set_name("e2e_feedback_sessions");
  _list->set_selection_mode(Gtk::SELECTION_NONE);
  _list->set_activate_on_single_click(true);
  setWidgetCss(*_list, "background-color: transparent;");
  // The row's index is also the session's index in _shownCards, since updateList() fills the rows
  // from that vector in order. Anything that adds, sorts or removes rows elsewhere would open the
  // wrong conversation. The range check covers a row without a position, for which GTK reports -1.
  _list->signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    const int index = row->get_index();
    if (index >= 0 && index < static_cast<int>(_shownCards.size())) _state->openConversation(_shownCards[index]);
  });
  const auto palette = currentPalette();
  _emptyText = &cssLabel("", fontSizeCss(15) + " color: " + cssColor(palette.textSecondary) + ";", "e2e_feedback_empty_text");
  auto& empty = adminEmptyState("", "chat-message-new-symbolic", palette.textMuted, *_emptyText);
  _listStack =
      adminListBody({"e2e_feedback_list_stack", "e2e_feedback_loading", "e2e_feedback_scroll"}, *_list, &empty).stack;
  return *_listStack;
}

// Builds one row from a session's values; nothing in it is updated later, so a change shows only
// after a refill. With 3 unread messages and no requirements, the card gets the thicker primary
// border and the red pill, but no amber one. Colours are taken from the palette at build time and
// stay until the card is rebuilt.
Gtk::Widget& FeedbackManagementWidget::buildCard(const AdviceSessionVo& session, int index) {
  const auto palette = currentPalette();
  const bool unread = session.unviewedCount > 0;
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  card->set_name("e2e_session_card");
  setWidgetCss(*card, std::string("background-color: ") + (palette.isDark ? "rgba(255,255,255,0.08)" : "#ffffff") +
                          "; border-radius: 12px; padding: 12px; border: " + (unread ? "1.5px solid " : "1px solid ") +
                          cssColor(unread ? palette.primary : palette.cardBorder) + ";");
  card->pack_start(deskAvatar(session, palette), Gtk::PACK_SHRINK);

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto& name = cssLabel(adviceSessionName(session),
                        fontSizeCss(15) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";", "e2e_session_name");
  // Ellipsizing lets the label shrink below its text, so a long name gives way to the pill and the
  // time instead of widening the card.
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  name.set_lines(1);
  name.set_xalign(0);
  head->pack_start(name, Gtk::PACK_SHRINK);
  if (session.requirementCount > 0)
    head->pack_start(deskPill("需求 " + std::to_string(session.requirementCount), kRequirementAmber.withOpacity(0.18),
                              kRequirementAmber, "e2e_session_requirements"),
                     Gtk::PACK_SHRINK);
  if (session.lastCreateTime) {
    head->pack_end(cssLabel(_state->formatTime(*session.lastCreateTime),
                            fontSizeCss(12) + " color: " + cssColor(palette.textMuted) + ";", "e2e_session_time"),
                   Gtk::PACK_SHRINK);
  }
  body->pack_start(*head, Gtk::PACK_SHRINK);

  auto* foot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& preview = cssLabel(adviceSessionPreview(session),
                           fontSizeCss(13) + " color: " + cssColor(palette.textSecondary) + ";", "e2e_session_preview");
  preview.set_ellipsize(Pango::ELLIPSIZE_END);
  preview.set_lines(1);
  preview.set_xalign(0);
  foot->pack_start(preview, Gtk::PACK_EXPAND_WIDGET);
  if (unread) {
    foot->pack_end(deskPill(adminBadgeText(session.unviewedCount).value_or(""), kUnreadRed, Color(0xFFFFFFFF),
                            "e2e_session_unread"),
                   Gtk::PACK_SHRINK);
  }
  body->pack_start(*foot, Gtk::PACK_SHRINK);
  auto& total = cssLabel("共 " + std::to_string(session.totalCount) + " 条",
                         fontSizeCss(11) + " color: " + cssColor(palette.textMuted) + ";", "e2e_session_total");
  total.set_halign(Gtk::ALIGN_END);
  body->pack_start(total, Gtk::PACK_SHRINK);
  card->pack_start(*body, Gtk::PACK_EXPAND_WIDGET);

  // The row's name carries its position, so the first is "e2e_session_0". It names a place in the
  // list, not a certain session, and passes to another one when the filter changes.
  return cardRow(*card, "e2e_session_" + std::to_string(index));
}

void FeedbackManagementWidget::update() {
  _pages->set_visible_child(_state->view() == AdviceView::detail ? "detail" : "lists");
  // The detail view counts as a session view here, so the frame behind an open conversation keeps
  // the session list and its bar buttons.
  const bool sessionsView = _state->view() != AdviceView::requirements;
  _bar->title().set_text(sessionsView ? "意见建议" : "需求");
  _searchToggle->set_visible(sessionsView);
  _cleanup->set_visible(sessionsView);
  _refreshSessions->set_visible(sessionsView);
  _refreshRequirements->set_visible(!sessionsView);
  _sessionPane->set_visible(sessionsView);
  _requirementPane->set_visible(!sessionsView);
  setBarIcon(*_searchToggle, _state->searchShown() ? "window-close-symbolic" : "system-search-symbolic");
  // Acts only when the visibility changes. Otherwise each notice from the state would take the
  // focus again while the field is open. The flag is stored first because clearing the text can
  // lead through setKeyword() back into update(), and that nested call must find nothing left to
  // do here.
  if (_state->searchShown() != _searchWasShown) {
    _searchWasShown = _state->searchShown();
    _search->set_visible(_searchWasShown);
    if (_searchWasShown) {
      _search->grab_focus();
    } else {
      _search->set_text("");
    }
  }
  updateChips();
  updateList();
}

// Each row's two flags come from one comparison, so exactly one chip per row is selected. The
// requirement chip's label is read anew each time, since the state supplies it.
void FeedbackManagementWidget::updateChips() {
  const bool sessionsView = _state->view() != AdviceView::requirements;
  _views->setChips({{.key = "sessions", .label = "按用户会话", .selected = sessionsView},
                    {.key = "requirements", .label = "需求待办", .selected = !sessionsView}});
  const bool all = _state->filter() == AdviceSessionFilter::all;
  _filters->setChips({{.key = "all", .label = "全部", .selected = all},
                      {.key = "requirement", .label = _state->requirementChip(), .selected = !all, .accent = kRequirementAmber}});
}

// Refills the cards only when their inputs differ from those last drawn. Typing "a" into an empty
// search changes the keyword and rebuilds the list; a later notice that changes none of the inputs
// leaves the rows and the scroll position alone. While loading, it returns before touching the
// remembered values. Leaving the spinner forces a refill even if they all match.
void FeedbackManagementWidget::updateList() {
  if (_state->sessionsLoading()) {
    _listStack->set_visible_child("spinner");
    return;
  }
  const int filter = static_cast<int>(_state->filter());
  if (_shownLists != _state->sessionLists() || _shownFilter != filter || _shownKeyword != _state->keyword() ||
      _listStack->get_visible_child_name() == "spinner") {
    _shownLists = _state->sessionLists();
    _shownFilter = filter;
    _shownKeyword = _state->keyword();
    // Stored before the refill, because rows and vector must hold the same sessions in the same
    // order for taps to work.
    _shownCards = _state->filteredSessions();
    refillCards(*_list, _shownCards,
                [this](const AdviceSessionVo& s, int i) -> Gtk::Widget& { return buildCard(s, i); });
  }
  // The keyword alone picks the text: with an empty one the general message is shown, even when
  // the requirement filter is what leaves no cards.
  if (_shownCards.empty()) {
    _emptyText->set_text(_state->keyword().empty() ? "暂无用户反馈" : "未找到匹配的会话");
    _listStack->set_visible_child("empty");
  } else {
    _listStack->set_visible_child("list");
  }
}

void registerFeedbackManagementScreen(std::function<DateTime()> now) {
  // Each opening builds its own state, so view, filter and keyword start afresh. The dialog is
  // passed in as a function, which lets the state ask for the days without knowing the page. An
  // empty `now` leaves the clock from the app's wiring in place.
  AdminScreens::registerScreen("FeedbackManagementWidget", [now](const RoutePage&) -> Gtk::Widget* {
    auto deps = feedbackManagementAppDeps(&askCleanupDays);
    if (now) deps.now = now;
    return Gtk::make_managed<FeedbackManagementWidget>(std::make_shared<FeedbackManagementState>(std::move(deps)));
  });
}

}  // namespace vokra
