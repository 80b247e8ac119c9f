/*
 * Lets staff submit a local folder of word books as a batch, and lists earlier batches with their
 * jobs and with dialogs to inspect, stop or delete them. Presses start coroutines through run() or
 * later(), most of which end in a call on the shared state; the state's notifications come back
 * through update(), which copies its values into the widgets. The page can be destroyed while a
 * coroutine waits, so coroutines that go on after a dialog work on their own copy of the state
 * pointer and check a lifetime token. The batch list is rebuilt only when its data changed.
 */
#include "app/page/admin/batch_import/batch_import_management_page.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/completion.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/admin/expandable_row.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kGreen{0xFF4CAF50u};
constexpr Color kBlue{0xFF2196F3u};
constexpr Color kRed{0xFFF44336u};
constexpr Color kOrange{0xFFFF9800u};
constexpr Color kGrey{0xFF9E9E9Eu};

// A status other than these three, including one this page does not know, falls through to orange.
Color statusColour(const std::string& status) {
  if (status == "COMPLETED") return kGreen;
  if (status == "RUNNING") return kBlue;
  if (status == "FAILED") return kRed;
  return kOrange;
}

// A label at the start of its line.
Gtk::Label& startLabel(Gtk::Label& l) {
  l.set_xalign(0);
  l.set_halign(Gtk::ALIGN_START);
  return l;
}

Gtk::Widget& statusTag(const std::string& status) {
  const Color c = statusColour(status);
  // The tag's background is its text colour at 12% opacity, so one colour per status is enough for
  // both.
  auto& tag = cssLabel(status, "color: " + cssOf(c) + "; background-color: " + cssOf(c.withOpacity(0.12)) +
                                   "; border-radius: 6px; padding: 2px 8px; font-size: 11px; font-weight: bold;");
  tag.set_valign(Gtk::ALIGN_CENTER);
  return tag;
}

Gtk::ProgressBar& thinBar(double fraction, Color colour, const std::string& name) {
  auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
  bar->set_name(name);
  // Out-of-range progress is pulled to the nearest end: 1.2 draws a full bar and -0.1 an empty
  // one.
  bar->set_fraction(std::clamp(fraction, 0.0, 1.0));
  // The bar's parts are its children nodes, which a widget's own declarations do not reach.
  auto css = Gtk::CssProvider::create();
  // Each bar gets a provider of its own because the colour is written into the style text, and
  // bars of different colours stand in the same list.
  css->load_from_data("progress { background-color: " + cssOf(colour) +
                      "; min-height: 4px; border: none; } trough { min-height: 4px; }");
  bar->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return *bar;
}

Gtk::Button& iconButton(const char* icon, Color colour, const std::string& tooltip, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  b->add(tintedIcon(icon, 20, colour));
  // Centring keeps the button at its natural height instead of stretching it to that of the row.
  b->set_valign(Gtk::ALIGN_CENTER);
  return *b;
}

// Opens `card` and waits until it closes; the button "<name>" closes it.
Task<void> openAndWait(Gtk::Widget& card, const std::string& barrier, Gtk::Button* closeButton, bool dismissible = true) {
  // When no dialog comes back the coroutine ends at once, so a caller cannot tell this from a
  // dialog that was closed. Callers that need an answer must therefore start from a default that
  // means no.
  auto dialog = GeneralDialog::open(card, {.barrierLabel = barrier, .barrierDismissible = dismissible});
  if (!dialog) co_return;
  // The handlers hold the dialog weakly, so a button or key handler that outlives it does nothing
  // and does not prolong its life.
  std::weak_ptr<GeneralDialog> weak = dialog;
  if (closeButton) closeButton->signal_clicked().connect([weak] {
      if (auto d = weak.lock()) d->close();
    });
  sigc::connection escape;
  if (dismissible) escape = closeOnEscape(card, weak);
  // The closing callback completes a copy of `closed` while this coroutine waits on the original,
  // whichever way the dialog was closed: button, Escape or barrier.
  Completion<bool> closed;
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  // Without Escape handling the connection is empty, and disconnecting an empty one does nothing.
  escape.disconnect();
}

// The folder chooser; none when dismissed.
Task<std::optional<std::string>> chooseFolder() {
  // The chooser is attached to the active window; if none is active it opens without a parent.
  Gtk::Window* top = nullptr;
  for (auto* w : Gtk::Window::list_toplevels())
    if (w->is_active()) top = w;
  // The native chooser lives only as long as this reference. Holding it in the coroutine's frame
  // keeps it open until the response arrives, and lets the path be read afterwards.
  auto chooser = Gtk::FileChooserNative::create("选择词书目录", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
  if (top) chooser->set_transient_for(*top);
  Completion<int> answered;
  chooser->signal_response().connect([answered](int response) mutable { answered.complete(response); });
  chooser->show();
  const int response = co_await answered.wait();
  // Any response but accept counts as dismissed, so closing the window and pressing "取消" give the
  // same empty result.
  if (response != Gtk::RESPONSE_ACCEPT) co_return std::nullopt;
  co_return chooser->get_filename();
}

}  // namespace

// The widgets are all built before the page listens to the state, because update() uses them
// without null checks.
BatchImportManagementPage::BatchImportManagementPage(std::shared_ptr<BatchImportState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_batch_import_page");
  auto* bar = Gtk::make_managed<AppAppBar>("批量导入管理");
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  setMargins(*content, Insets::all(16));
  content->pack_start(buildSubmitCard(), Gtk::PACK_SHRINK);
  _batchList = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _batchList->set_name("e2e_batch_list");
  content->pack_start(*_batchList, Gtk::PACK_SHRINK);
  // update() switches this stack between its "spinner" and "list" children by name.
  _stack = adminListBody({"", "e2e_batch_loading", "e2e_batch_scroll"}, *content).stack;

  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = _stack}), true, true);
  show_all();
  // show_all() has just revealed the submit spinner, which carries no no-show-all flag, so it is
  // hidden again here.
  _submitting->hide();
  // Listening before open() catches notifications sent while the state is opening. The update()
  // that follows draws the current values even if open() sent none.
  _sub = _state->listen([this] { update(); });
  _state->open();
  update();
}

BatchImportManagementPage::~BatchImportManagementPage() {
  // The lifetime ends first, so a coroutine that wakes later finds its token false before it
  // touches the page.
  _lifetime.end();
  _state->pageGone();
}

// Keeps the state alive until the task ends, but not the page. A task that uses page members after
// a wait must check the lifetime token itself.
void BatchImportManagementPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

// Runs `then` 100 ms after the press, unless the page has gone by then: if it is destroyed after
// 50 ms, the token is false on waking and `then`, which usually captures the page, is not called.
void BatchImportManagementPage::later(std::function<Task<void>()> then) {
  // The token and `then` are passed as parameters, not captured. A coroutine's parameters are
  // moved into its frame, whereas captures would stay in this temporary lambda, which is destroyed
  // as soon as the statement ends, long before the delay is over.
  run([](engine::Lifetime::Token alive, std::function<Task<void>()> then) -> Task<void> {
    co_await engine::delay(std::chrono::milliseconds(100));
    if (alive) co_await then();
  }(_lifetime.token(), std::move(then)));
}

// Creates the widgets that update() later fills, so it has to run before the first update().
// Nothing typed or chosen is kept here; the presses go to the state.
Gtk::Widget& BatchImportManagementPage::buildSubmitCard() {
  const auto palette = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name("e2e_batch_submit_card");
  setWidgetCss(*card, "background-color: " + cssOf(palette.cardBase) + "; border-radius: 12px; border: 1px solid " +
                          cssOf(palette.cardBorder) + "; padding: 16px;");
  card->pack_start(startLabel(cssLabel("启动批量导入", "font-size: 17px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";")),
                   Gtk::PACK_SHRINK);

  card->pack_start(startLabel(cssLabel("本地词书存放目录", "font-size: 13px; color: " + cssOf(palette.textSecondary) + ";")),
                   Gtk::PACK_SHRINK);
  auto* folderRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _folder = Gtk::make_managed<Gtk::Entry>();
  _folder->set_name("e2e_batch_folder");
  // The entry only displays the state's folder. Typing is blocked because the text is never read
  // back into the state, and the next update() would overwrite it.
  _folder->set_editable(false);
  _folder->set_placeholder_text("点击右侧按钮选择包含词书文件的本地目录");
  auto& pick = iconButton("folder-open-symbolic", palette.primary, "选择词书目录", "e2e_batch_pick");
  pick.signal_clicked().connect([this] { run(_state->pickDirectory()); });
  folderRow->pack_start(*_folder, true, true);
  folderRow->pack_start(pick, Gtk::PACK_SHRINK);
  card->pack_start(*folderRow, Gtk::PACK_SHRINK);

  _groupsTitle = &startLabel(cssLabel("缺省词书分组 (多选)", "font-size: 13px; color: " + cssOf(palette.textSecondary) + ";"));
  // The flag keeps the page's show_all() from revealing a title above an empty chip row; update()
  // decides on visibility. The same holds for the three widgets below and for the skipped note.
  _groupsTitle->set_no_show_all(true);
  _groups = Gtk::make_managed<ChipRow>("e2e_batch_groups");
  _groups->set_no_show_all(true);
  _groups->onTap([this](const std::string& id) { _state->toggleGroup(id); });
  _hallsTitle = &startLabel(cssLabel("缺省关联游戏大厅 (多选)", "font-size: 13px; color: " + cssOf(palette.textSecondary) + ";"));
  _hallsTitle->set_no_show_all(true);
  _halls = Gtk::make_managed<ChipRow>("e2e_batch_halls");
  _halls->set_no_show_all(true);
  _halls->onTap([this](const std::string& id) { _state->toggleHall(id); });
  // The element type is spelled out because labels and chip rows have different pointer types,
  // from which the list's type could not be deduced.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{_groupsTitle, _groups, _hallsTitle, _halls})
    card->pack_start(*w, Gtk::PACK_SHRINK);

  _submit = Gtk::make_managed<Gtk::Button>();
  _submit->set_name("e2e_batch_submit");
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  label->set_halign(Gtk::ALIGN_CENTER);
  label->pack_start(tintedIcon("mail-send-symbolic", 18, Color{0xFFFFFFFFu}), Gtk::PACK_SHRINK);
  label->pack_start(cssLabel("提交批量导入任务", "color: white; font-weight: bold;"), Gtk::PACK_SHRINK);
  _submit->add(*label);
  setWidgetCss(*_submit, "background-image: none; background-color: " + cssOf(palette.primary) +
                             "; border: none; border-radius: 10px; padding: 10px;");
  _submit->signal_clicked().connect([this] { run(_state->submitBatch()); });
  _submitting = Gtk::make_managed<Gtk::Spinner>();
  _submitting->set_name("e2e_batch_submitting");
  _submitting->set_size_request(28, 28);
  // The spinner is started once and left running; update() only swaps its visibility with that of
  // the submit button, so the two are not shown together.
  _submitting->start();
  card->pack_start(*_submit, Gtk::PACK_SHRINK);
  card->pack_start(*_submitting, Gtk::PACK_SHRINK);
  _skipped = &startLabel(cssLabel("", "font-size: 12px; color: " + cssOf(palette.textSecondary) + ";"));
  _skipped->set_name("e2e_batch_skipped");
  _skipped->set_line_wrap(true);
  _skipped->set_no_show_all(true);
  card->pack_start(*_skipped, Gtk::PACK_SHRINK);
  return *card;
}

// May be called at any time after construction and any number of times: it derives everything from
// the state and keeps nothing of its own but the batches last drawn.
void BatchImportManagementPage::update() {
  _stack->set_visible_child(_state->showsSpinner() ? "spinner" : "list");
  // The text is set only when it differs, since setting it again would reset the entry's cursor
  // and selection on every notification.
  if (_folder->get_text() != _state->folder()) _folder->set_text(_state->folder());
  _submit->set_visible(!_state->submitting());
  _submitting->set_visible(_state->submitting());
  if (_skipped->get_text() != _state->skippedNote()) _skipped->set_text(_state->skippedNote());
  _skipped->set_visible(!_state->skippedNote().empty());

  // The chips are rebuilt from the state each time. Selection is looked up by id, so a selected id
  // that is no longer among the groups or halls simply gets no chip.
  std::vector<AdminChip> groups, halls;
  for (const auto& g : _state->dictGroups()) {
    const auto& sel = _state->selectedGroups();
    groups.push_back({.key = g.id, .label = g.name, .selected = std::find(sel.begin(), sel.end(), g.id) != sel.end()});
  }
  for (const auto& h : _state->gameHalls()) {
    const auto& sel = _state->selectedHalls();
    halls.push_back({.key = h.id, .label = h.name, .selected = std::find(sel.begin(), sel.end(), h.id) != sel.end()});
  }
  _groups->setChips(groups);
  _halls->setChips(halls);
  // A title and its chips appear together, and only when there is something to choose.
  _groupsTitle->set_visible(!groups.empty());
  _groups->set_visible(!groups.empty());
  _hallsTitle->set_visible(!halls.empty());
  _halls->set_visible(!halls.empty());
  if (!groups.empty()) _groups->show_all();
  if (!halls.empty()) _halls->show_all();

  // The second test covers the first pass, when the state's batches and the page's copy can both
  // be empty and compare equal. A rebuild leaves at least one child, the empty note or the
  // heading, so afterwards only changed data triggers another. Skipping equal data also spares the
  // rows, which a rebuild replaces with new ones.
  if (_state->batches() != _shownBatches || _batchList->get_children().empty()) rebuildBatchList();
}

void BatchImportManagementPage::rebuildBatchList() {
  const auto palette = currentPalette();
  // The cards are built from this copy, which the next rebuild replaces. Handlers in the cards
  // must therefore copy what they need and not keep references into it.
  _shownBatches = _state->batches();
  clearChildren(*_batchList);
  if (_shownBatches.empty()) {
    auto& empty = cssLabel("暂无历史批次数据", "color: " + cssOf(palette.textSecondary) + "; padding: 24px;",
                           "e2e_batch_empty");
    _batchList->pack_start(empty, Gtk::PACK_SHRINK);
  } else {
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    heading->pack_start(cssLabel("历史导入批次", "font-size: 16px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";"),
                        Gtk::PACK_SHRINK);
    heading->pack_end(cssLabel("总批次数: " + std::to_string(_shownBatches.size()),
                               "color: " + cssOf(palette.textSecondary) + ";", "e2e_batch_count"),
                      Gtk::PACK_SHRINK);
    _batchList->pack_start(*heading, Gtk::PACK_SHRINK);
    for (const auto& batch : _shownBatches) _batchList->pack_start(buildBatchCard(batch.id, batch.jobs), Gtk::PACK_SHRINK);
  }
  _batchList->show_all();
}

// Builds the card's header at once but leaves its job rows to the body builder handed to the
// expandable row.
Gtk::Widget& BatchImportManagementPage::buildBatchCard(const std::string& batchId, const nlohmann::json& jobs) {
  const auto palette = currentPalette();
  std::vector<Gtk::Widget*> trailing;
  // The batch id and its jobs decide the actions: stopping together with a greyed delete, deletion
  // alone, or no button at all, in which case `trailing` stays empty.
  switch (batchButtons(batchId, jobs)) {
    case BatchButtons::none:
      break;
    case BatchButtons::stopAndBlockedDelete: {
      auto& stop = iconButton("media-playback-stop-symbolic", kOrange, "中止该批次所有未完成任务",
                              "e2e_batch_stop_" + batchId);
      // The id is copied into both lambdas, because `batchId` refers to an entry of the drawn
      // batches that a rebuild may replace before the delay is over.
      stop.signal_clicked().connect([this, batchId] { later([this, batchId] { return stopBatch(batchId); }); });
      auto& blocked = iconButton("user-trash-symbolic", kGrey, "任务进行中，无法粉碎", "e2e_batch_blocked_" + batchId);
      // No dialog opens here, so the state is called directly without the delay.
      blocked.signal_clicked().connect([this] { _state->blockedDelete(); });
      trailing = {&stop, &blocked};
      break;
    }
    case BatchButtons::deleteOnly: {
      auto& del = iconButton("user-trash-symbolic", kRed, "彻底粉碎该批次所有词书", "e2e_batch_delete_" + batchId);
      del.signal_clicked().connect([this, batchId] { later([this, batchId] { return deleteBatch(batchId); }); });
      trailing = {&del};
      break;
    }
  }
  auto* row = Gtk::make_managed<ExpandableRow>(ExpandableRowParts{
      .name = "e2e_batch_" + batchId, .title = batchId, .subtitle = batchSubtitle(jobs), .trailing = trailing});
  setWidgetCss(*row, "background-color: " + cssOf(palette.cardBase) + "; border-radius: 12px; border: 1px solid " +
                         cssOf(palette.cardBorder) + ";");
  // The sorted jobs are copied into the builder, which can then run after `jobs` itself has been
  // replaced. Row numbers in widget names follow this order, so index 0 is the first job after
  // sorting, not the first received.
  const auto sorted = sortedBatchJobs(jobs);
  row->setBodyBuilder([this, batchId, sorted](Gtk::Box& body) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0) body.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
      body.pack_start(buildJobRow(batchId, i, sorted[i]), Gtk::PACK_SHRINK);
    }
    body.show_all();
  });
  return *row;
}

Gtk::Widget& BatchImportManagementPage::buildJobRow(const std::string& batchId, std::size_t index,
                                                    const nlohmann::json& job) {
  const auto palette = currentPalette();
  const std::string status = batchJobStatus(job);
  std::string name = batchJobDisplayName(job);
  const bool named = (job.contains("dictName") && !job["dictName"].is_null()) ||
                     (job.contains("fileName") && !job["fileName"].is_null());
  if (!named) name = "未命名词库";
  // A plain GTK 3 box has no window of its own and receives no button events, so an event box
  // wraps the line to make the whole row clickable.
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name("e2e_batch_job_" + batchId + "_" + std::to_string(index));
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  line->set_margin_start(16);
  line->set_margin_end(16);
  line->set_margin_top(8);
  line->set_margin_bottom(8);
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  text->pack_start(startLabel(cssLabel(name, "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";")),
                   Gtk::PACK_SHRINK);
  text->pack_start(startLabel(cssLabel(batchJobLine(job), "font-size: 12px; color: " + cssOf(palette.textSecondary) + ";")),
                   Gtk::PACK_SHRINK);
  // Green is kept for completed jobs; a failed one has a blue bar and shows its failure only in
  // the tag.
  text->pack_start(thinBar(batchJobProgress(job), status == "COMPLETED" ? kGreen : kBlue,
                           "e2e_batch_bar_" + batchId + "_" + std::to_string(index)),
                   Gtk::PACK_SHRINK);
  line->pack_start(*text, true, true);
  line->pack_end(statusTag(status), Gtk::PACK_SHRINK);
  box->add(*line);
  box->add_events(Gdk::BUTTON_RELEASE_MASK);
  // The job is copied into the handler, since the row's builder data need not live until the
  // click. Only the primary button opens the detail; for the others, returning false lets the
  // event travel on.
  box->signal_button_release_event().connect([this, job](GdkEventButton* e) {
    if (e->button != 1) return false;
    later([this, job] { return showTaskDetail(job); });
    return true;
  });
  return *box;
}

// Takes the job by value, so it stays in the coroutine's frame while the dialog is open, and a
// later refresh of the list does not change what is shown. Nothing after the wait touches the
// page, so no lifetime check is needed.
Task<void> BatchImportManagementPage::showTaskDetail(nlohmann::json job) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 500, "e2e_batch_detail");
  card.set_size_request(500, -1);
  card.set_spacing(10);
  std::string title = batchJobDisplayName(job);
  if (title.empty()) title = "词库详情";
  card.pack_start(startLabel(cssLabel(title, "font-size: 17px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";")),
                  Gtk::PACK_SHRINK);
  // Captures by reference, which holds because it is called only before the coroutine first waits.
  // The fixed label width of 90 lines the values up in a column.
  auto detailRow = [&](const std::string& label, const std::string& value, const std::string& name) {
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto& l = cssLabel(label + ":", "color: " + cssOf(palette.textSecondary) + ";");
    l.set_size_request(90, -1);
    l.set_xalign(0);
    auto& v = cssLabel(value, "color: " + cssOf(palette.textPrimary) + ";", name);
    v.set_selectable(true);
    v.set_line_wrap(true);
    v.set_xalign(0);
    r->pack_start(l, Gtk::PACK_SHRINK);
    r->pack_start(v, true, true);
    card.pack_start(*r, Gtk::PACK_SHRINK);
  };
  // The type is tested before reading, because get<std::string>() throws on a number or null.
  const std::string file = job.contains("fileName") && job["fileName"].is_string() ? job["fileName"].get<std::string>() : "无";
  detailRow("物理文件名", file, "e2e_batch_detail_file");
  detailRow("任务状态", batchJobStatus(job), "e2e_batch_detail_status");
  const auto line = batchJobLine(job);
  // Keeps only the part before the first " | ": "A | B" gives "A". Without a separator find()
  // returns npos and substr() keeps the whole line.
  detailRow("处理进度", line.substr(0, line.find(" | ")), "e2e_batch_detail_progress");
  // A missing time is passed on as a null pointer. Otherwise the pointer leads into `job`, which
  // the frame owns.
  const nlohmann::json* created = job.contains("createTime") ? &job["createTime"] : nullptr;
  detailRow("创建时间", formatBatchTime(created), "e2e_batch_detail_time");
  card.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("执行日志:", "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";"), Gtk::PACK_SHRINK);
  std::string log = job.contains("log") && job["log"].is_string() ? job["log"].get<std::string>() : "";
  // A log of nothing but spaces, tabs and line breaks counts as empty, so "\n  " shows the note as
  // well.
  if (log.find_first_not_of(" \t\r\n") == std::string::npos) log = "暂无日志记录";
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The area grows with the log up to 200 pixels and scrolls beyond that, so a short log leaves no
  // blank space.
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(200);
  auto& logLabel = cssLabel(log, "font-family: monospace; font-size: 12px; color: " + cssOf(palette.textPrimary) + ";",
                            "e2e_batch_detail_log");
  logLabel.set_selectable(true);
  logLabel.set_line_wrap(true);
  logLabel.set_xalign(0);
  scroll->add(logLabel);
  card.pack_start(*scroll, Gtk::PACK_SHRINK);
  auto& close =
      filledDialogButton("关闭", "e2e_batch_detail_close", {.fill = palette.primary, .text = Color{0xFFFFFFFFu}});
  close.set_halign(Gtk::ALIGN_END);
  card.pack_start(close, Gtk::PACK_SHRINK);
  card.show_all();
  co_await openAndWait(card, "e2e_batch_detail_barrier", &close);
}

// Asks first, then shows a waiting dialog for as long as the state is cancelling the batch.
Task<void> BatchImportManagementPage::stopBatch(std::string batchId) {
  // The token and the state pointer are copied before the first wait. The page may be destroyed
  // while the question is open, and its members cannot be read after that.
  const auto alive = _lifetime.token();
  auto state = _state;
  const bool yes = co_await confirmDialog(
      "中止批次任务", "您确定要强行中止批次【" + batchId + "】中所有待执行与运行中的词书导入任务吗？", "确定终止", true);
  // A yes is dropped if the page has gone in the meantime, so nothing is cancelled from a screen
  // that no longer exists.
  if (!yes || !alive) co_return;
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 360, "e2e_batch_stopping");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  auto* spin = Gtk::make_managed<Gtk::Spinner>();
  spin->start();
  row->pack_start(*spin, Gtk::PACK_SHRINK);
  row->pack_start(cssLabel("正在终止批次任务...\n请耐心等待全部 140+ 线程落库退役。",
                           "color: " + cssOf(palette.textPrimary) + ";", "e2e_batch_stopping_text"),
                  Gtk::PACK_SHRINK);
  card.pack_start(*row, Gtk::PACK_SHRINK);
  card.show_all();
  // This dialog has no button, no Escape handler and a barrier that does not dismiss it, so only
  // the code below closes it.
  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_batch_stopping_barrier", .barrierDismissible = false});
  std::weak_ptr<GeneralDialog> weak = dialog;
  // The state may close the dialog through this callback before its own task has finished.
  co_await state->cancelBatch(batchId, [weak] {
    if (auto d = weak.lock()) d->close();
  });
  // Covers the case where cancelBatch() returned without using the callback; isOpen() avoids
  // closing the dialog a second time.
  if (auto d = weak.lock(); d && d->isOpen()) d->close();
}

// Lists what the batch holds, waits for the answer and only then has the state delete it.
Task<void> BatchImportManagementPage::deleteBatch(std::string batchId) {
  const auto alive = _lifetime.token();
  auto state = _state;
  // The list is taken once, as the dialog opens, and does not follow later progress. The deletion
  // itself is sent by batch id, not by these entries.
  const auto entries = batchDeleteEntries(state->batchJobs(batchId));
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 420, "e2e_batch_delete_dialog");
  card.set_spacing(10);
  card.pack_start(cssLabel("清理批次", "font-size: 17px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";"),
                  Gtk::PACK_SHRINK);
  auto& text = styledLabel("您确定要彻底删除批次【" + batchId + "】导入的所有词书吗？此操作不可撤销！",
                           "color: " + cssOf(palette.textSecondary) + ";");
  // Limits the line width so that a long batch id wraps the question instead of widening the card.
  text.set_max_width_chars(36);
  card.pack_start(text, Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("将要被清理的词书列表 (共 " + std::to_string(entries.size()) + " 本):",
                           "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";", "e2e_batch_delete_count"),
                  Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(220);
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  // The index in the widget names ties each percentage to its bar: entry 2 has
  // "e2e_batch_delete_percent_2" and "e2e_batch_delete_bar_2".
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    r->pack_start(cssLabel(e.label, "color: " + cssOf(palette.textPrimary) + ";"), Gtk::PACK_SHRINK);
    r->pack_end(cssLabel(e.percent, "color: " + cssOf(e.complete ? kGreen : kBlue) + ";",
                         "e2e_batch_delete_percent_" + std::to_string(i)),
                Gtk::PACK_SHRINK);
    list->pack_start(*r, Gtk::PACK_SHRINK);
    list->pack_start(thinBar(e.bar, e.complete ? kGreen : kBlue, "e2e_batch_delete_bar_" + std::to_string(i)),
                     Gtk::PACK_SHRINK);
  }
  scroll->add(*list);
  card.pack_start(*scroll, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel =
      filledDialogButton("取消", "e2e_batch_delete_cancel", {.fill = palette.subtleBg, .text = palette.textPrimary});
  auto& ok = filledDialogButton("彻底清除", "e2e_batch_delete_ok", {.fill = kRed, .text = Color{0xFFFFFFFFu}});
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(ok, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  // The answer starts as no and is shared with the confirm button's handler, so cancelling, Escape
  // and a click on the barrier all leave it false. Confirming sets it and then triggers the cancel
  // button, whose handler from openAndWait() closes the dialog. The flag has to be set before
  // that, because it is read once the dialog has closed.
  auto yes = std::make_shared<bool>(false);
  ok.signal_clicked().connect([yes] { *yes = true; });
  // Both buttons close the dialog; "彻底清除" says yes first.
  ok.signal_clicked().connect([&cancel] { cancel.clicked(); }, true);
  co_await openAndWait(card, "e2e_batch_delete_barrier", &cancel);
  // The page may have gone while the dialog was open; the deletion is then not sent, even after a
  // yes.
  if (!*yes || !alive) co_return;
  co_await state->deleteBatch(batchId);
}

// The state reaches the folder chooser only through its dependencies, so it is filled in here,
// where GTK is at hand. Each opening gets fresh dependencies and a new state.
void registerBatchImportManagementScreen() {
  AdminScreens::registerScreen("BatchImportManagementPage", [](const RoutePage&) -> Gtk::Widget* {
    auto deps = batchImportAppDeps();
    deps.pickDirectory = [] { return chooseFolder(); };
    return Gtk::make_managed<BatchImportManagementPage>(std::make_shared<BatchImportState>(std::move(deps)));
  });
}

}  // namespace vokra
