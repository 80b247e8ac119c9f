/*
 * Draws the Excel import screen from ImportFromExcelState and passes the user's actions back to
 * it. A change in the state calls onChanged, which queues an update(); that takes the state's
 * current view and gives it to Impl::show, which leaves the body alone, refreshes the preview in
 * place, or empties the body and builds another view. Clicks start a task of the state or call one
 * of its methods. The widget pointers in Impl belong to the view in the body, so the tick that
 * builds preview rows has to stop before that view is taken out. Long previews are built and
 * destroyed in slices to keep the main loop free.
 */
#include "app/page/word_list/import_from_excel_page.h"

#include <chrono>
#include <limits>

#include "app/page/word_list/column_mapping_sheet.h"
#include "app/router/app_router.h"
#include "app/services/external/external_file_service.h"
#include "app/theme/dark_mode.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame_drawn.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "app/widget/before_next_frame.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using ExcelView = ExcelImportView;

// Both members point at string literals, which lets the table below be constexpr; buildStart turns
// each entry into one row of the hint card, in table order.
struct ExcelHintLine {
  const char* name;
  const char* explanation;
};
constexpr ExcelHintLine kExcelHintLines[] = {
    {"单词", "必填，英文拼写"},
    {"释义", "可选，多个义项用分号「;」分隔"},
    {"词性", "可选，如 n. / v. / adj."},
    {"单元", "可选，用于按单元分组"},
    {"其他", "音标、例句、序号等列会自动忽略"},
};

// The string ends with a semicolon, so a caller can append further declarations to it, as the row
// list does with its own padding.
std::string excelCardCss(const AppThemeConfig& p) {
  return "background-color: " + cssOf(p.isDark ? Color(0xFF252D3Bu) : Color(0xFFFFFFFFu)) +
         "; border-radius: 14px; border: 1px solid " + cssOf(p.cardBorder) + "; padding: 14px;";
}

// The card is a managed widget without a parent: the caller has to pack it, and the container then
// owns it. With no name given the widget keeps its default one.
Gtk::Box& excelCard(const AppThemeConfig& p, const std::string& name = {}) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  if (!name.empty()) card->set_name(name);
  setWidgetCss(*card, excelCardCss(p));
  return *card;
}

// The theme may paint buttons with a background image, which would lie over the background colour;
// switching it off lets the primary colour show.
Gtk::Button& excelFilledButton(const std::string& label, const std::string& name, const AppThemeConfig& p) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, "background-image: none; background-color: " + cssOf(p.primary) +
                       "; color: #FFFFFF; border-radius: 12px; padding: 12px; font-size: 15px; font-weight: bold;");
  return *b;
}

// The alignment on the widget keeps the label at the start of its space, and xalign keeps the text
// at the start inside the label when the label is wider than the text.
Gtk::Label& excelStartLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_halign(Gtk::ALIGN_START);
  l.set_xalign(0);
  return l;
}

// What a refresh has to reach in one built row. The entry at index i of `rows` belongs to the
// state's row i, and selectableShown remembers which colour the spelling has, so that only a
// changed row is styled again.
struct ExcelRowWidgets {
  int rowNumber = 0;
  Gtk::CheckButton* check = nullptr;
  Gtk::Label* spell = nullptr;
  bool selectableShown = true;
};

// The number is rewritten on each refresh; the block around number and caption is kept too, so
// that a count can be hidden together with its caption.
struct ExcelCountWidgets {
  Gtk::Box* block = nullptr;
  Gtk::Label* number = nullptr;
};

// Takes `whole` out of `from` and destroys it a few of `many`'s children each frame, then the rest: a
// preview of hundreds of rows destroyed at once holds the loop.
void destroyInPieces(Gtk::Container& from, Gtk::Widget& whole, Gtk::Container& many) {
  // The number of rows destroyed in one turn of the 4 ms timer. With 300 rows, turns one to nine
  // take 30 each and go on; the tenth finds 30, takes them and also destroys what is left of the
  // tree.
  constexpr std::size_t kPerFrame = 30;
  // Removing the tree from its parent drops the parent's reference, which could be the last one.
  // These two references keep the tree and its row box valid until the timer's last turn gives
  // them back.
  auto* kept = GTK_WIDGET(g_object_ref(whole.gobj()));
  auto* rows = GTK_CONTAINER(g_object_ref(many.gobj()));
  from.remove(whole);
  Glib::signal_timeout().connect(
      [kept, rows] {
        // The returned list is a copy of the container's own, so destroying children while walking
        // it is fine. The caller frees the list nodes, not the widgets.
        GList* children = gtk_container_get_children(rows);
        std::size_t n = 0;
        for (GList* l = children; l && n < kPerFrame; l = l->next, ++n) gtk_widget_destroy(GTK_WIDGET(l->data));
        // The list was taken before this turn's rows were destroyed, so its length is the count at
        // the start of the turn: 31 asks for another turn, 30 does not.
        const bool more = g_list_length(children) > kPerFrame;
        g_list_free(children);
        if (more) return true;
        gtk_widget_destroy(kept);
        g_object_unref(rows);
        g_object_unref(kept);
        return false;
      },
      4);
}

}  // namespace

// The page's widgets and the logic that swaps them. The pointers do not own anything: each one is
// set by the build function of its view and is good only as long as that view is in the body.
struct ImportFromExcelPage::Impl {
  ImportFromExcelPage* page = nullptr;
  ImportFromExcelPageOptions options;
  // Read once when the page is made, so that views built later on the same page use the same
  // colours as the first.
  AppThemeConfig palette = currentPalette();
  Gtk::Button* reselect = nullptr;
  Gtk::Box* body = nullptr;
  // Empty until the first show(), so the first call builds a view whatever the state reports.
  std::optional<ExcelView> shown;
  // The loading flag and the number of targets that the built list stands for; show() compares it
  // to learn whether the target list has to be built again.
  std::string targetsShown;

  // The preview's parts, kept while it shows.
  Gtk::Label* fileName = nullptr;
  Gtk::Label* fileMeta = nullptr;
  Gtk::Button* changeTarget = nullptr;
  Gtk::Label* recognition = nullptr;
  ExcelCountWidgets ready, fresh, existing, invalid;
  Gtk::Switch* updateSwitch = nullptr;
  // True only while refreshPreview writes the switch. The switch's handler cannot otherwise tell
  // that write from a choice of the user.
  bool settingSwitch = false;
  Gtk::Box* rowList = nullptr;
  Gtk::Label* note = nullptr;
  Gtk::Label* selected = nullptr;
  Gtk::Button* importButton = nullptr;
  // The state's rowsVersion() that the built rows belong to. The largest value stands for "none
  // built", which makes the next refresh build them.
  std::uint64_t rowsShown = std::numeric_limits<std::uint64_t>::max();
  std::vector<ExcelRowWidgets> rows;  // the preview's rows built so far, in order
  // Rows built right away when a new list starts. The same number is the limit above which show()
  // destroys an old preview in pieces.
  static constexpr std::size_t kRowsAtOnce = 12;
  static constexpr std::chrono::milliseconds kRowsBudget{8};  // of row building in a frame
  // The id of the running tick callback, 0 when no rows are waiting to be built.
  guint rowsTick = 0;

  // Stays set after the sheet has closed, so isOpen() has to be asked before taking it for a
  // visible one.
  std::shared_ptr<BottomSheet> sheet;
  // Made at the first change. Its callback holds the bare page pointer, which is why the
  // destructor drops it before anything else of the state is torn down.
  std::unique_ptr<CoalescedRun> queuedUpdate;
  // Set by the first accepted click on "完成" and never reset: the page closes once.
  bool closing = false;

  ImportFromExcelState& state() { return page->state(); }
  template <class T>
  void start(Task<T> task) {
    // The task gets a share in the state, so a task still running when the page goes keeps the
    // state's memory valid. The page itself is not kept alive by it.
    engine::detachKeepingAlive(std::move(task), page->_state);
  }

  // ---- start view
  Gtk::Widget& buildStart() {
    const auto& p = palette;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    box->set_name("e2e_excel_start");
    box->set_border_width(20);
    auto& icon = cssLabel("▦", "color: " + cssOf(p.primary) + "; font-size: 56px;");
    box->pack_start(icon, Gtk::PACK_SHRINK);
    box->pack_start(cssLabel("选择你的 Excel 词表", "color: " + cssOf(p.textPrimary) + "; font-size: 20px; font-weight: bold;",
                             "e2e_excel_start_title"),
                    Gtk::PACK_SHRINK);
    auto& intro = cssLabel("支持 .xlsx，自动识别各列含义，无需调整格式\n旧版 .xls 请先用 Excel / WPS 另存为 .xlsx",
                           "color: " + cssOf(p.textSecondary) + "; font-size: 13px;");
    intro.set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(intro, Gtk::PACK_SHRINK);

    auto& hint = excelCard(p, "e2e_excel_hint_card");
    hint.pack_start(excelStartLabel("会自动识别这些列", "color: " + cssOf(p.textPrimary) + "; font-size: 15px; font-weight: bold;"),
                    Gtk::PACK_SHRINK);
    for (const auto& line : kExcelHintLines) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
      auto& name = excelStartLabel(line.name, "color: " + cssOf(p.primary) + "; font-size: 14px; font-weight: bold;");
      // Each hint line is a box of its own, with no column shared between them; the common minimum
      // width makes the explanations start at the same place.
      name.set_size_request(44, -1);
      row->pack_start(name, Gtk::PACK_SHRINK);
      row->pack_start(excelStartLabel(line.explanation, "color: " + cssOf(p.textSecondary) + "; font-size: 13px;"), true, true);
      hint.pack_start(*row, Gtk::PACK_SHRINK);
    }
    hint.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    auto& foot = excelStartLabel("列顺序、表头名称都不限，识别不准可在下一步手动指定",
                            "color: " + cssOf(p.textMuted) + "; font-size: 12px;");
    foot.set_line_wrap(true);
    hint.pack_start(foot, Gtk::PACK_SHRINK);
    box->pack_start(hint, Gtk::PACK_SHRINK);

    // An empty box that takes the spare height and so pushes the button to the bottom of the page.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    box->pack_start(*spacer, true, true);
    auto& pick = excelFilledButton("选择 Excel 文件", "e2e_excel_pick", p);
    pick.signal_clicked().connect([this] { start(state().pickFile()); });
    box->pack_start(pick, Gtk::PACK_SHRINK);
    return *box;
  }

  // ---- target list
  Gtk::Widget& buildTargets() {
    const auto& p = palette;
    auto& s = state();
    // The spinner also covers the time before loading has begun, when there is no list yet. Past
    // this line the list exists, and the dereference further down relies on that.
    if (s.loadingTargets() || !s.targets()) return centredSpinner("e2e_excel_targets_loading");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    box->set_name("e2e_excel_targets");
    box->set_border_width(20);
    box->pack_start(excelStartLabel("选择接收这个文件的词表", "color: " + cssOf(p.textPrimary) + "; font-size: 18px; font-weight: bold;"),
                    Gtk::PACK_SHRINK);
    // The file's name is shown only when the state has an external file; otherwise the label stays
    // empty.
    auto& file = excelStartLabel(s.externalFile() ? s.externalFile()->name : std::string(),
                            "color: " + cssOf(p.textSecondary) + "; font-size: 13px;", "e2e_excel_targets_file");
    file.set_ellipsize(Pango::ELLIPSIZE_END);
    box->pack_start(file, Gtk::PACK_SHRINK);
    const auto& targets = *s.targets();
    // An empty list is a finished answer, unlike the missing list above: it gets a message in
    // place of the card.
    if (targets.empty()) {
      box->pack_start(excelStartLabel("没有可导入的词表，「生词本」缺失", "color: " + cssOf(p.textMuted) + "; font-size: 14px;",
                                 "e2e_excel_targets_empty"),
                      Gtk::PACK_SHRINK);
      return *box;
    }
    auto& card = excelCard(p, "e2e_excel_targets_card");
    // The card's usual gap of 8 is taken away so that the entries, each with its own button
    // padding, follow each other directly.
    card.set_spacing(0);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // A copy, which the click handler then holds by value: a click does not depend on the
      // state's list still being the one these entries were built from.
      const ExcelImportTarget target = targets[i];
      auto* entry = Gtk::make_managed<Gtk::Button>();
      entry->set_relief(Gtk::RELIEF_NONE);
      entry->set_name("e2e_excel_target_" + std::to_string(i));
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
      auto& name = excelStartLabel(target.name, "color: " + cssOf(p.textPrimary) + "; font-size: 15px;");
      name.set_ellipsize(Pango::ELLIPSIZE_END);
      texts->pack_start(name, Gtk::PACK_SHRINK);
      texts->pack_start(excelStartLabel(std::to_string(target.wordCount) + " 词", "color: " + cssOf(p.textMuted) + "; font-size: 12px;"),
                        Gtk::PACK_SHRINK);
      row->pack_start(*texts, true, true);
      row->pack_start(cssLabel("›", "color: " + cssOf(p.textMuted) + "; font-size: 20px;"), Gtk::PACK_SHRINK);
      entry->add(*row);
      entry->signal_clicked().connect([this, target] { start(state().selectTarget(target)); });
      card.pack_start(*entry, Gtk::PACK_SHRINK);
    }
    box->pack_start(card, Gtk::PACK_SHRINK);
    return *box;
  }

  // Serves both waiting views, the loading of targets and the parsing of a file. The spinner has
  // to be started here, since GTK draws a new one standing still.
  Gtk::Widget& centredSpinner(const std::string& name) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name(name);
    spinner->set_size_request(36, 36);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    return *spinner;
  }

  // ---- preview
  ExcelCountWidgets countBlock(Gtk::Box& into, const std::string& label, const std::string& key, Color colour) {
    // The zero is only a placeholder: the returned pointers let refreshPreview write the real
    // count. The block is packed to expand, so the blocks share the width of the row.
    ExcelCountWidgets w;
    w.block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    w.number = &cssLabel("0", "color: " + cssOf(colour) + "; font-size: 20px; font-weight: bold;", "e2e_excel_count_" + key);
    w.block->pack_start(*w.number, Gtk::PACK_SHRINK);
    w.block->pack_start(cssLabel(label, "color: " + cssOf(palette.textSecondary) + "; font-size: 12px;"), Gtk::PACK_SHRINK);
    into.pack_start(*w.block, true, true);
    return w;
  }

  // Builds the preview with empty texts and stores pointers to the parts that change; show() calls
  // refreshPreview afterwards to fill them. The cards and rows lie in the scroller, while the
  // bottom bar is packed outside it and stays in place when the user scrolls.
  Gtk::Widget& buildPreview() {
    const auto& p = palette;
    auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    outer->set_name("e2e_excel_preview");
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_name("e2e_excel_preview_scroll");
    // With no horizontal scrolling the content is held to the window's width, so long labels are
    // shortened with an ellipsis and do not run off to the side.
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    content->set_border_width(16);

    auto& fileCard = excelCard(p, "e2e_excel_file_card");
    auto* fileRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* fileTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    fileName = &excelStartLabel("", "color: " + cssOf(p.textPrimary) + "; font-size: 15px; font-weight: bold;", "e2e_excel_file_name");
    // Cut in the middle, so that both the start of the name and its ending stay readable.
    fileName->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    fileMeta = &excelStartLabel("", "color: " + cssOf(p.textSecondary) + "; font-size: 12px;", "e2e_excel_file_meta");
    fileMeta->set_ellipsize(Pango::ELLIPSIZE_END);
    fileTexts->pack_start(*fileName, Gtk::PACK_SHRINK);
    fileTexts->pack_start(*fileMeta, Gtk::PACK_SHRINK);
    fileRow->pack_start(*fileTexts, true, true);
    changeTarget = Gtk::make_managed<Gtk::Button>("更换");
    changeTarget->set_name("e2e_excel_change_target");
    changeTarget->set_valign(Gtk::ALIGN_CENTER);
    changeTarget->signal_clicked().connect([this] { state().changeTarget(); });
    fileRow->pack_start(*changeTarget, Gtk::PACK_SHRINK);
    fileCard.pack_start(*fileRow, Gtk::PACK_SHRINK);
    content->pack_start(fileCard, Gtk::PACK_SHRINK);

    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    bar->set_name("e2e_excel_recognition_bar");
    setWidgetCss(*bar, "background-color: " + cssOf(p.subtleBg) + "; border-radius: 10px; padding: 8px 12px;");
    recognition = &excelStartLabel("", "", "e2e_excel_recognition");
    recognition->set_ellipsize(Pango::ELLIPSIZE_END);
    bar->pack_start(*recognition, true, true);
    auto* adjust = Gtk::make_managed<Gtk::Button>("调整");
    adjust->set_name("e2e_excel_adjust");
    adjust->signal_clicked().connect([this] { page->showMappingSheet(); });
    bar->pack_start(*adjust, Gtk::PACK_SHRINK);
    content->pack_start(*bar, Gtk::PACK_SHRINK);

    auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    counts->set_name("e2e_excel_counts");
    // Equal widths for the visible blocks. When the new-word count is hidden, the other three
    // divide the row among themselves.
    counts->set_homogeneous(true);
    ready = countBlock(*counts, "可导入", "ready", p.primary);
    fresh = countBlock(*counts, "新词", "new", Color(0xFF10B981u));
    existing = countBlock(*counts, "已存在", "existing", Color(0xFF8A9A96u));
    invalid = countBlock(*counts, "格式错误", "invalid", Color(0xFFE54D3Bu));
    content->pack_start(*counts, Gtk::PACK_SHRINK);

    auto& switchCard = excelCard(p);
    auto* switchRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* switchTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    switchTexts->pack_start(excelStartLabel("同时更新已有单词的释义", "color: " + cssOf(p.textPrimary) + "; font-size: 14px;"),
                            Gtk::PACK_SHRINK);
    switchTexts->pack_start(excelStartLabel("开启后会勾选并覆盖已存在单词的释义", "color: " + cssOf(p.textMuted) + "; font-size: 12px;"),
                            Gtk::PACK_SHRINK);
    switchRow->pack_start(*switchTexts, true, true);
    updateSwitch = Gtk::make_managed<Gtk::Switch>();
    updateSwitch->set_name("e2e_excel_update_switch");
    updateSwitch->set_valign(Gtk::ALIGN_CENTER);
    updateSwitch->property_active().signal_changed().connect([this] {
      // The property's signal fires for a write from the code as well as for a click. Without the
      // flag, showing the state's value would be sent back to the state as a new choice.
      if (!settingSwitch) state().setUpdateMeanings(updateSwitch->get_active());
    });
    switchRow->pack_start(*updateSwitch, Gtk::PACK_SHRINK);
    switchCard.pack_start(*switchRow, Gtk::PACK_SHRINK);
    content->pack_start(switchCard, Gtk::PACK_SHRINK);

    rowList = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    rowList->set_name("e2e_excel_rows");
    // The second padding comes later in the same style and so replaces the card's 14px: the rows
    // reach the card's sides and keep 4px above and below.
    setWidgetCss(*rowList, excelCardCss(p) + " padding: 4px 0;");
    content->pack_start(*rowList, Gtk::PACK_SHRINK);
    note = &excelStartLabel("", "color: " + cssOf(p.textMuted) + "; font-size: 12px;", "e2e_excel_preview_note");
    note->set_line_wrap(true);
    // Keeps the note hidden through the body's show_all(); refreshPreview shows it when the state
    // has a text for it.
    note->set_no_show_all(true);
    content->pack_start(*note, Gtk::PACK_SHRINK);

    scroll->add(*content);
    outer->pack_start(*scroll, true, true);

    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    bottom->set_name("e2e_excel_bottom_bar");
    bottom->set_border_width(12);
    setWidgetCss(*bottom, "background-color: " + cssOf(p.isDark ? Color(0xFF1E2533u) : Color(0xFFFFFFFFu)) + ";");
    selected = &cssLabel("", "color: " + cssOf(p.textSecondary) + "; font-size: 13px;", "e2e_excel_selected");
    bottom->pack_start(*selected, Gtk::PACK_SHRINK);
    importButton = &excelFilledButton("", "e2e_excel_import", p);
    importButton->signal_clicked().connect([this] { start(state().import()); });
    bottom->pack_start(*importButton, true, true);
    outer->pack_start(*bottom, Gtk::PACK_SHRINK);
    // The row box is new and empty, even if the state's rows have not changed since the last
    // preview. Without this reset the refresh would take the update path and reach for the widgets
    // of the earlier list.
    rowsShown = std::numeric_limits<std::uint64_t>::max();
    return *outer;
  }

  // Sets the colour and the record of it together. The refresh loop trusts selectableShown, so a
  // colour changed elsewhere without it would not be corrected.
  void styleSpell(ExcelRowWidgets& w, bool selectable) {
    w.selectableShown = selectable;
    setWidgetCss(*w.spell, "color: " + cssOf(selectable ? palette.textPrimary : palette.textMuted) + "; font-size: 15px;");
  }

  // The rows of a new classification: those the first screen shows at once, the rest a few each frame
  // until the preview's rows are all there (hundreds built in one go would hold the loop).
  void rebuildRows() {
    auto& s = state();
    // Comes first: a tick left over from the earlier list would go on beside the new one, and its
    // id would be overwritten, so that it could no longer be removed.
    stopBuildingRows();
    // The box and the vector are emptied together, since `rows` points at widgets that go with the
    // box's children.
    clearChildren(*rowList);
    rows.clear();
    if (s.rows().empty()) {
      auto& empty = cssLabel("没有解析到可导入的内容", "color: " + cssOf(palette.textMuted) + "; font-size: 14px;",
                             "e2e_excel_rows_empty");
      empty.set_margin_top(24);
      empty.set_margin_bottom(24);
      rowList->pack_start(empty, Gtk::PACK_SHRINK);
    }
    while (rows.size() < std::min(kRowsAtOnce, s.previewCount())) buildRow(rows.size());
    // Shows the first batch in one go; buildMoreRows shows each later row itself. With a
    // previewCount() of 40, 12 rows are built here and 28 are left to the tick; with 9, all are
    // built here and no tick is started.
    rowList->show_all();
    if (rows.size() < s.previewCount())
      rowsTick = rowList->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) { return buildMoreRows(); });
  }

  // One frame's share of row building. Returning true keeps the tick for the next frame, false
  // ends it. The next row is always rows.size(), so the work goes on where the last frame stopped.
  bool buildMoreRows() {
    auto& s = state();
    // The clock is read before each row, not during one, so a slow row can run past this limit but
    // no further row is begun after it.
    const auto until = std::chrono::steady_clock::now() + kRowsBudget;
    while (rows.size() < s.previewCount() && std::chrono::steady_clock::now() < until) buildRow(rows.size())->show_all();
    if (rows.size() < s.previewCount()) return true;
    // GTK removes a tick callback that returns false. The id is cleared with it so that
    // stopBuildingRows does not try to remove it a second time.
    rowsTick = 0;
    return false;
  }

  // Does nothing when no tick is running. The callback holds `this` and adds to rowList, so this
  // has to be called before the list is refilled, before the view is replaced and before the page
  // is destroyed.
  void stopBuildingRows() {
    if (rowsTick && rowList) rowList->remove_tick_callback(rowsTick);
    rowsTick = 0;
  }

  // The preview's row `i`, in the state it has now, added under the ones before it.
  Gtk::Widget* buildRow(std::size_t i) {
    auto& s = state();
    const ExcelImportRow& row = s.rows()[i];
    // The click handler keeps this number and not the index or a reference to the row, because the
    // state may have other rows by the time of the click.
    const int number = row.rowNumber;
    auto* tap = Gtk::make_managed<Gtk::EventBox>();
    tap->set_name("e2e_excel_row_" + std::to_string(number));
    // The event box lies above its content, so the check box gets no clicks of its own. A click
    // anywhere on the row goes to the handler below, and the tick changes when the state has
    // changed.
    tap->set_above_child(true);
    tap->add_events(Gdk::BUTTON_RELEASE_MASK);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    line->set_border_width(8);
    ExcelRowWidgets w{.rowNumber = number};
    w.check = Gtk::make_managed<Gtk::CheckButton>();
    w.check->set_name("e2e_excel_check_" + std::to_string(number));
    // Without focus the check box cannot be switched from the keyboard either, which would change
    // the tick past the state.
    w.check->set_can_focus(false);
    w.check->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*w.check, Gtk::PACK_SHRINK);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    // A row without a spelling still gets a visible text to stand for it. The style is left empty
    // because styleSpell sets it below.
    w.spell = &excelStartLabel(row.spell.empty() ? std::string("（空）") : row.spell, "");
    w.spell->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*w.spell, Gtk::PACK_SHRINK);
    if (!row.meaning.empty()) {
      auto& meaning = excelStartLabel(row.meaning, "color: " + cssOf(palette.textSecondary) + "; font-size: 12px;");
      meaning.set_ellipsize(Pango::ELLIPSIZE_END);
      texts->pack_start(meaning, Gtk::PACK_SHRINK);
    }
    line->pack_start(*texts, true, true);
    // A row without a state label gets no widget for it. The label comes as a pair: the text
    // first, then its colour as CSS text.
    if (auto label = s.rowLabel(row))
      line->pack_start(cssLabel(label->first, "color: " + label->second + "; font-size: 12px; font-weight: bold;",
                                "e2e_excel_state_" + std::to_string(number)),
                       Gtk::PACK_SHRINK);
    tap->add(*line);
    tap->signal_button_release_event().connect([this, number](GdkEventButton* e) {
      // Only the primary button toggles the row, but a release of another button is marked as
      // handled as well.
      if (e->button == 1) state().toggleRow(number);
      return true;
    });
    // Colour and tick are read at the moment of building. A row built some frames after the first
    // ones therefore has any choice made in between, which the refresh could not give it while it
    // did not exist.
    styleSpell(w, s.isSelectable(row));
    w.check->set_active(s.isTicked(row));
    // Appended in building order, which keeps the index here equal to the index in the state's
    // rows; both refreshPreview and the choice of the next row to build depend on it.
    rows.push_back(w);
    rowList->pack_start(*tap, Gtk::PACK_SHRINK);
    return tap;
  }

  // Writes the state's present values into the preview's widgets. It needs buildPreview to have
  // run and works on the view in the body: show() calls it right after building and again for each
  // update while the preview stays.
  void refreshPreview() {
    auto& s = state();
    fileName->set_text(s.fileName().value_or(""));
    fileMeta->set_text(s.fileMetaText());
    changeTarget->set_visible(s.canChangeTarget());
    // No text means that the column of words was not recognised; the bar then asks the user to
    // choose it by hand, in the error colour.
    if (auto text = s.recognitionText()) {
      recognition->set_text("✓ " + *text);
      setWidgetCss(*recognition, "color: " + cssOf(palette.textPrimary) + "; font-size: 13px;");
    } else {
      recognition->set_text("未能识别「单词」列，请手动指定");
      setWidgetCss(*recognition, "color: #E54D3B; font-size: 13px;");
    }
    ready.number->set_text(std::to_string(s.readyCount()));
    fresh.number->set_text(std::to_string(s.newCount()));
    // Only the count of new words disappears at zero; the other three stay and show 0.
    fresh.block->set_visible(s.newCount() > 0);
    existing.number->set_text(std::to_string(s.existingCount()));
    invalid.number->set_text(std::to_string(s.invalidCount()));
    // set_active() runs the switch's handler before it returns, so raising the flag around this
    // one call is enough.
    settingSwitch = true;
    updateSwitch->set_active(s.updateMeanings());
    settingSwitch = false;
    updateSwitch->set_sensitive(!s.importing());
    // A new version means other rows, which need other widgets. With the same version only ticks
    // and colours can differ, and those are changed in place, which also keeps the scroll
    // position.
    if (s.rowsVersion() != rowsShown) {
      rowsShown = s.rowsVersion();
      rebuildRows();
    } else {
      // While the tick is still building, fewer rows exist than the state has: with 12 built out
      // of 300 the loop touches 12, and the others read the state when they are built.
      for (std::size_t i = 0; i < rows.size() && i < s.rows().size(); ++i) {
        const ExcelImportRow& row = s.rows()[i];
        if (s.isSelectable(row) != rows[i].selectableShown) styleSpell(rows[i], s.isSelectable(row));
        rows[i].check->set_active(s.isTicked(row));
      }
    }
    const auto noteText = s.previewNote();
    note->set_visible(noteText.has_value());
    note->set_text(noteText.value_or(""));
    selected->set_text("已选 " + std::to_string(s.selection().size()) + " 个");
    importButton->set_label(s.importButtonText());
    importButton->set_sensitive(s.canImport());
  }

  // ---- outcome
  Gtk::Widget& buildOutcome() {
    const auto& p = palette;
    // The dereference needs an outcome to be there, so the state may report this view only once it
    // holds one. The copy keeps all lines below to the same result.
    const ExcelImportOutcome o = *state().outcome();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    box->set_name("e2e_excel_outcome");
    box->set_border_width(20);
    box->pack_start(cssLabel("✓", "color: #10B981; font-size: 48px; font-weight: bold;"), Gtk::PACK_SHRINK);
    box->pack_start(cssLabel(std::to_string(o.added), "color: " + cssOf(p.textPrimary) + "; font-size: 40px; font-weight: bold;",
                             "e2e_excel_outcome_added"),
                    Gtk::PACK_SHRINK);
    box->pack_start(cssLabel("个单词已加入", "color: " + cssOf(p.textSecondary) + "; font-size: 14px;"), Gtk::PACK_SHRINK);
    auto& card = excelCard(p, "e2e_excel_outcome_card");
    // Adds one line of caption and number to the card; `key` becomes the end of the number's
    // widget name.
    const auto line = [&](const std::string& label, std::int64_t n, const std::string& key) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->pack_start(excelStartLabel(label, "color: " + cssOf(p.textSecondary) + "; font-size: 14px;"), true, true);
      row->pack_start(cssLabel(std::to_string(n), "color: " + cssOf(p.textPrimary) + "; font-size: 14px; font-weight: bold;",
                               "e2e_excel_outcome_" + key),
                      Gtk::PACK_SHRINK);
      card.pack_start(*row, Gtk::PACK_SHRINK);
    };
    // Added, skipped and invalid are listed even at zero. Created, updated and merged appear only
    // when they happened: with 5 added and 2 created the card has four lines, and the large number
    // above shows 5.
    line("新增", o.added, "new");
    if (o.created > 0) line("自建新词（系统未收录）", o.created, "created");
    if (o.updated > 0) line("已更新释义", o.updated, "updated");
    line("已跳过（词表中已存在）", o.skipped, "skipped");
    line("格式错误（已忽略）", o.invalid, "invalid");
    if (o.merged > 0) line("文件内重复（已合并）", o.merged, "merged");
    box->pack_start(card, Gtk::PACK_SHRINK);
    box->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);
    auto& done = excelFilledButton("完成", "e2e_excel_done", p);
    done.signal_clicked().connect([this] {
      // The flag is raised before the closing is put off, so a second click in the meantime does
      // not queue a second one, which would take away the screen below as well. Without a close
      // function the button does nothing.
      if (closing || !options.close) return;
      closing = true;
      // Not inside the click: closing takes this page down.
      runBeforeNextFrame([close = options.close] { close(std::any(true)); });
    });
    box->pack_start(done, Gtk::PACK_SHRINK);
    return *box;
  }

  // Chooses the smallest change for the reported view. The target list is built again only when
  // its key differs, a preview already shown is refreshed, and another view already shown is left
  // as it is. Everything else replaces the body.
  void show(ExcelView view) {
    auto& s = state();
    if (view == ExcelView::targets) {
      // Going from "loading/none" to "idle/3" keeps the same view but needs the spinner replaced
      // by the list, which comparing the views alone would miss.
      const std::string key = std::string(s.loadingTargets() ? "loading" : "idle") + "/" +
                              (s.targets() ? std::to_string(s.targets()->size()) : "none");
      if (shown == view && key == targetsShown) return;
      targetsShown = key;
    } else if (shown == view) {
      if (view == ExcelView::preview) refreshPreview();
      return;
    }
    // The old row box is about to leave the body, and the tick would go on adding rows to it.
    stopBuildingRows();
    // A preview with more rows than the first batch is taken out here and destroyed over several
    // timer turns; the clearing below then finds the body empty. A shorter one is left to that
    // clearing.
    if (shown == ExcelView::preview && rowList && rows.size() > kRowsAtOnce) {
      for (Gtk::Widget* child : body->get_children()) destroyInPieces(*body, *child, *rowList);
    }
    shown = view;
    clearChildren(*body);
    // The old view's widgets are gone or on their way out. stopBuildingRows and the test above
    // check rowList, so it must not keep pointing at them.
    fileName = nullptr;
    rowList = nullptr;
    Gtk::Widget* built = nullptr;
    switch (view) {
      case ExcelView::outcome: built = &buildOutcome(); break;
      case ExcelView::targets: built = &buildTargets(); break;
      case ExcelView::parsing: built = &centredSpinner("e2e_excel_parsing"); break;
      case ExcelView::preview: built = &buildPreview(); break;
      case ExcelView::start: built = &buildStart(); break;
    }
    body->pack_start(*built, true, true);
    // Has to come before the refresh: show_all() would bring back parts that the refresh hides,
    // such as the button for changing the target or a new-word count of zero.
    body->show_all();
    if (view == ExcelView::preview) refreshPreview();
  }
};

// The state is made before the widgets that use it, and its callbacks are set only when the body
// and the button exist, because an update touches both.
ImportFromExcelPage::ImportFromExcelPage(ExcelImportArgs args, ImportFromExcelPageOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _impl(std::make_unique<Impl>()) {
  set_name("e2e_import_from_excel_page");
  _impl->page = this;
  _impl->options = std::move(options);
  // Moves the dependencies out of the stored options; what is used of the options from here on is
  // `close`.
  _state = std::make_shared<ImportFromExcelState>(std::move(args), ExcelImportDeps::app(std::move(_impl->options.deps)));

  auto* reselect = Gtk::make_managed<Gtk::Button>("重选");
  reselect->set_name("e2e_excel_reselect");
  reselect->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*reselect, "color: #FFFFFF; font-size: 14px;");
  reselect->signal_clicked().connect([this] { _impl->start(_state->pickFile()); });
  // Left out of show_all(), so that update() alone decides whether the button is seen.
  reselect->set_no_show_all(true);
  _impl->reselect = reselect;
  _impl->body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _impl->body->set_name("e2e_excel_body");
  pack_start(*Gtk::make_managed<AppScaffold>(
                 AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>("从 Excel 导入", std::vector<Gtk::Widget*>{reselect}),
                                  .body = _impl->body}),
             true, true);
  show_all();
  _state->onChanged = [this] { scheduleUpdate(); };
  _state->nextFrame = [this] { return frameDrawn(*this); };
  // Fills the body from the state as it is now, so the page has a view even before open() reports
  // its first change.
  update();
  _impl->start(_state->open());
}

// First cuts what could still call into the page: the row tick, the queued update and the state's
// two callbacks, all of which hold the bare pointer. Only then is the state disposed, so a change
// reported while it shuts down finds no page to update.
ImportFromExcelPage::~ImportFromExcelPage() {
  _impl->stopBuildingRows();
  _impl->queuedUpdate.reset();
  _state->onChanged = nullptr;
  _state->nextFrame = nullptr;  // a write still going ends in one go
  _state->dispose();
  // The sheet is not packed into this page, so it is closed explicitly.
  if (_impl->sheet) _impl->sheet->close();
}

// Brings the page in line with the state: first the app bar's button, then the body. The button
// takes no clicks while a file is being parsed.
void ImportFromExcelPage::update() {
  auto& s = *_state;
  _impl->reselect->set_visible(s.showsReselect());
  _impl->reselect->set_sensitive(!s.parsing());
  _impl->show(s.view());
}

// Makes the runner at the first change and uses the same one for later changes, so the page has at
// most one of them.
void ImportFromExcelPage::scheduleUpdate() {
  if (!_impl->queuedUpdate) _impl->queuedUpdate = std::make_unique<CoalescedRun>([this] { update(); });
  _impl->queuedUpdate->schedule();
}

void ImportFromExcelPage::showMappingSheet() {
  // A further click while the sheet is open does not put a second one on top; a sheet that has
  // closed is replaced by a new one.
  if (_impl->sheet && _impl->sheet->isOpen()) return;
  // The sheet's callback can come after the page has gone. The weak pointer keeps the sheet from
  // prolonging the state's life, and a mapping that arrives after the state was disposed is
  // dropped.
  std::weak_ptr<ImportFromExcelState> weak = _state;
  // With no mapping in force yet, the sheet starts from a default one.
  _impl->sheet = ColumnMappingSheet::show(_state->columnOptions(), _state->mapping().value_or(ExcelColumnMapping{}),
                                          [weak](ExcelColumnMapping mapping) {
                                            if (auto s = weak.lock(); s && !s->disposed())
                                              engine::detachKeepingAlive(s->applyMapping(mapping), s);
                                          });
}

// Both lambdas hold the router by reference, so it has to outlive the registration. The route
// reads its arguments from the page's extra; the hook pushes the same route with them for a file
// that comes from outside.
void registerImportFromExcelPage(AppRouter& router) {
  ScreenRegistry::registerScreen("/import_from_excel", [&router](const RoutePage& page) -> Gtk::Widget* {
    ExcelImportArgs args;
    // Opening the route without arguments is allowed: the page then starts with default ones.
    if (const auto* given = page.extraAs<ExcelImportArgs>()) args = *given;
    ImportFromExcelPageOptions options;
    options.close = [&router](std::any result) { router.pop(std::move(result)); };
    auto* screen = Gtk::make_managed<ImportFromExcelPage>(std::move(args), std::move(options));
    screen->show();
    return screen;
  });
  ExternalFileHooks::openExcelImport = [&router](ExcelImportArgs args) { router.push("/import_from_excel", std::move(args)); };
}

}  // namespace vokra
