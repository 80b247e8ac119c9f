/*
 * Shows the screen that extracts words from a PDF: a card to create a task, a list of tasks and a
 * table of results. PdfConvertState holds the data and does the work, while the page turns clicks
 * into calls on it. The constructor builds the widgets, subscribes to the state, draws once and
 * then opens the state. From then on notifications lead to update(), which compares the state with
 * what was last shown and rebuilds the parts that differ. Coroutines started by clicks are
 * detached through run() and may outlast the page, so the dialogs check a lifetime token before
 * they act on an answer.
 */
#include "app/page/admin/pdf_convert_page/pdf_convert_page.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/completion.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/tap_area.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace {

constexpr Color kPdfGreen{0xFF4CAF50u};
constexpr Color kPdfRed{0xFFF44336u};
constexpr Color kPdfOrange{0xFFFF9800u};
constexpr Color kPdfWhite{0xFFFFFFFFu};

// Returns the label it was given, so the call can be wrapped around cssLabel inside a pack_start.
// The halign keeps the label at its natural width at the left edge; the xalign places the text
// within the label.
Gtk::Label& pdfStartLabel(Gtk::Label& l) {
  l.set_xalign(0);
  l.set_halign(Gtk::ALIGN_START);
  return l;
}

// One colour serves both the text and, when `outlined` is set, the border. The text colour goes on
// the child label, the rest of the style on the button itself.
Gtk::Button& pdfFlatButton(const std::string& label, const std::string& name, Color text, bool outlined = false) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*b, std::string("background-image: none; background-color: transparent; border-radius: 8px; ") +
                       (outlined ? "border: 1px solid " + cssOf(text) + ";" : "border: none;") + " padding: 4px 10px;");
  if (auto* child = b->get_child()) setWidgetCss(*child, "color: " + cssOf(text) + ";");
  return *b;
}

// The tooltip is optional: the result card passes the page's failure message, the task list passes
// none.
Gtk::Widget& pdfChip(const std::string& text, const std::string& name, const std::string& tooltip = {}) {
  auto& chip = cssLabel(text,
                        "color: " + cssOf(kPdfRed) + "; background-color: " + cssOf(kPdfRed.withOpacity(0.1)) +
                            "; border-radius: 6px; padding: 2px 8px; font-size: 12px;",
                        name);
  if (!tooltip.empty()) chip.set_tooltip_text(tooltip);
  return chip;
}

// Midnight and twilight count as dark on this page. The answer picks fixed greys for the page and
// card backgrounds and white for card titles, in place of the palette's colours.
bool pdfPageIsDark() {
  const auto style = DarkMode::instance().themeStyle();
  return style == AppThemeStyle::midnight || style == AppThemeStyle::twilight;
}

// The file dialog of the file selector plugin for one "pdf" file; none when dismissed.
Task<std::optional<std::string>> pickPdfWithFileSelector() {
  const nlohmann::json args = {
      {"multiple", false},
      {"title", "选择 PDF 文件"},
      {"acceptedTypeGroups", nlohmann::json::array({{{"label", "PDF"}, {"extensions", {"pdf"}}}})}};
  const auto answer = co_await engine::MethodChannel(engine::plugins::kFileSelectorChannel).invokeMethod("openFile", args);
  // Anything but a non-empty string, such as a JSON null, counts as a dismissed dialog.
  if (answer.is_string() && !answer.get<std::string>().empty()) co_return answer.get<std::string>();
  co_return std::nullopt;
}

// A text dialog: title, prompt, one entry, "取消" and the confirm button; the entry's text on confirm.
// `accept` decides whether the confirm button closes it.
Task<std::optional<std::string>> pdfTextDialog(const std::string& name, const std::string& title,
                                               const std::string& prompt, const std::string& initial,
                                               const std::string& hint, const std::string& fieldLabel,
                                               const std::string& confirmLabel,
                                               std::function<bool(const std::string&)> accept, bool numeric) {
  // The card and its children are built first, then opened as a dialog, and the coroutine sleeps
  // until that dialog closes. Both buttons merely close it; the answer travels through `result`.
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 420, name);
  card.set_spacing(12);
  card.pack_start(pdfStartLabel(cssLabel(title, "font-size: 17px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";")),
                  Gtk::PACK_SHRINK);
  card.pack_start(pdfStartLabel(cssLabel(prompt, "color: " + cssOf(palette.textSecondary) + ";")), Gtk::PACK_SHRINK);
  // The resume dialog passes a field label; the path dialog passes an empty one and gets no extra
  // line.
  if (!fieldLabel.empty())
    card.pack_start(pdfStartLabel(cssLabel(fieldLabel, "font-size: 12px; color: " + cssOf(palette.primary) + ";")),
                    Gtk::PACK_SHRINK);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_name(name + "_entry");
  entry->set_text(initial);
  entry->set_placeholder_text(hint);
  // The input purpose is a hint to input methods and does not filter typing, so letters can still
  // arrive in the returned text.
  if (numeric) entry->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  card.pack_start(*entry, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel = pdfFlatButton("取消", name + "_cancel", palette.textSecondary);
  auto& ok = pdfFlatButton(confirmLabel, name + "_ok", palette.primary);
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(ok, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  auto dialog = GeneralDialog::open(card, {.barrierLabel = name + "_barrier"});
  // With no dialog there is nothing to wait for, so the caller sees the same result as a cancel.
  if (!dialog) co_return std::nullopt;
  // The handlers live on buttons inside the dialog's card. Holding the dialog weakly keeps them
  // from extending its life.
  std::weak_ptr<GeneralDialog> weak = dialog;
  // Shared between the confirm handler, which writes it, and this coroutine, which reads it after
  // the close. It starts empty, so cancel, Escape or another way of closing yields no value.
  auto result = std::make_shared<std::optional<std::string>>();
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // A refused text leaves the dialog open with the entry untouched. An accepted one is stored
  // before close(), because closing is what wakes the coroutine that reads it.
  ok.signal_clicked().connect([weak, entry, result, accept] {
    const std::string text = entry->get_text();
    if (!accept(text)) return;
    *result = text;
    if (auto d = weak.lock()) d->close();
  });
  auto escape = closeOnEscape(card, weak);
  // Turns the close callback into something to await. The callback completes its own copy of
  // `closed`, so this relies on copies of a Completion sharing one state.
  Completion<bool> closed;
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  // The Escape handler is needed just while the dialog is open, so it is disconnected before the
  // coroutine returns.
  escape.disconnect();
  co_return *result;
}

}  // namespace

// The three cards must all be built before update() runs, because it uses the widget pointers that
// the build methods store.
PdfConvertPage::PdfConvertPage(std::shared_ptr<PdfConvertState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_pdf_convert_page");
  auto* bar = Gtk::make_managed<AppAppBar>("PDF 词书转换 (AI 解析)");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_pdf_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  content->set_margin_start(16);
  content->set_margin_end(16);
  content->set_margin_top(16);
  content->set_margin_bottom(16);
  content->pack_start(buildCreateCard(), Gtk::PACK_SHRINK);
  _tasksBody = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _tasksCard = &buildSectionCard("view-list-symbolic", "正在进行/最近的任务", *_tasksBody, "e2e_pdf_tasks_card");
  content->pack_start(*_tasksCard, Gtk::PACK_SHRINK);
  content->pack_start(buildResultCard(), Gtk::PACK_SHRINK);
  scroll->add(*content);
  if (pdfPageIsDark()) setWidgetCss(*content, "background-color: #121212;");
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroll}), true, true);
  // Must come before update(): the tasks card and the failed-pages row carry no no-show-all flag,
  // so a show_all afterwards would reveal them again even when they are empty.
  show_all();
  // Subscribed once the widgets exist, and before open(), so that changes announced while the
  // state opens reach the page. The direct update() in between draws the state as it stands now.
  _sub = _state->listen([this] { update(); });
  update();
  _state->open();
}

// Ending the lifetime makes the tokens held by waiting dialogs read as dead, so a late answer is
// dropped. The state is told separately, since a detached task may still hold it after the page is
// gone.
PdfConvertPage::~PdfConvertPage() {
  _lifetime.end();
  _state->pageGone();
}

// Passes the state's shared pointer along with the detached task, so the state can outlive a page
// closed in mid-work. The page itself gets no such protection: a coroutine of the page must copy
// what it needs before its first co_await.
void PdfConvertPage::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// Puts `body` below a row with icon and title. The caller keeps its own pointer to the body and
// can refill it later without touching the card around it.
Gtk::Widget& PdfConvertPage::buildSectionCard(const char* icon, const std::string& title, Gtk::Widget& body,
                                              const std::string& name) {
  const auto palette = currentPalette();
  const Color cardColour = pdfPageIsDark() ? Color{0xFF1E1E1Eu} : palette.cardBase;
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssOf(cardColour) + "; border-radius: 12px; border: 1px solid " +
                          cssOf(palette.cardBorder) + "; padding: 16px;");
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(tintedIcon(icon, 20, palette.primary), Gtk::PACK_SHRINK);
  head->pack_start(cssLabel(title, "font-size: 16px; font-weight: bold; color: " +
                                       cssOf(pdfPageIsDark() ? kPdfWhite : palette.textPrimary) + ";"),
                   Gtk::PACK_SHRINK);
  card->pack_start(*head, Gtk::PACK_SHRINK);
  card->pack_start(body, Gtk::PACK_SHRINK);
  return *card;
}

Gtk::Widget& PdfConvertPage::buildCreateCard() {
  const auto palette = currentPalette();
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  auto& intro = styledLabel("选择一个 PDF 词表，AI 将在后台自动识别并提取单词，过程中可以离开页面。",
                            "color: " + cssOf(palette.textSecondary) + ";");
  body->pack_start(intro, Gtk::PACK_SHRINK);

  // A GTK 3 box has no window of its own to receive pointer events, hence the event box. It stays
  // for the life of the page while rebuildFileTile replaces the contents of the inner `_fileTile`,
  // so the tap handler is connected once.
  auto* tile = Gtk::make_managed<Gtk::EventBox>();
  tile->set_name("e2e_pdf_file_tile");
  setWidgetCss(*tile, "background-color: " + cssOf(palette.subtleBg) + "; border-radius: 10px; border: 1px dashed " +
                          cssOf(palette.cardBorder) + ";");
  _fileTile = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  _fileTile->set_margin_start(12);
  _fileTile->set_margin_end(12);
  _fileTile->set_margin_top(12);
  _fileTile->set_margin_bottom(12);
  tile->add(*_fileTile);
  // Its button opens a dialog of its own; the rest of the tile opens the file chooser.
  makeCardTappable(*tile, [this] {
    // A tap on the tile is ignored while a task is being created, so it cannot open the chooser at
    // that moment.
    if (!_state->creating()) run(_state->pickFile());
  });
  body->pack_start(*tile, Gtk::PACK_SHRINK);

  auto* pageRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  pageRow->pack_start(cssLabel("从第", "color: " + cssOf(palette.textPrimary) + ";"), Gtk::PACK_SHRINK);
  _startPage = Gtk::make_managed<Gtk::Entry>();
  _startPage->set_name("e2e_pdf_start_page");
  _startPage->set_text(_state->startPageText());
  _startPage->set_width_chars(4);
  _startPage->set_alignment(0.5);
  _startPage->set_valign(Gtk::ALIGN_CENTER);
  _startPage->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  // Connected after the initial set_text, so filling the field does not write back to the state.
  // Later edits go to the state as raw text.
  _startPage->signal_changed().connect([this] { _state->setStartPageText(_startPage->get_text()); });
  pageRow->pack_start(*_startPage, Gtk::PACK_SHRINK);
  pageRow->pack_start(cssLabel("页开始解析 (默认 1)", "color: " + cssOf(palette.textPrimary) + ";"), Gtk::PACK_SHRINK);
  body->pack_start(*pageRow, Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  _create = Gtk::make_managed<Gtk::Button>();
  _create->set_name("e2e_pdf_create");
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  label->set_halign(Gtk::ALIGN_CENTER);
  _createSpinner = Gtk::make_managed<Gtk::Spinner>();
  _createSpinner->set_name("e2e_pdf_create_spinner");
  // Keeps the constructor's show_all from revealing the spinner. It spins from the start, and
  // update() switches nothing but its visibility.
  _createSpinner->set_no_show_all(true);
  _createSpinner->start();
  label->pack_start(*_createSpinner, Gtk::PACK_SHRINK);
  label->pack_start(lineIcon("rocket_launch", 18, kPdfWhite), Gtk::PACK_SHRINK);
  _createLabel = &cssLabel("创建解析任务", "color: white; font-weight: bold;", "e2e_pdf_create_label");
  label->pack_start(*_createLabel, Gtk::PACK_SHRINK);
  _create->add(*label);
  setWidgetCss(*_create, "background-image: none; background-color: " + cssOf(palette.primary) +
                             "; border: none; border-radius: 10px; padding: 10px;");
  _create->signal_clicked().connect([this] { run(_state->startConversion()); });
  buttons->pack_start(*_create, true, true);
  _cancel = &pdfFlatButton("取消", "e2e_pdf_cancel", kPdfRed, true);
  _cancel->set_no_show_all(true);
  // stopConversion is a plain call, not a coroutine, so it needs no run(). The button is visible
  // just while the state reports that it is creating.
  _cancel->signal_clicked().connect([this] { _state->stopConversion(); });
  buttons->pack_start(*_cancel, Gtk::PACK_SHRINK);
  body->pack_start(*buttons, Gtk::PACK_SHRINK);
  return buildSectionCard("list-add-symbolic", "创建新的解析任务", *body, "e2e_pdf_create_card");
}

Gtk::Widget& PdfConvertPage::buildResultCard() {
  const auto palette = currentPalette();
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _syncSpinner = Gtk::make_managed<Gtk::Spinner>();
  _syncSpinner->set_name("e2e_pdf_syncing");
  _syncSpinner->set_no_show_all(true);
  _syncSpinner->start();
  header->pack_start(*_syncSpinner, Gtk::PACK_SHRINK);
  _header = &cssLabel("", "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";", "e2e_pdf_header");
  header->pack_start(*_header, Gtk::PACK_SHRINK);
  _copy = &pdfFlatButton("复制全部", "e2e_pdf_copy", palette.primary);
  _copy->signal_clicked().connect([this] { _state->copyToClipboard(); });
  // Widgets packed at the end line up from the right edge inwards: the copy button is outermost,
  // then the switch, then the switch's caption.
  header->pack_end(*_copy, Gtk::PACK_SHRINK);
  _includeMeaning = Gtk::make_managed<Gtk::Switch>();
  _includeMeaning->set_name("e2e_pdf_include_meaning");
  _includeMeaning->set_valign(Gtk::ALIGN_CENTER);
  // Writes to the state when the two differ. When update() moves the switch to match the state
  // they are already equal, so the change does not echo back.
  _includeMeaning->property_active().signal_changed().connect(
      [this] { if (_includeMeaning->get_active() != _state->includeMeaning()) _state->setIncludeMeaning(_includeMeaning->get_active()); });
  header->pack_end(*_includeMeaning, Gtk::PACK_SHRINK);
  header->pack_end(cssLabel("含释义", "color: " + cssOf(palette.textSecondary) + ";"), Gtk::PACK_SHRINK);
  body->pack_start(*header, Gtk::PACK_SHRINK);

  _failedRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _failedRow->set_name("e2e_pdf_failed_row");
  _failedRow->pack_start(cssLabel("⚠️ 失败页:", "color: " + cssOf(kPdfRed) + ";", "e2e_pdf_failed_label"), Gtk::PACK_SHRINK);
  _failedChips = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _failedRow->pack_start(*_failedChips, Gtk::PACK_SHRINK);
  body->pack_start(*_failedRow, Gtk::PACK_SHRINK);

  auto* table = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  table->set_name("e2e_pdf_table");
  // Gives the table a fixed height to ask for, so a long result scrolls inside its own area with
  // the column heads staying in view above it.
  table->set_size_request(-1, 400);
  setWidgetCss(*table, "border: 1px solid " + cssOf(palette.cardBorder) + "; border-radius: 8px;");
  // Margins, spacing and column widths must match those of the rows in updateTable. With a margin
  // of 8, a first column of 60 and gaps of 8, the spelling starts at 76 and, 180 wide, puts the
  // meaning at 264. The widths are minimums, so a wider cell pushes its neighbours to the right.
  auto* heads = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  heads->set_margin_start(8);
  heads->set_margin_end(8);
  heads->set_margin_top(6);
  heads->set_margin_bottom(6);
  const std::string headCss = "font-weight: bold; color: " + cssOf(palette.textSecondary) + ";";
  auto& seqHead = pdfStartLabel(cssLabel("序号", headCss));
  seqHead.set_size_request(60, -1);
  heads->pack_start(seqHead, Gtk::PACK_SHRINK);
  auto& spellHead = pdfStartLabel(cssLabel("单词拼写", headCss));
  spellHead.set_size_request(180, -1);
  heads->pack_start(spellHead, Gtk::PACK_SHRINK);
  heads->pack_start(pdfStartLabel(cssLabel("中文释义", headCss)), true, true);
  table->pack_start(*heads, Gtk::PACK_SHRINK);
  table->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_pdf_table_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _empty = &cssLabel("转换后的结果将显示在这里...", "color: " + cssOf(palette.textSecondary) + "; padding: 24px;",
                     "e2e_pdf_empty");
  _empty->set_no_show_all(true);
  inner->pack_start(*_empty, Gtk::PACK_SHRINK);
  // The rows have a box of their own, so clearing them leaves the placeholder label in place.
  _rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _rows->set_name("e2e_pdf_rows");
  inner->pack_start(*_rows, Gtk::PACK_SHRINK);
  scroll->add(*inner);
  table->pack_start(*scroll, true, true);
  body->pack_start(*table, Gtk::PACK_SHRINK);
  body->pack_start(styledLabel("💡 提示：提取完成后，您可以点击“复制全部”，然后前往“AI 词书导入”页面粘贴进行导入。",
                               "font-size: 12px; color: " + cssOf(palette.textSecondary) + ";"),
                   Gtk::PACK_SHRINK);
  return buildSectionCard("edit-find-symbolic", "提取结果预览", *body, "e2e_pdf_result_card");
}

// Draws one of two contents: a prompt with a button for typing a path, or the chosen file's name
// with a button to choose again.
void PdfConvertPage::rebuildFileTile() {
  const auto palette = currentPalette();
  _shownFileName = _state->fileName();
  // Needed for the first draw. With no file chosen, the remembered name already equals the
  // state's, and without this flag update() would leave the tile blank.
  _fileTileBuilt = true;
  clearChildren(*_fileTile);
  if (!_shownFileName) {
    _fileTile->pack_start(tintedIcon("document-send-symbolic", 32, palette.primary), Gtk::PACK_SHRINK);
    auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    text->pack_start(pdfStartLabel(cssLabel("点击选择 PDF 文件", "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";",
                                            "e2e_pdf_file_prompt")),
                     Gtk::PACK_SHRINK);
    text->pack_start(pdfStartLabel(cssLabel("支持啾啾背单词导出的 PDF 词表", "font-size: 12px; color: " +
                                                                                cssOf(palette.textSecondary) + ";")),
                     Gtk::PACK_SHRINK);
    _fileTile->pack_start(*text, true, true);
    auto& manual = pdfFlatButton("手动输入路径", "e2e_pdf_manual_path", palette.primary);
    manual.signal_clicked().connect([this] { run(showPathInputDialog()); });
    _fileTile->pack_end(manual, Gtk::PACK_SHRINK);
  } else {
    _fileTile->pack_start(tintedIcon("x-office-document-symbolic", 32, kPdfRed), Gtk::PACK_SHRINK);
    auto& name = pdfStartLabel(cssLabel(*_shownFileName, "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";",
                                        "e2e_pdf_file_name"));
    // The page does not scroll sideways, so a long file name has to shrink with dots at its end
    // instead of widening the page.
    name.set_ellipsize(Pango::ELLIPSIZE_END);
    name.set_lines(1);
    _fileTile->pack_start(name, true, true);
    auto& again = pdfFlatButton("重新选择", "e2e_pdf_repick", palette.primary);
    again.signal_clicked().connect([this] { run(_state->pickFile()); });
    _fileTile->pack_end(again, Gtk::PACK_SHRINK);
  }
  _fileTile->show_all();
}

// Rebuilds the whole list from a copy of the state's tasks. update() compares that copy by value
// with the next list, so a notification that leaves the tasks alone keeps the present widgets and
// their spinners.
void PdfConvertPage::rebuildTasksSection() {
  const auto palette = currentPalette();
  _shownTasks = _state->tasks();
  _tasksBuilt = true;
  clearChildren(*_tasksBody);
  for (const auto& t : _shownTasks) {
    auto* entry = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    entry->set_name("e2e_pdf_task_" + t.taskId);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    top->pack_start(pdfStartLabel(cssLabel(t.fileName, "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";",
                                           "e2e_pdf_task_name_" + t.taskId)),
                    true, true);
    // Finished is tested first and wins if both flags are set. A task with neither flag counts as
    // running.
    if (t.isFinished) {
      auto& mark = tintedIcon("emblem-ok-symbolic", 18, kPdfGreen);
      mark.set_name("e2e_pdf_task_finished_" + t.taskId);
      top->pack_end(mark, Gtk::PACK_SHRINK);
    } else if (t.isStopped) {
      auto& mark = tintedIcon("media-playback-pause-symbolic", 18, kPdfOrange);
      mark.set_name("e2e_pdf_task_stopped_" + t.taskId);
      top->pack_end(mark, Gtk::PACK_SHRINK);
    } else {
      auto* spin = Gtk::make_managed<Gtk::Spinner>();
      spin->set_name("e2e_pdf_task_running_" + t.taskId);
      spin->start();
      top->pack_end(*spin, Gtk::PACK_SHRINK);
    }
    entry->pack_start(*top, Gtk::PACK_SHRINK);
    // A total below one means the page count is not known yet; this branch also keeps the division
    // below away from zero.
    if (t.totalPages < 1) {
      entry->pack_start(pdfStartLabel(cssLabel("正在准备...", "color: " + cssOf(palette.textSecondary) + ";",
                                               "e2e_pdf_task_progress_" + t.taskId)),
                        Gtk::PACK_SHRINK);
    } else {
      auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
      bar->set_name("e2e_pdf_task_bar_" + t.taskId);
      // The cast avoids integer division: 3 of 12 pages gives 0.25. The clamp holds odd counts in
      // the bar's range, so 13 of 12 gives 1.0.
      bar->set_fraction(std::clamp(static_cast<double>(t.processedPages) / static_cast<double>(t.totalPages), 0.0, 1.0));
      entry->pack_start(*bar, Gtk::PACK_SHRINK);
      entry->pack_start(pdfStartLabel(cssLabel("进度: " + std::to_string(t.processedPages) + " / " +
                                                   std::to_string(t.totalPages) + " 页",
                                               "font-size: 12px; color: " + cssOf(palette.textSecondary) + ";",
                                               "e2e_pdf_task_progress_" + t.taskId)),
                        Gtk::PACK_SHRINK);
    }
    if (t.error) {
      auto& error = styledLabel(*t.error, "color: " + cssOf(kPdfRed) + ";", "e2e_pdf_task_error_" + t.taskId);
      entry->pack_start(error, Gtk::PACK_SHRINK);
    }
    if (!t.failedPages.empty()) {
      auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      chips->pack_start(cssLabel("失败页码:", "color: " + cssOf(palette.textSecondary) + ";"), Gtk::PACK_SHRINK);
      // Pages are strings here, unlike the numbered pages with messages in the result card, so
      // these chips carry no tooltip.
      for (const auto& p : t.failedPages) chips->pack_start(pdfChip("P" + p, "e2e_pdf_task_failed_" + t.taskId + "_" + p), Gtk::PACK_SHRINK);
      entry->pack_start(*chips, Gtk::PACK_SHRINK);
    }
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    actions->set_halign(Gtk::ALIGN_END);
    const std::string id = t.taskId;
    // The flags decide the buttons. A running task gets stop, sync and remove; a stopped one gets
    // resume, sync and remove; a finished one gets remove alone.
    if (!t.isFinished && !t.isStopped) {
      auto& stop = pdfFlatButton("停止", "e2e_pdf_task_stop_" + id, kPdfOrange);
      stop.signal_clicked().connect([this, id] { run(_state->stopTask(id)); });
      actions->pack_start(stop, Gtk::PACK_SHRINK);
    }
    if (t.isStopped && !t.isFinished) {
      auto& resume = pdfFlatButton("继续/重试", "e2e_pdf_task_resume_" + id, palette.primary);
      // Captures the whole entry by value, because the dialog needs both the id and the processed
      // page count, and `_shownTasks` may be replaced before the click.
      resume.signal_clicked().connect([this, t] { run(showResumeDialog(t)); });
      actions->pack_start(resume, Gtk::PACK_SHRINK);
    }
    if (!t.isFinished) {
      auto& sync = pdfFlatButton("同步结果", "e2e_pdf_task_sync_" + id, palette.primary);
      sync.signal_clicked().connect([this, id] { run(_state->syncTask(id)); });
      actions->pack_start(sync, Gtk::PACK_SHRINK);
    }
    auto& remove = pdfFlatButton("移除", "e2e_pdf_task_remove_" + id, kPdfRed);
    remove.signal_clicked().connect([this, id] { run(_state->removeTask(id)); });
    actions->pack_start(remove, Gtk::PACK_SHRINK);
    entry->pack_start(*actions, Gtk::PACK_SHRINK);
    _tasksBody->pack_start(*entry, Gtk::PACK_SHRINK);
    _tasksBody->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  }
  _tasksBody->show_all();
}

// Appends rows instead of redrawing the table, which keeps growing results cheap. `_rowsShown` is
// both the number of rows built and the index of the next word. With 50 rows shown and 80 words of
// the same generation, words 50 to 79 are added.
void PdfConvertPage::updateTable() {
  const auto palette = currentPalette();
  const auto& words = _state->words();
  // A new generation or a shorter list means the existing rows no longer match, so the table
  // starts again from zero. A word changed in place, with the same generation and length, goes
  // unnoticed here; such a change needs a new generation.
  if (_tableGeneration != _state->wordListGeneration() || words.size() < _rowsShown) {
    clearChildren(*_rows);
    _rowsShown = 0;
    _tableGeneration = _state->wordListGeneration();
  }
  const Color tint = palette.primary.withOpacity(0.06);
  for (; _rowsShown < words.size(); ++_rowsShown) {
    const auto& w = words[_rowsShown];
    const std::string base = "e2e_pdf_row_" + std::to_string(w.seq);
    auto* row = Gtk::make_managed<Gtk::EventBox>();
    row->set_name(base);
    // Words from odd pages get the tint and those from even pages stay plain, so the page breaks
    // show: page 3 is tinted, page 4 is not.
    if (w.page % 2 != 0) setWidgetCss(*row, "background-color: " + cssOf(tint) + ";");
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->set_margin_start(8);
    line->set_margin_end(8);
    line->set_margin_top(4);
    line->set_margin_bottom(4);
    auto* seq = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    seq->set_size_request(60, -1);
    seq->pack_start(pdfStartLabel(cssLabel(std::to_string(w.seq), "color: " + cssOf(palette.textPrimary) + ";", base + "_seq")),
                    Gtk::PACK_SHRINK);
    seq->pack_start(pdfStartLabel(cssLabel("P" + std::to_string(w.page), "font-size: 10px; color: " + cssOf(palette.textSecondary) + ";",
                                           base + "_page")),
                    Gtk::PACK_SHRINK);
    line->pack_start(*seq, Gtk::PACK_SHRINK);
    auto& spell = pdfStartLabel(cssLabel(w.spell, "font-weight: bold; color: " + cssOf(palette.textPrimary) + ";", base + "_spell"));
    spell.set_size_request(180, -1);
    line->pack_start(spell, Gtk::PACK_SHRINK);
    auto& meaning = pdfStartLabel(cssLabel(w.meaning, "color: " + cssOf(palette.textPrimary) + ";", base + "_meaning"));
    // A long meaning wraps and makes its row taller, since the table cannot scroll sideways.
    meaning.set_line_wrap(true);
    line->pack_start(meaning, true, true);
    row->add(*line);
    // Rows added after the constructor's show_all start hidden, so each one is shown as it is
    // made.
    row->show_all();
    _rows->pack_start(*row, Gtk::PACK_SHRINK);
  }
  _empty->set_visible(words.empty());
}

// Runs once from the constructor and again on each notification, so it must be safe to repeat.
// Parts that are costly to rebuild, or that would signal back to the state, are compared first.
void PdfConvertPage::update() {
  if (!_fileTileBuilt || _shownFileName != _state->fileName()) rebuildFileTile();
  // Typing has already put this text in the state, so the two are equal and the field is left
  // alone. Setting it regardless would disturb the caret and fire the changed signal again.
  if (_startPage->get_text() != _state->startPageText()) _startPage->set_text(_state->startPageText());
  const bool creating = _state->creating();
  _create->set_sensitive(_state->canCreate());
  _createLabel->set_text(creating ? "正在创建..." : "创建解析任务");
  _createSpinner->set_visible(creating);
  _cancel->set_visible(creating);

  // Shown whole by the constructor, hidden here while there are no tasks.
  _tasksCard->set_visible(!_state->tasks().empty());
  // The built flag forces the first draw; after that a difference in the task list decides.
  if (!_tasksBuilt || _shownTasks != _state->tasks()) rebuildTasksSection();

  _syncSpinner->set_visible(_state->syncing());
  _header->set_text(pdfResultHeader(_state->words().size(), _state->currentPage(), _state->totalPages()));
  if (_includeMeaning->get_active() != _state->includeMeaning()) _includeMeaning->set_active(_state->includeMeaning());
  _copy->set_sensitive(!_state->words().empty());
  // No built flag is needed here: an empty `_shownFailed` already matches an empty chip box. The
  // comparison covers the messages too, so a changed message refreshes its tooltip.
  if (_shownFailed != _state->failedPages()) {
    _shownFailed = _state->failedPages();
    clearChildren(*_failedChips);
    for (const auto& [page, message] : _shownFailed)
      _failedChips->pack_start(pdfChip("P" + std::to_string(page), "e2e_pdf_failed_" + std::to_string(page), message),
                               Gtk::PACK_SHRINK);
    _failedChips->show_all();
  }
  _failedRow->set_visible(!_shownFailed.empty());
  updateTable();
}

Task<void> PdfConvertPage::showPathInputDialog() {
  // The token and the state are copied into the coroutine before it suspends. The page may be
  // destroyed while the dialog is open, so nothing after the co_await may go through `this`.
  const auto alive = _lifetime.token();
  auto state = _state;
  const auto path = co_await pdfTextDialog(
      "e2e_pdf_path_dialog", "手动输入 PDF 路径", "请输入 PDF 文件的完整路径：", "", "/path/to/your/words.pdf", "", "确定",
      [](const std::string& text) { return !text::trim(text).empty(); }, false);
  // A cancel gives no path, and a dead token means the page has closed; in either case the state
  // is left alone. Trimming serves the check alone: choosePath gets the text as typed.
  if (path && alive) state->choosePath(*path);
}

// Takes the entry by value, so it lives in the coroutine's frame and survives a rebuild of the
// task list that destroys the button behind it.
Task<void> PdfConvertPage::showResumeDialog(PdfTaskEntry task) {
  const auto alive = _lifetime.token();
  auto state = _state;
  // Suggests the page after the last one processed: 7 processed pages give "8". Any text is
  // accepted, even an empty one, which still differs from a cancel because it holds a value.
  // Interpreting it is left to resumeAndSync.
  const auto text = co_await pdfTextDialog(
      "e2e_pdf_resume_dialog", "恢复任务", "请指定起始页码（默认为上次失败位置）：", std::to_string(task.processedPages + 1),
      "", "起始页码", "确定恢复", [](const std::string&) { return true; }, true);
  if (text && alive) co_await state->resumeAndSync(task.taskId, *text);
}

// Each opening of the screen makes its own dependencies and its own state, so two visits share no
// page state. The file chooser and the clipboard are filled in here, which lets PdfConvertState
// reach them through plain callbacks.
void registerPdfConvertScreen() {
  AdminScreens::registerScreen("PdfConvertPage", [](const RoutePage&) -> Gtk::Widget* {
    auto deps = pdfConvertAppDeps();
    deps.pickPdf = [] { return pickPdfWithFileSelector(); };
    deps.setClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); };
    return Gtk::make_managed<PdfConvertPage>(std::make_shared<PdfConvertState>(std::move(deps)));
  });
}

}  // namespace vokra
