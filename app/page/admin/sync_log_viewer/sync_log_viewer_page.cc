/*
 * Shows the history of cloud sync runs and lets the user start a sync, inspect a run and delete
 * one or all of them. The state owns the data: clicks and gestures start its tasks through run(),
 * its notifications schedule an update, and applyState() then shows a spinner or rebuilds the
 * whole column. Rebuilding replaces every card, so updates are deferred past the current event and
 * the scroll position is carried over. A tap on a card opens a bottom sheet with all recorded
 * fields, and a drag towards the start edge deletes the run. The confirmation dialog for clearing
 * is a free coroutine handed to the state, and the last function links the page into the router.
 */
#include "app/page/admin/sync_log_viewer/sync_log_viewer_page.h"

#include <gtkmm.h>

#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "app/widget/before_next_frame.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Fixed tones for outcomes and for content on coloured ground; unlike the palette's colours they
// are the same in light and dark mode.
constexpr Color kSyncRed{0xFFEF4444};
constexpr Color kSyncGreen{0xFF10B981};
constexpr Color kSyncWhite{0xFFFFFFFF};
// How far a card must be dragged towards the start edge, as a share of its width, to delete it.
constexpr double kSyncSwipeDeleteShare = 0.35;
// Limit in pixels, tested on both axes: a press that moved 7 one way and 3 the other is still a
// tap, one that moved 8 is not.
constexpr int kSyncTapSlop = 8;

// A kind whose look names no colour of its own takes the theme's primary colour.
Color syncKindColour(SyncLogKind kind, const AppThemeConfig& palette) {
  return syncLogLookOf(kind).colour.value_or(palette.primary);
}

// The result ends with a semicolon, so callers can append further declarations such as a font
// family or a background.
std::string syncTextCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// The tile's ground is the icon's own tint at 14 % opacity, so one colour argument sets both. With
// an empty name the widget keeps its default name.
Gtk::Widget& syncIconTile(const char* icon, Color tint, int box, int px, const std::string& name = {}) {
  auto* tile = Gtk::make_managed<Gtk::Box>();
  if (!name.empty()) tile->set_name(name);
  tile->set_size_request(box, box);
  tile->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*tile, "background-color: " + cssColor(tint.withOpacity(0.14)) + "; border-radius: 12px;");
  // Centred by its packing: an expanding child would make every row around it expand too.
  tile->pack_start(appIcon(icon, px, tint), true, true);
  return *tile;
}

Gtk::Button& syncBarButton(const char* icon, const std::string& tooltip, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  b->add(tintedIcon(icon, 20, kSyncWhite));
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  return *b;
}

Gtk::Spinner& syncSpinner(Color, int px) {
  auto* s = Gtk::make_managed<Gtk::Spinner>();
  s->set_size_request(px, px);
  // Runs from creation on. Nothing stops it later; it disappears with its card at the next
  // rebuild.
  s->start();
  return *s;
}

Gtk::Label& syncSelectable(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = styledLabel(text, css, name);
  l.set_selectable(true);
  return l;
}

// One "label  value" row of the sheet; the label column is 72 wide.
Gtk::Widget& syncInfoRow(const std::string& label, const std::string& value, const AppThemeConfig& palette,
                     const std::string& name) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_name(name);
  auto& key = cssLabel(label, syncTextCss(palette.textSecondary, 13));
  // A minimum width, so that the values of the rows line up in one column.
  key.set_size_request(72, -1);
  key.set_xalign(0);
  // Keeps the caption at the first line when the value beside it takes several.
  key.set_valign(Gtk::ALIGN_START);
  row->pack_start(key, Gtk::PACK_SHRINK);
  row->pack_start(syncSelectable(value, syncTextCss(palette.textPrimary, 13), name + "_value"), Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

Gtk::Widget& syncMetricCell(const std::string& value, const std::string& unit, const std::string& label, Color colour,
                        const AppThemeConfig& palette, const std::string& name) {
  auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  cell->set_name(name);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  line->set_halign(Gtk::ALIGN_CENTER);
  line->pack_start(cssLabel(value, syncTextCss(colour, 18, "bold"), name + "_value"), Gtk::PACK_SHRINK);
  // An empty unit adds no label at all, as in the duration cell, where the formatted value stands
  // alone.
  if (!unit.empty()) line->pack_start(cssLabel(unit, syncTextCss(palette.textSecondary, 12)), Gtk::PACK_SHRINK);
  cell->pack_start(*line, Gtk::PACK_SHRINK);
  auto& caption = cssLabel(label, syncTextCss(palette.textSecondary, 12));
  caption.set_halign(Gtk::ALIGN_CENTER);
  cell->pack_start(caption, Gtk::PACK_SHRINK);
  return *cell;
}

// Adds a header and a card straight to the sheet instead of returning a widget. The number in the
// header counts tables, not records. Callers skip the section for empty details, which would leave
// an empty card.
void syncDetailsSection(Gtk::Box& sheet, const std::string& title, const SyncDetails& details,
                    const AppThemeConfig& palette, const std::string& name) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->set_name(name);
  header->pack_start(cssLabel(title, syncTextCss(palette.textPrimary, 14, "bold")), Gtk::PACK_SHRINK);
  header->pack_end(cssLabel(std::to_string(details.size()) + " 个表", syncTextCss(palette.textSecondary, 12),
                            name + "_tables"),
                   Gtk::PACK_SHRINK);
  sheet.pack_start(*header, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  setWidgetCss(*card, "background-color: " + cssColor(palette.subtleBg) + "; border-radius: 12px; padding: 10px 12px;"
                          " border: 0.8px solid " + cssColor(palette.cardBorder) + ";");
  // Numbers the chips in iteration order, giving names such as "e2e_sync_sheet_upload_chip_0".
  int index = 0;
  for (const auto& [table, operations] : details) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->pack_start(cssLabel(table, syncTextCss(palette.textPrimary, 13)), Gtk::PACK_SHRINK);
    auto& chip = cssLabel(formatSyncOperations(operations), syncTextCss(palette.primary, 12),
                          name + "_chip_" + std::to_string(index++));
    // The text style is repeated next to the background, so the chip looks the same whether this
    // call adds to the css given at creation or replaces it.
    setWidgetCss(chip, syncTextCss(palette.primary, 12) + " background-color: " +
                           cssColor(palette.primary.withOpacity(0.12)) + "; border-radius: 8px; padding: 2px 8px;");
    line->pack_end(chip, Gtk::PACK_SHRINK);
    card->pack_start(*line, Gtk::PACK_SHRINK);
  }
  sheet.pack_start(*card, Gtk::PACK_SHRINK);
}

}  // namespace

// Builds the fixed frame once: app bar, spinner and scrolled column. What changes later is only
// the column's content and which of the two body parts is visible, both decided in applyState().
SyncLogViewerPage::SyncLogViewerPage(std::shared_ptr<SyncLogViewerState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_sync_log_page");
  _refresh = &syncBarButton("view-refresh-symbolic", "刷新记录", "e2e_sync_log_refresh");
  _clearAll = &syncBarButton("user-trash-symbolic", "清空所有记录", "e2e_sync_log_clear_all");
  _clearAll->get_child()->show();  // shown with the button, which show_all leaves to the state
  // Keeps the show_all() below from revealing the button while there is nothing to clear;
  // applyState() sets its visibility from the list.
  _clearAll->set_no_show_all(true);
  _refresh->signal_clicked().connect([this] { run(_state->loadLogs()); });
  _clearAll->signal_clicked().connect([this] { run(_state->deleteAllLogs()); });
  auto* bar = Gtk::make_managed<AppAppBar>("云同步", std::vector<Gtk::Widget*>{_clearAll, _refresh});

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _spinner = Gtk::make_managed<Gtk::Spinner>();
  _spinner->set_name("e2e_sync_log_loading");
  _spinner->set_size_request(32, 32);
  _spinner->set_halign(Gtk::ALIGN_CENTER);
  _spinner->set_valign(Gtk::ALIGN_CENTER);
  // Spinner and scrolled area both opt out of show_all(), so that applyState() alone decides which
  // of them is seen. As a result show_all() on the page does not reach the column either, and
  // applyState() has to show it itself.
  _spinner->set_no_show_all(true);
  _scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  _scroll->set_name("e2e_sync_log_scroll");
  _scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  _scroll->set_no_show_all(true);
  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _column->set_margin_start(16);
  _column->set_margin_end(16);
  _column->set_margin_top(16);
  _column->set_margin_bottom(24);
  _scroll->add(*_column);
  body->pack_start(*_spinner, true, true);
  body->pack_start(*_scroll, true, true);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = body}), true, true);
  show_all();

  // Set before start() and before a click can reach deleteAllLogs(), so the question is available
  // by the time the state may need it.
  _state->setConfirmClearAll(&showClearSyncLogsDialog);
  // Once the event that changed the state has been handled: a press on a card or a button may change
  // it, and the rebuild replaces them.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  // Called directly so that the page has content at once and does not wait for a scheduled update.
  // start() follows last, when the listener is already in place.
  applyState();
  _state->start();
}

SyncLogViewerPage::~SyncLogViewerPage() {
  // The pending callback holds a bare pointer to the scrolled window and must not run after the
  // page is destroyed.
  _restoreScroll.disconnect();
  _state->pageGone();
}

// A task may outlast the page, for example a sync still running when the user leaves. It therefore
// keeps the state alive and not the page.
void SyncLogViewerPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

void SyncLogViewerPage::applyState() {
  const auto& s = *_state;
  // Reloading is barred during a load and during a sync started by hand. Other busy phases leave
  // the button usable.
  _refresh->set_sensitive(!s.loading() && !s.manualSyncing());
  // Depends on the list alone, so the button stays visible during a reload if the state still
  // holds entries.
  _clearAll->set_visible(!s.logs().empty());
  // Returns before the rebuild: the old column stays in place, merely hidden, and its scroll
  // position can still be read when the load is over.
  if (s.loading()) {
    _scroll->hide();
    _spinner->show();
    _spinner->start();
    return;
  }
  _spinner->stop();
  _spinner->hide();
  rebuildColumn();
  _scroll->show();
  // New cards start hidden, so each rebuild needs this. The delete panels opt out and stay hidden
  // until a drag.
  _column->show_all();
}

void SyncLogViewerPage::rebuildColumn() {
  // Read before the children go: an empty column has no range to scroll, and the old value would
  // be lost.
  const double scrolled = _scroll->get_vadjustment()->get_value();
  // The gestures are dropped before the cards they are attached to.
  _swipes.clear();
  clearChildren(*_column);
  _column->pack_start(buildStatusCard(), Gtk::PACK_SHRINK);
  _column->pack_start(buildListHeader(), Gtk::PACK_SHRINK);
  if (_state->logs().empty()) {
    _column->pack_start(buildEmptyList(), Gtk::PACK_SHRINK);
  } else {
    int index = 0;
    for (const auto& log : _state->logs()) _column->pack_start(buildLogCard(log, index++), Gtk::PACK_SHRINK);
  }
  // Kept where the learner left it across the reload.
  _restoreScroll.disconnect();
  // The new cards have no height until the next layout, and a value set now would be clamped to
  // the old range. Only the latest restore stays pending. If the list has become shorter, the
  // adjustment clamps the value to the new end.
  _restoreScroll = runBeforeNextFrame([scroll = _scroll, scrolled] {
    scroll->get_vadjustment()->set_value(scrolled);
  });
}

// The cases are ordered: a running sync hides the result of the last one, then come no run yet,
// success and failure. The tile and title come from that choice, while the button below looks only
// at manualSyncing().
Gtk::Widget& SyncLogViewerPage::buildStatusCard() {
  const auto palette = currentPalette();
  const auto& s = *_state;
  // Null when there is no run yet; the icon choice and the subtitle both test it before use.
  const SyncLog* newest = s.newest();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name("e2e_sync_status_card");
  setWidgetCss(*card, "background-color: " + cssColor(palette.cardBase) + "; border-radius: 18px; padding: 16px;"
                          " border: 0.8px solid " + cssColor(palette.cardBorder) + ";");
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  std::string title;
  // Wider than manualSyncing(): when the state is busy for another reason, the spinner turns here
  // while the button keeps its idle look and accepts clicks.
  if (s.busy()) {
    auto* tile = Gtk::make_managed<Gtk::Box>();
    tile->set_name("e2e_sync_status_icon_busy");
    tile->set_size_request(48, 48);
    setWidgetCss(*tile, "background-color: " + cssColor(palette.primary.withOpacity(0.14)) + "; border-radius: 12px;");
    auto& spin = syncSpinner(palette.primary, 22);
    spin.set_halign(Gtk::ALIGN_CENTER);
    spin.set_valign(Gtk::ALIGN_CENTER);
    tile->pack_start(spin, true, true);
    top->pack_start(*tile, Gtk::PACK_SHRINK);
    title = "正在同步数据...";
  } else if (!newest) {
    top->pack_start(syncIconTile("weather-overcast-symbolic", palette.primary, 48, 26, "e2e_sync_status_icon_none"),
                    Gtk::PACK_SHRINK);
    title = "尚未同步";
  } else if (newest->success) {
    top->pack_start(syncIconTile("cloud_done", kSyncGreen, 48, 26, "e2e_sync_status_icon_ok"), Gtk::PACK_SHRINK);
    title = "数据已是最新";
  } else {
    top->pack_start(syncIconTile("cloud_off", kSyncRed, 48, 26, "e2e_sync_status_icon_failed"),
                    Gtk::PACK_SHRINK);
    title = "上次同步异常";
  }
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(styledLabel(title, syncTextCss(palette.textPrimary, 17, "bold"), "e2e_sync_status_title"),
                    Gtk::PACK_SHRINK);
  // Independent of busy(): during a sync the line still describes the last recorded run.
  const std::string subtitle = newest ? "上次同步 " + formatSyncShortTime(newest->startTime) + " · 耗时 " +
                                            formatSyncDuration(newest->durationMs)
                                      : "保持手机与平板等多设备学习数据一致";
  texts->pack_start(styledLabel(subtitle, syncTextCss(palette.textSecondary, 13), "e2e_sync_status_subtitle"),
                    Gtk::PACK_SHRINK);
  top->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  card->pack_start(*top, Gtk::PACK_SHRINK);

  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name("e2e_sync_now");
  button->set_size_request(-1, 40);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  content->set_halign(Gtk::ALIGN_CENTER);
  const bool manual = s.manualSyncing();
  if (manual) {
    content->pack_start(syncSpinner(kSyncWhite, 16), Gtk::PACK_SHRINK);
  } else {
    content->pack_start(tintedIcon("emblem-synchronizing-symbolic", 18, kSyncWhite), Gtk::PACK_SHRINK);
  }
  const std::string label = manual ? "正在同步中..." : "立即同步";
  content->pack_start(cssLabel(label, syncTextCss(kSyncWhite, 15, "600"), "e2e_sync_now_label"), Gtk::PACK_SHRINK);
  button->add(*content);
  // The button contains a box and not a plain label, so its accessible name is set by hand and
  // follows the text shown.
  if (auto accessible = button->get_accessible()) accessible->set_name(label);
  setWidgetCss(*button, "background-image: none; background-color: " +
                            cssColor(manual ? palette.primary.withOpacity(0.6) : palette.primary) +
                            "; border: none; border-radius: 999px; box-shadow: none;");
  button->signal_clicked().connect([this] {
    // The button is only paler during a manual sync, not insensitive, so a click then arrives here
    // and is ignored.
    if (!_state->manualSyncing()) run(_state->manualSync());
  });
  card->pack_start(*button, Gtk::PACK_SHRINK);
  return *card;
}

Gtk::Widget& SyncLogViewerPage::buildListHeader() {
  const auto palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_margin_top(6);
  row->pack_start(cssLabel("同步记录", syncTextCss(palette.textPrimary, 15, "bold")), Gtk::PACK_SHRINK);
  // The number is asked of the state and not counted from the cards built below.
  row->pack_end(cssLabel("共 " + std::to_string(_state->shownCount()) + " 条", syncTextCss(palette.textSecondary, 13),
                         "e2e_sync_log_count"),
                Gtk::PACK_SHRINK);
  return *row;
}

// Takes only the place of the cards. The status card and the header remain above it, so the sync
// button its text points to is on the page.
Gtk::Widget& SyncLogViewerPage::buildEmptyList() {
  const auto palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_name("e2e_sync_log_empty");
  box->set_margin_top(36);
  auto* circle = Gtk::make_managed<Gtk::Box>();
  circle->set_size_request(72, 72);
  circle->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*circle, "background-color: " + cssColor(palette.primary.withOpacity(0.10)) + "; border-radius: 999px;");
  circle->pack_start(tintedIcon("weather-overcast-symbolic", 34, palette.primary), true, true);
  box->pack_start(*circle, Gtk::PACK_SHRINK);
  for (auto [text, css] : {std::pair{"暂无云同步日志", syncTextCss(palette.textPrimary, 15, "600")},
                           std::pair{"点击上方“立即同步”发起初次同步", syncTextCss(palette.textSecondary, 13)}}) {
    auto& l = cssLabel(text, css);
    l.set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(l, Gtk::PACK_SHRINK);
  }
  return *box;
}

// The index is the position at build time. It forms the widget names, and the tap handler uses it
// later to find the entry again, together with the id.
Gtk::Widget& SyncLogViewerPage::buildLogCard(const SyncLog& log, int index) {
  const auto palette = currentPalette();
  const SyncLogKind kind = syncLogKindOf(log);
  const SyncLogLook look = syncLogLookOf(kind);
  const Color colour = syncKindColour(kind, palette);
  const std::string name = "e2e_sync_log_" + std::to_string(index);

  // The row: the card, and behind its end the red panel a drag uncovers.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_name(name + "_row");
  // A plain box has no window of its own in GTK 3 and would receive no presses; the event box
  // gives the gesture something to listen on and also carries the card's background.
  auto* card = Gtk::make_managed<Gtk::EventBox>();
  card->set_name(name);
  card->set_visible_window(true);
  // Successful runs get the neutral hairline border, every other kind a border in its own colour.
  const bool ok = kind == SyncLogKind::success;
  setWidgetCss(*card, "background-color: " + cssColor(palette.cardBase) + "; border-radius: 14px; border: " +
                          (ok ? "0.8px solid " + cssColor(palette.cardBorder) : "1px solid " + cssColor(colour.withOpacity(0.35))) +
                          ";");
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  inner->set_margin_start(12);
  inner->set_margin_end(12);
  inner->set_margin_top(12);
  inner->set_margin_bottom(12);
  inner->pack_start(syncIconTile(look.icon, colour, 40, 22, name + "_icon"), Gtk::PACK_SHRINK);
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  first->pack_start(cssLabel(look.label, syncTextCss(colour, 14, "bold"), name + "_label"), Gtk::PACK_SHRINK);
  if (log.durationMs) {
    first->pack_start(cssLabel(formatSyncDuration(log.durationMs), syncTextCss(palette.textSecondary, 12), name + "_duration"),
                      Gtk::PACK_SHRINK);
  }
  // One known count is enough and the missing one reads as 0: three uploads with no download count
  // give "↑3  ↓0". If neither was recorded, or the run failed, nothing is shown.
  if (log.success && (log.uploadCount || log.downloadCount)) {
    first->pack_end(cssLabel("↑" + std::to_string(log.uploadCount.value_or(0)) + "  ↓" +
                                 std::to_string(log.downloadCount.value_or(0)),
                             syncTextCss(palette.textSecondary, 12), name + "_counts"),
                    Gtk::PACK_SHRINK);
  }
  lines->pack_start(*first, Gtk::PACK_SHRINK);
  auto* second = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  second->pack_start(cssLabel(formatSyncDateTime(log.startTime), syncTextCss(palette.textSecondary, 12), name + "_time"),
                     Gtk::PACK_SHRINK);
  if (log.dbVersion || log.sysDbVersion) {
    second->pack_start(cssLabel("v" + std::to_string(log.dbVersion.value_or(0)),
                                syncTextCss(palette.textMuted.withOpacity(0.8), 11), name + "_version"),
                       Gtk::PACK_SHRINK);
  }
  lines->pack_start(*second, Gtk::PACK_SHRINK);
  if (!log.success && log.errorMessage) {
    auto& message = cssLabel(*log.errorMessage, syncTextCss(colour, 12) + " font-family: monospace;", name + "_message");
    message.set_ellipsize(Pango::ELLIPSIZE_END);
    // Keeps a message with line breaks to one line, so the cards stay low; the sheet shows the
    // full text.
    message.set_single_line_mode(true);
    message.set_xalign(0);
    message.set_max_width_chars(1);  // takes the width it is given, no more
    lines->pack_start(message, Gtk::PACK_SHRINK);
  }
  inner->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
  inner->pack_end(tintedIcon("go-next-symbolic", 16, palette.textMuted), Gtk::PACK_SHRINK);
  card->add(*inner);
  row->pack_start(*card, Gtk::PACK_EXPAND_WIDGET);

  auto* behind = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  behind->set_name(name + "_delete_panel");
  // Keeps the column's show_all() from uncovering the panel. That call then skips the panel's
  // content too, which is why the mark is shown separately further down.
  behind->set_no_show_all(true);
  setWidgetCss(*behind, "background-color: " + cssColor(kSyncRed) + "; border-radius: 14px;");
  auto* mark = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  mark->set_halign(Gtk::ALIGN_CENTER);
  mark->set_valign(Gtk::ALIGN_CENTER);
  mark->pack_start(tintedIcon("user-trash-symbolic", 18, kSyncWhite), Gtk::PACK_SHRINK);
  mark->pack_start(cssLabel("删除", syncTextCss(kSyncWhite, 13, "bold")), Gtk::PACK_SHRINK);
  behind->pack_start(*mark, true, true);
  mark->show_all();
  row->pack_end(*behind, Gtk::PACK_SHRINK);

  // A drag towards the start edge only: the card gives way to the panel; far enough, the run goes.
  // A press that does not move is a tap.
  auto drag = Gtk::GestureDrag::create(*card);
  drag->set_button(GDK_BUTTON_PRIMARY);
  // The offset is negative towards the left. An offset of -50 opens the panel 50 wide, +30 keeps
  // it hidden, and -500 on a row 400 wide stops at 400. The card is packed to fill the rest, so it
  // narrows as the panel grows.
  drag->signal_drag_update().connect([row, behind](double dx, double) {
    const int shown = dx < 0 ? static_cast<int>(-dx) : 0;
    behind->set_size_request(std::min(shown, row->get_allocated_width()), -1);
    behind->set_visible(shown > 0);
  });
  // Id and index are copied because the log reference is valid only while the card is being built,
  // whereas the gesture ends much later.
  drag->signal_drag_end().connect([this, row, behind, id = log.id, index](double dx, double dy) {
    // The panel closes first, whatever the outcome, so a drag that stops short leaves the row as
    // it was.
    behind->set_size_request(0, -1);
    behind->hide();
    if (std::abs(dx) < kSyncTapSlop && std::abs(dy) < kSyncTapSlop) {
      // The list may have been replaced since this card was built. The tap counts only if the same
      // run still stands at this index; otherwise the sheet would show another one. The entry is
      // bound by value, so it stays valid until the next frame.
      const auto& logs = _state->logs();
      if (index < static_cast<int>(logs.size()) && logs[index].id == id) {
        // Opened once the gesture has finished with the card; dropped when the page goes first.
        runBeforeNextFrame(
            sigc::bind(sigc::mem_fun(*this, &SyncLogViewerPage::showLogDetail), logs[index]));
      }
      return;
    }
    // On a row 400 wide the limit is 140 pixels: a drag of 150 deletes, one of 120 does nothing.
    // Moving the other way makes -dx negative and does not reach the limit.
    if (-dx >= kSyncSwipeDeleteShare * row->get_allocated_width()) {
      row->hide();  // gone at once; the reload follows
      run(_state->deleteLog(id));
    }
  });
  // In GTK 3 the widget does not own its gesture. Without this reference it would be destroyed on
  // return and the card would react to neither tap nor drag.
  _swipes.push_back(drag);
  return *row;
}

// Reads the log only during the call; the handlers connected at the end copy the id they need. The
// sheet is complete before it opens and is not refreshed when the state changes.
void SyncLogViewerPage::showLogDetail(const SyncLog& log) {
  const auto palette = currentPalette();
  const SyncLogKind kind = syncLogKindOf(log);
  const SyncLogLook look = syncLogLookOf(kind);
  const Color colour = syncKindColour(kind, palette);
  const SyncLogSheetTitle heading = syncLogSheetTitleOf(kind);

  auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  sheet->set_margin_start(20);
  sheet->set_margin_end(20);
  sheet->set_margin_bottom(20);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  header->pack_start(syncIconTile(look.icon, colour, 44, 24, "e2e_sync_sheet_icon"), Gtk::PACK_SHRINK);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* titleLine = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  titleLine->pack_start(cssLabel(heading.title, syncTextCss(palette.textPrimary, 17, "bold"), "e2e_sync_sheet_title"),
                        Gtk::PACK_SHRINK);
  auto& badge = cssLabel(heading.badge, syncTextCss(colour, 11, "bold"), "e2e_sync_sheet_badge");
  setWidgetCss(badge, syncTextCss(colour, 11, "bold") + " background-color: " + cssColor(colour.withOpacity(0.14)) +
                          "; border-radius: 8px; padding: 1px 8px;");
  badge.set_valign(Gtk::ALIGN_CENTER);
  titleLine->pack_start(badge, Gtk::PACK_SHRINK);
  titles->pack_start(*titleLine, Gtk::PACK_SHRINK);
  titles->pack_start(cssLabel(formatSyncDateTime(log.startTime), syncTextCss(palette.textSecondary, 12), "e2e_sync_sheet_time"),
                     Gtk::PACK_SHRINK);
  // Both lines sit at the start instead of being stretched, so the badge stays next to the title.
  for (auto* w : titles->get_children()) w->set_halign(Gtk::ALIGN_START);
  header->pack_start(*titles, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_sync_sheet_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_valign(Gtk::ALIGN_CENTER);
  close->add(tintedIcon("window-close-symbolic", 16, palette.textSecondary));
  setWidgetCss(*close, "background-image: none; background-color: " + cssColor(palette.subtleBg) +
                           "; border: none; border-radius: 999px; box-shadow: none; padding: 6px;");
  header->pack_end(*close, Gtk::PACK_SHRINK);
  sheet->pack_start(*header, Gtk::PACK_SHRINK);

  auto* metrics = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  metrics->set_name("e2e_sync_sheet_metrics");
  setWidgetCss(*metrics, "background-color: " + cssColor(palette.subtleBg) + "; border-radius: 14px; padding: 12px 0;");
  // Unrecorded counts appear as 0 here, while the card leaves them out when neither is known.
  const std::int64_t up = log.uploadCount.value_or(0);
  const std::int64_t down = log.downloadCount.value_or(0);
  // The download number turns to the primary colour from 1 on; the upload number keeps the normal
  // text colour.
  std::vector<Gtk::Widget*> cells = {
      &syncMetricCell(formatSyncDuration(log.durationMs), "", "耗时", palette.primary, palette, "e2e_sync_sheet_duration"),
      &syncMetricCell(std::to_string(up), "条", "上行记录", palette.textPrimary, palette, "e2e_sync_sheet_up"),
      &syncMetricCell(std::to_string(down), "条", "下行记录", down >= 1 ? palette.primary : palette.textPrimary, palette,
                  "e2e_sync_sheet_down"),
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    // Lines go between cells only: three cells get two dividers and none at the outer edges.
    if (i > 0) {
      auto* divider = Gtk::make_managed<Gtk::Box>();
      divider->set_size_request(1, -1);
      setWidgetCss(*divider, "background-color: " + cssColor(palette.cardBorder) + ";");
      metrics->pack_start(*divider, Gtk::PACK_SHRINK);
    }
    metrics->pack_start(*cells[i], true, true);
  }
  sheet->pack_start(*metrics, Gtk::PACK_SHRINK);

  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  rows->pack_start(syncInfoRow("记录 ID", log.id, palette, "e2e_sync_sheet_row_id"), Gtk::PACK_SHRINK);
  // One known version is enough for the row, and the other then reads 0: versions 12 and none give
  // "12  /  0". The rows after it are likewise left out when their field is missing.
  if (log.dbVersion || log.sysDbVersion) {
    rows->pack_start(syncInfoRow("数据版本",
                             std::to_string(log.dbVersion.value_or(0)) + "  /  " +
                                 std::to_string(log.sysDbVersion.value_or(0)),
                             palette, "e2e_sync_sheet_row_version"),
                     Gtk::PACK_SHRINK);
  }
  if (log.appVersion) rows->pack_start(syncInfoRow("App 版本", *log.appVersion, palette, "e2e_sync_sheet_row_app"), Gtk::PACK_SHRINK);
  if (log.userId) rows->pack_start(syncInfoRow("用户 ID", *log.userId, palette, "e2e_sync_sheet_row_user"), Gtk::PACK_SHRINK);
  if (log.endTime) {
    rows->pack_start(syncInfoRow("结束时间", formatSyncDateTime(*log.endTime), palette, "e2e_sync_sheet_row_end"),
                     Gtk::PACK_SHRINK);
  }
  sheet->pack_start(*rows, Gtk::PACK_SHRINK);

  // Tests for missing and for empty details, as the section would otherwise be a header above an
  // empty card.
  if (log.uploadDetails && !log.uploadDetails->empty()) {
    syncDetailsSection(*sheet, "上行同步实体", *log.uploadDetails, palette, "e2e_sync_sheet_upload");
  }
  if (log.downloadDetails && !log.downloadDetails->empty()) {
    syncDetailsSection(*sheet, "下行同步实体", *log.downloadDetails, palette, "e2e_sync_sheet_download");
  }
  // Looks at the message alone, not at the outcome. The card shows a message only for a failed
  // run, so one stored with a successful run can be read here only.
  if (log.errorMessage) {
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    heading->set_name("e2e_sync_sheet_error");
    heading->pack_start(tintedIcon("dialog-error-symbolic", 16, kSyncRed), Gtk::PACK_SHRINK);
    heading->pack_start(cssLabel("异常中断信息", syncTextCss(kSyncRed, 14, "bold")), Gtk::PACK_SHRINK);
    sheet->pack_start(*heading, Gtk::PACK_SHRINK);
    // Selectable and in full, so the message can be copied, unlike the shortened line on the card.
    auto& message = syncSelectable(*log.errorMessage, syncTextCss(kSyncRed, 12) + " font-family: monospace;",
                               "e2e_sync_sheet_error_text");
    auto* box = Gtk::make_managed<Gtk::Box>();
    setWidgetCss(*box, "background-color: " + cssColor(kSyncRed.withOpacity(0.08)) +
                           "; border-radius: 10px; padding: 10px; border: 1px solid " +
                           cssColor(kSyncRed.withOpacity(0.25)) + ";");
    box->pack_start(message, true, true);
    sheet->pack_start(*box, Gtk::PACK_SHRINK);
  }

  auto* remove = Gtk::make_managed<Gtk::Button>();
  remove->set_name("e2e_sync_sheet_delete");
  auto* removeContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  removeContent->set_halign(Gtk::ALIGN_CENTER);
  removeContent->pack_start(tintedIcon("user-trash-symbolic", 16, kSyncRed), Gtk::PACK_SHRINK);
  removeContent->pack_start(cssLabel("删除此条记录", syncTextCss(kSyncRed, 14, "bold")), Gtk::PACK_SHRINK);
  remove->add(*removeContent);
  setWidgetCss(*remove, "background-image: none; background-color: " + cssColor(kSyncRed.withOpacity(0.10)) +
                            "; border: 1px solid " + cssColor(kSyncRed.withOpacity(0.3)) +
                            "; border-radius: 999px; box-shadow: none; padding: 10px;");
  sheet->pack_start(*remove, Gtk::PACK_SHRINK);
  sheet->show_all();

  auto opened = BottomSheet::open(*sheet, {.name = "e2e_sync_log_sheet", .maxHeightFraction = 0.82});
  // Without an opened sheet there is nothing to close or click, so the handlers are not connected.
  if (!opened) return;
  // Weak, so that handlers on the sheet's own buttons do not keep the sheet alive.
  std::weak_ptr<BottomSheet> weak = opened;
  close->signal_clicked().connect([weak] {
    if (auto s = weak.lock()) s->close();
  });
  // Does not go through run(), which would need the page; the handler depends on the state alone
  // and skips the deletion if that is gone. The id is copied, since the log reference ends with
  // this call. The sheet closes first, so it does not stay open over a run being deleted.
  remove->signal_clicked().connect([weak, id = log.id, state = std::weak_ptr<SyncLogViewerState>(_state)] {
    if (auto s = weak.lock()) s->close();
    if (auto st = state.lock()) {
      engine::startTask(st->deleteLog(id), [](std::exception_ptr e) {
        if (e) engine::reportUncaughtError(e);
      });
    }
  });
}

// Needs no page: it builds its card from the current palette and returns the answer as the task's
// result. The constructor passes it to the state as a plain function.
Task<bool> showClearSyncLogsDialog() {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 400, "e2e_clear_sync_logs_dialog");
  card.set_spacing(14);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  header->pack_start(syncIconTile("user-trash-symbolic", kSyncRed, 44, 22), Gtk::PACK_SHRINK);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  titles->pack_start(styledLabel("清空同步历史日志", syncTextCss(palette.textPrimary, 17, "bold")), Gtk::PACK_SHRINK);
  titles->pack_start(styledLabel("仅清理本地诊断快照，不影响学习数据", syncTextCss(palette.textSecondary, 13)),
                     Gtk::PACK_SHRINK);
  header->pack_start(*titles, Gtk::PACK_EXPAND_WIDGET);
  card.pack_start(*header, Gtk::PACK_SHRINK);

  auto* info = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  setWidgetCss(*info, "background-color: " + cssColor(palette.subtleBg) + "; border-radius: 12px; padding: 12px;"
                          " border: 0.8px solid " + cssColor(palette.cardBorder) + ";");
  // The last argument goes to set_markup(), so callers must escape their plain text. The heading
  // is an ordinary label text and needs no escaping.
  auto paragraph = [&](const char* icon, Color tint, const std::string& heading, const std::string& markup) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto& image = tintedIcon(icon, 16, tint);
    image.set_valign(Gtk::ALIGN_START);
    line->pack_start(image, Gtk::PACK_SHRINK);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    texts->pack_start(styledLabel(heading, syncTextCss(palette.textPrimary, 13, "bold")), Gtk::PACK_SHRINK);
    auto& body = styledLabel("", syncTextCss(palette.textSecondary, 13));
    body.set_markup(markup);
    // Limits the natural width, so a long sentence wraps instead of widening the dialog.
    body.set_max_width_chars(28);
    texts->pack_start(body, Gtk::PACK_SHRINK);
    line->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    info->pack_start(*line, Gtk::PACK_SHRINK);
  };
  paragraph("emblem-ok-symbolic", kSyncGreen, "有哪些好处？",
            Glib::Markup::escape_text("释放本地数据库存储，清空历史堆积的同步记录与报错缓存，让诊断列表保持整洁。"));
  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  info->pack_start(*divider, Gtk::PACK_SHRINK);
  // The pieces are escaped one by one and then joined. Escaping the whole string would turn the
  // span tags into visible text.
  paragraph("dialog-information-symbolic", palette.primary, "是否有坏影响？",
            "<span foreground=\"" + cssColor(palette.primary) + "\">" +
                Glib::Markup::escape_text("绝不影响任何词汇、打卡与学习进度") + "</span>" +
                Glib::Markup::escape_text("，后续云同步依然正常进行。唯一影响是无法再回溯查看过去的单次耗时及历史报错详情。"));
  card.pack_start(*info, Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  // Gives both buttons the same width whatever their labels.
  buttons->set_homogeneous(true);
  auto* keep = &outlinedDialogButton("暂不清理", "e2e_clear_sync_logs_cancel",
                                     {.border = palette.cardBorder, .text = palette.textPrimary, .weight = "600"});
  auto* confirm = &outlinedDialogButton(
      "确认清空", "e2e_clear_sync_logs_confirm",
      {.border = kSyncRed.withOpacity(0.35), .text = kSyncRed, .fill = kSyncRed.withOpacity(0.12)});
  buttons->pack_start(*keep, true, true);
  buttons->pack_start(*confirm, true, true);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  // The barrier is darker in dark mode, 0.35 against 0.15, where a faint shade would hardly set
  // the card apart. The coroutine stays suspended until there is an answer and passes it on
  // unchanged.
  co_return co_await askWithButtons(card,
                                    {.barrierLabel = "dismiss_delete_logs_dialog",
                                     .barrierOpacity = palette.isDark ? 0.35 : 0.15,
                                     .transition = std::chrono::milliseconds(200)},
                                    *keep, *confirm);
}

// Installs an opener for the link and builds nothing yet. The inner builder creates state and page
// together, so each page it makes starts with a state of its own.
void registerSyncLogViewerPage() {
  MePageLinks::install(MePageLink::syncLogViewer, [](AppRouter& router) {
    router.pushPage("云同步", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                      return Gtk::make_managed<SyncLogViewerPage>(
                          SyncLogViewerState::create(syncLogViewerAppDeps()));
                    }));
  });
}

}  // namespace vokra
