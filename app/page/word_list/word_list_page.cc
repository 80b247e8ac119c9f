/*
 * Builds the word-list screen once and then keeps it in step with WordListPageState. The
 * constructor fills in default actions and dialogs, stacks the bars and the body, connects the
 * list's rows and the subscriptions, and starts loading last. From then on each notification of
 * the state runs update(), which reads the state afresh and changes texts, visibility and rows,
 * while the widgets' callbacks hand user actions back to the state. The menu, the guide and the
 * handwriting board are made when needed and taken down again. Impl holds the widgets together
 * with a record of what was last shown, so that update() can skip costly rebuilding.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_list/word_list_page.h"

#include "app/page/word_list/ai_story_page.h"
#include "app/page/word_list/pdf_export_sheet.h"
#include "app/page/word_list/widgets/mode_components.h"
#include "app/page/word_list/word_dialogs.h"
#include "app/page/word_list/word_list_menu.h"
#include "app/widget/appearance_dialogs.h"
#include "app/page/word_list/widgets/audio_level_bar.h"
#include "app/page/word_list/widgets/handwriting_overlay.h"
#include "app/page/word_list/widgets/model_loading_card.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/router/app_router.h"
#include "app/theme/background_plan.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_theme_background.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/frame/minimal_flow_button.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/list/indexed_list_view.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr double kListTopInset = 20;
constexpr double kListBottomInset = 120;
constexpr int kFlowButtonWideFrom = 560;
// 8 ms, about half of a 16.7 ms frame at 60 Hz, which leaves the other half for layout and
// drawing.
constexpr std::chrono::microseconds kRowBuildSlice{8000};

// Decides whether a row gets an audio level bar. It includes sentence translation, which the drill
// settings dialog does not count among its speaking modes.
bool isVoiceDrill(WordListStudyMode m) {
  return m == WordListStudyMode::speakChinese || m == WordListStudyMode::speakEnglish ||
         m == WordListStudyMode::translateSentence;
}

// The attributes carry no range, so they cover the whole label and stay in force when its text is
// changed later.
Pango::AttrList sized(double px, Pango::Weight weight, Color color) {
  Pango::AttrList list;
  // Absolute sizes are in device units and not scaled by the font resolution: 18 px becomes 18 *
  // 1024 = 18432 Pango units.
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(px * PANGO_SCALE));
  list.insert(size);
  auto w = Pango::Attribute::create_attr_weight(weight);
  list.insert(w);
  // Pango takes 16 bits per channel. Multiplying by 257 maps 0 to 0 and 255 to 65535, the full
  // range.
  auto fg = Pango::Attribute::create_attr_foreground(color.red() * 257, color.green() * 257, color.blue() * 257);
  list.insert(fg);
  return list;
}

// A rounded pill behind its children.
class Pill : public Gtk::Box {
 public:
  Pill() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) { set_app_paintable(true); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The palette is read at every draw, so a repaint after a theme change is enough to recolour
    // the pill.
    const auto palette = currentPalette();
    const double w = get_allocated_width(), h = get_allocated_height();
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it sharp. A radius
    // of half the height makes the ends round: 14 for a pill 28 high.
    frame::roundedRect(cr, 0.5, 0.5, w - 1, h - 1, h / 2);
    frame::setSource(cr, palette.primary.withOpacity(0.10));
    // The path is kept for the outline drawn below.
    cr->fill_preserve();
    frame::setSource(cr, palette.primary.withOpacity(0.35));
    cr->set_line_width(1);
    cr->stroke();
    return Gtk::Box::on_draw(cr);
  }
};

// The busy veil: black at 40 % over everything, taking every click and key.
class BusyVeil : public Gtk::EventBox {
 public:
  BusyVeil() {
    set_name("e2e_word_list_busy");
    set_visible_window(true);
    set_app_paintable(true);
    set_above_child(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK | Gdk::KEY_PRESS_MASK);
    // These handlers return true so that clicks and wheel turns on the veil do not climb on to the
    // page, which would take button 8 as "back".
    signal_button_press_event().connect([](GdkEventButton*) { return true; });
    signal_button_release_event().connect([](GdkEventButton*) { return true; });
    signal_scroll_event().connect([](GdkEventScroll*) { return true; });
    _card.set_halign(Gtk::ALIGN_CENTER);
    _card.set_valign(Gtk::ALIGN_CENTER);
    _card.set_app_paintable(true);
    // Connected ahead of the default handler and returning false: the rounded background is
    // painted first, then the box draws the spinner and the text over it.
    _card.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
      frame::roundedRect(cr, 0, 0, _card.get_allocated_width(), _card.get_allocated_height(), 16);
      frame::setSource(cr, currentPalette().isDark ? Color(0xFF1E293B) : Color(0xFFFFFFFF));
      cr->fill();
      return false;
    }, false);
    _spinner.set_size_request(32, 32);
    _spinner.override_color(Gdk::RGBA("#0097A7"));
    _text.set_name("e2e_word_list_busy_text");
    _card.set_border_width(24);
    _card.pack_start(_spinner, false, false);
    _card.pack_start(_text, false, false);
    add(_card);
  }
  // update() calls this on each notification while a mode switch runs, so it must bear repeating;
  // a new text simply replaces the old one. The spinner's colour is set here too, so it follows
  // the palette of the moment.
  void show(const std::string& text) {
    _text.set_text(text);
    _spinner.override_color(Gdk::RGBA(Glib::ustring::compose(
        "rgb(%1,%2,%3)", currentPalette().primary.red(), currentPalette().primary.green(), currentPalette().primary.blue())));
    _spinner.start();
    // show_all() does nothing on a widget kept out of the page's show_all.
    show_all_children();
    // Qualified, because the show() that takes a text hides the inherited one.
    Gtk::EventBox::show();
  }
  void hide() {
    _spinner.stop();
    Gtk::EventBox::hide();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    frame::setSource(cr, Color(0xFF000000).withOpacity(0.4));
    cr->paint();
    return Gtk::EventBox::on_draw(cr);
  }

 private:
  Gtk::Box _card{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Spinner _spinner;
  Gtk::Label _text;
};

// The button is managed, so the container it is packed into owns it and the returned reference is
// good for as long as that container keeps it.
Gtk::Button& iconButton(const char* icon, const std::string& name, const std::string& tooltip,
                        std::function<void()> onClick) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_name(name);
  if (!tooltip.empty()) button->set_tooltip_text(tooltip);
  button->signal_clicked().connect([onClick] {
    if (onClick) onClick();
  });
  return *button;
}

// The dialogs of the screen, unless the caller brought its own.
WordListPageDeps withScreenDialogs(WordListPageDeps deps, const WordListPage* page) {
  // The state cancels its guide timer when the page goes, so the page is there whenever it asks.
  if (!deps.menuButtonRect) deps.menuButtonRect = [page] { return page->menuButtonRect(); };
  // Each field is filled in separately, so a caller can replace one dialog and keep the others.
  // The page is still being constructed when this runs: `page` may be captured here, but its
  // members must not be used until a callback is really called.
  if (!deps.showAddWordDialog)
    deps.showAddWordDialog = [](WordModifier& modifier, std::function<Task<void>()> onAdded) {
      return AddWordDialog::show(modifier, std::move(onAdded));
    };
  if (!deps.showEditMeaningDialog)
    deps.showEditMeaningDialog = [](WordRow row, WordModifier& modifier, std::function<void()> onSaved) {
      return EditMeaningDialog::show(row->word, modifier, std::move(onSaved));
    };
  if (!deps.confirmBatch) deps.confirmBatch = &showBatchConfirmDialog;
  if (!deps.chooseStatusFilter) deps.chooseStatusFilter = &showStatusFilterDialog;
  if (!deps.chooseSortAlg) deps.chooseSortAlg = &showSortSettingsDialog;
  if (!deps.showDrillSettings) deps.showDrillSettings = &showDrillSettingsDialog;
  // This callback returns at once, so the dialog's task is detached to run on its own.
  if (!deps.showThemeDialog) deps.showThemeDialog = [] { engine::detach(ThemeSelectDialog::show()); };
  if (!deps.exports.showExportSheet)
    deps.exports.showExportSheet = [](std::function<void(PdfExportChoices)> onStart) { PdfExportSheet::show(std::move(onStart)); };
  if (!deps.exports.showAiStory)
    deps.exports.showAiStory = [](AiStoryPageInput input) { showAiStoryPage(goRouter(), std::move(input)); };
  return deps;
}

struct TileLook {
  const char* name;
  Color background;
  const char* icon;
};

// The strings are literals, so the pointers in the returned TileLook stay valid however long it is
// kept. The line after the switch serves a value that matches no case, and gives it no icon.
TileLook tileLook(RowAction action) {
  switch (action) {
    case RowAction::relearn: return {"e2e_row_action_relearn", Color(0xFF42A5F5), "edit-undo-symbolic"};
    case RowAction::unmaster: return {"e2e_row_action_unmaster", Color(0xFF9E9E9E), "emblem-ok-symbolic"};
    case RowAction::master: return {"e2e_row_action_master", Color(0xFF43A047), "object-select-symbolic"};
    case RowAction::edit: return {"e2e_row_action_edit", Color(0xFF5C6BC0), "document-edit-symbolic"};
    case RowAction::reset: return {"e2e_row_action_reset", Color(0xFFFFA726), "view-refresh-symbolic"};
    case RowAction::remove: return {"e2e_row_action_remove", Color(0xFFE53935), "user-trash-symbolic"};
    case RowAction::detail: return {"e2e_row_action_detail", Color(0xFF607D8B), "help-about-symbolic"};
  }
  return {"e2e_row_action", Color(0xFF607D8B), ""};
}

// Some callers pass an empty label, as with the two wrong-word titles and "select all"; update()
// writes those texts.
Gtk::Button& flatTextButton(const std::string& label, const std::string& name, std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_name(name);
  b->signal_clicked().connect([onClick] {
    if (onClick) onClick();
  });
  return *b;
}

}  // namespace

struct WordListPage::Impl {
  WordListPage& page;
  // The `deps` part has already been moved into the state when this is filled; the actions, the
  // lifecycle and the handwriting settings are read from here later.
  Options options;
  WordListRowContext rows;
  AppThemeBackground* background = nullptr;
  Gtk::Box frame{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box bar{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Box titleBox{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label title;
  Gtk::Label count;
  Gtk::Label bookMark;
  Gtk::Button* addButton = nullptr;
  // The wrong-word lists' two-way title.
  Gtk::Box wrongTitle{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Button* todayWrong = nullptr;
  Gtk::Button* historyWrong = nullptr;
  // Selection mode's app bar and bottom bar.
  Gtk::Box selectionBar{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label selectionTitle;
  Gtk::Button* selectAll = nullptr;
  Gtk::Box selectAllSlot{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box batchBar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label batchCount;
  Gtk::Label batchNote;
  Gtk::Button batchButton;
  Gtk::Spinner batchSpinner;
  Gtk::Image batchIcon;
  Gtk::Label batchLabel;
  Gtk::Stack body;
  Gtk::Box loading{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Spinner loadingSpinner;
  Gtk::Box listArea{Gtk::ORIENTATION_VERTICAL};
  Gtk::Overlay listOverlay;
  ModelLoadingCard modelLoading;
  Gtk::Box emptyArea{Gtk::ORIENTATION_VERTICAL};
  // The message for which `emptyArea` was last built; update() compares it and clears it once the
  // list has rows again.
  std::string emptyShown;
  MinimalFlowButton* flowButton = nullptr;
  BusyVeil veil;
  Gtk::Button* menuButton = nullptr;
  // Set while the menu is open. showMenu() refuses to open a second one as long as it is there,
  // and the menu's closing callback resets it.
  std::shared_ptr<WordListMenu> menu;
  WordListGuide* guide = nullptr;
  // The row whose actions are slid open. A row can go (taken out, rebuilt) while open: its destruction
  // clears the slot, which it reaches through a weak handle because the page may go first.
  std::shared_ptr<SlidableRow*> openRow = std::make_shared<SlidableRow*>(nullptr);
  // What the list shows: the rows (by identity), the base and the mode.
  std::vector<const WordWrapper*> shownRows;
  std::optional<int> shownBase;
  WordListStudyMode shownMode = WordListStudyMode::hideChinese;
  // Compared in update() to skip restyling the title. The theme handler clears it to force new
  // colours.
  std::string shownTitle;
  engine::Subscription stateSubscription, scrollSubscription, themeSubscription, lifecycleSubscription;
  // Created with plain `new`, not managed, so whoever takes it down must remove it from the
  // overlay and delete it: updateHandwriting() or the page's destructor.
  HandwritingOverlay* handwriting = nullptr;
  // Connected while a new measuring of the list is pending.
  sigc::connection remeasure;

  explicit Impl(WordListPage& p) : page(p) {}
  void updateHandwriting();
};

// Identifies a row to the list. A word without an id falls back to its spelling. The mode is
// included so that switching modes gives new keys, and the position so that a word occurring twice
// stays distinct: "apple" without an id at position 105 gives "word_apple_", the mode's name, then
// "_105".
std::string WordListPage::rowKey(const WordRow& row, WordListStudyMode mode, int position) {
  return "word_" + row->word->id.value_or(row->word->spell) + "_" + std::string(nameOf(mode)) + "_" +
         std::to_string(position);
}

WordListPage::WordListPage(const std::any* extra, Options options)
    : _state(WordListPageState::create(withScreenDialogs(std::move(options.deps), this))),
      _list(std::make_shared<IndexedListView>()),
      _impl(std::make_unique<Impl>(*this)) {
  // The defaults are written into the stored options, so the move has to come before
  // installDefaultActions().
  _impl->options = std::move(options);
  installDefaultActions();
  buildFrame();
  buildAppBar();
  buildSelectionBar();
  buildBody();
  buildBatchBar();
  add_overlay(_impl->veil);
  // Keeps the show_all() below from revealing the veil; update() decides when it appears.
  _impl->veil.set_no_show_all(true);
  wireRows();
  followState();
  show_all();
  // Runs after show_all(), which reveals both app bars and the batch bar alike; this hides those
  // that do not apply yet. Loading starts after it, so its notifications find a finished page.
  update();
  engine::detach(_state->initAndLoadData(extra, _list));
}

// The back arrow pops the route; the menu, walkman and add buttons run the state's own actions.
void WordListPage::installDefaultActions() {
  auto& m = *_impl;
  // An action supplied by the caller wins. This one must be set in any case, since the back arrow
  // and systemBack() call it without checking.
  if (!m.options.close) m.options.close = [] { goRouter().pop(); };
  if (!m.options.onMenu) m.options.onMenu = [this] { showMenu(); };
  if (!m.options.onWalkman)
    m.options.onWalkman = [weak = std::weak_ptr<WordListPageState>(_state)] {
      if (auto s = weak.lock()) engine::detach(s->openWalkman());
    };
  if (!m.options.onAddWord)
    m.options.onAddWord = [weak = std::weak_ptr<WordListPageState>(_state)] {
      if (auto s = weak.lock()) engine::detach(s->showAddWordDialog());
    };
}

void WordListPage::buildFrame() {
  auto& m = *_impl;
  set_name("e2e_word_list_page");
  // Focus and the key mask let the page receive Escape; the button mask lets it receive the
  // pointer's back button.
  set_can_focus(true);
  add_events(Gdk::KEY_PRESS_MASK | Gdk::BUTTON_PRESS_MASK);

  m.background = Gtk::make_managed<AppThemeBackground>(
      DarkMode::instance(), [](AppThemeStyle style, bool narrow) { return scaffoldBackground(style, std::nullopt, narrow); });
  add(*m.background);
  m.background->add(m.frame);
}

// Back, the title with its count (or the wrong-word lists' two-way title), the position pill, and
// the add, walkman and "更多" buttons.
void WordListPage::buildAppBar() {
  auto& m = *_impl;
  // The selection bar asks for the same 56 px, so swapping the two does not move the list.
  m.bar.set_size_request(-1, 56);
  m.bar.set_margin_start(4);
  m.bar.set_margin_end(8);
  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  back->set_relief(Gtk::RELIEF_NONE);
  back->set_name("e2e_word_list_back");
  back->signal_clicked().connect([this] { _impl->options.close(); });
  m.bar.pack_start(*back, false, false);
  m.title.set_name("e2e_word_list_title");
  m.title.set_ellipsize(Pango::ELLIPSIZE_END);
  m.title.set_single_line_mode(true);
  // The title and the count have different font sizes, 18 and 13 px; aligning both on the baseline
  // makes them read as one line.
  m.title.set_valign(Gtk::ALIGN_BASELINE);
  m.count.set_name("e2e_word_list_count");
  m.count.set_valign(Gtk::ALIGN_BASELINE);
  m.titleBox.set_valign(Gtk::ALIGN_CENTER);
  m.titleBox.pack_start(m.title, false, true);
  m.titleBox.pack_start(m.count, false, false);
  // False asks for today's wrong words, true for the history. Both labels are empty until update()
  // writes them with their counts.
  m.todayWrong = &flatTextButton("", "e2e_wrong_words_today", [this] { engine::detach(_state->switchWrongWordsMode(false)); });
  m.historyWrong =
      &flatTextButton("", "e2e_wrong_words_history", [this] { engine::detach(_state->switchWrongWordsMode(true)); });
  m.wrongTitle.pack_start(*m.todayWrong, false, false);
  m.wrongTitle.pack_start(*m.historyWrong, false, false);
  m.titleBox.pack_start(m.wrongTitle, false, false);
  m.bar.pack_start(m.titleBox, true, true);

  m.bar.pack_start(buildPositionPill(), false, false);
  m.addButton = &iconButton("list-add-symbolic", "e2e_word_list_add", "添加单词", [this] {
    if (_impl->options.onAddWord) _impl->options.onAddWord();
  });
  // Kept out of show_all(), because not every list may be added to; update() sets its visibility
  // from the state.
  m.addButton->set_no_show_all(true);
  m.bar.pack_start(*m.addButton, false, false);
  m.bar.pack_start(iconButton("audio-headphones-symbolic", "e2e_word_list_walkman", "随身听", [this] {
                     if (_impl->options.onWalkman) _impl->options.onWalkman();
                   }),
                   false, false);
  // The pointer is kept because the menu is anchored to this button and the guide's arrow points
  // at it.
  m.menuButton = &iconButton("view-more-symbolic", "e2e_word_list_menu", "更多", [this] {
    if (_impl->options.onMenu) _impl->options.onMenu();
  });
  m.bar.pack_start(*m.menuButton, false, false);
  m.frame.pack_start(m.bar, false, false);
}

// "S", the bookmark and "E" in one pill.
Gtk::Widget& WordListPage::buildPositionPill() {
  auto& m = *_impl;
  auto* pill = Gtk::make_managed<Pill>();
  pill->set_name("e2e_word_list_position");
  pill->set_valign(Gtk::ALIGN_CENTER);
  auto pillButton = [](Gtk::Widget& child, const std::string& name, std::function<void()> fn) -> Gtk::Button& {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add(child);
    b->set_relief(Gtk::RELIEF_NONE);
    b->set_name(name);
    b->signal_clicked().connect(fn);
    return *b;
  };
  auto* start = Gtk::make_managed<Gtk::Label>("S");
  auto* end = Gtk::make_managed<Gtk::Label>("E");
  m.bookMark.set_name("e2e_word_list_bookmark_label");
  // Reserves room for three characters, so the pill keeps its width while the label is shorter
  // than that.
  m.bookMark.set_width_chars(3);
  pill->pack_start(pillButton(*start, "e2e_word_list_jump_start", [this] { _state->jumpToStart(); }), false, false);
  pill->pack_start(pillButton(m.bookMark, "e2e_word_list_bookmark", [this] { _state->tapBookMarkLabel(); }), false,
                   false);
  pill->pack_start(pillButton(*end, "e2e_word_list_jump_end", [this] { _state->jumpToEnd(); }), false, false);
  return *pill;
}

// Selection mode's app bar: "取消", the count, "全选".
void WordListPage::buildSelectionBar() {
  auto& m = *_impl;
  m.selectionBar.set_size_request(-1, 56);
  m.selectionBar.set_margin_start(8);
  m.selectionBar.set_margin_end(8);
  auto& cancelSelection = flatTextButton("取消", "e2e_selection_cancel", [this] { _state->exitSelectionMode(); });
  cancelSelection.set_size_request(96, -1);
  m.selectionBar.pack_start(cancelSelection, false, false);
  m.selectionTitle.set_name("e2e_selection_title");
  m.selectionBar.pack_start(m.selectionTitle, true, true);
  // The slot is as wide as the cancel button and keeps its 96 px even when "select all" is hidden,
  // so the title between them stays centred.
  m.selectAllSlot.set_size_request(96, -1);
  m.selectAll = &flatTextButton("", "e2e_selection_select_all", [this] {
    auto* c = _state->controller();
    if (!c) return;
    // The test for more than zero matters: with nothing to select, 0 == 0 would count as "all
    // selected". update() chooses the button's text by the same test, so the two must change
    // together.
    const bool allSelected = c->canSelectAll() && c->selectableCount() > 0 && c->selectedCount() == c->selectableCount();
    if (allSelected)
      c->clearSelection();
    else
      engine::detach(c->selectAll());
  });
  m.selectAll->set_no_show_all(true);
  m.selectAllSlot.pack_start(*m.selectAll, true, true);
  m.selectionBar.pack_start(m.selectAllSlot, false, false);
  m.frame.pack_start(m.selectionBar, false, false);
}

// "正在整理词单..." until loaded, then the list with its model-loading card, or the empty list.
void WordListPage::buildBody() {
  auto& m = *_impl;
  m.loadingSpinner.start();
  m.loading.set_valign(Gtk::ALIGN_CENTER);
  m.loading.pack_start(m.loadingSpinner, false, false);
  auto* loadingText = Gtk::make_managed<Gtk::Label>("正在整理词单...");
  loadingText->set_name("e2e_word_list_loading");
  m.loading.pack_start(*loadingText, false, false);
  // update() picks the stack's page by these names. A stack switches only to a child that is
  // visible, which the constructor's show_all() takes care of.
  m.body.add(m.loading, "loading");
  _list->set_vexpand(true);
  _list->setPadding(kListTopInset, kListBottomInset);
  // A screenful of rows takes longer than a frame may: they are built a few at a time ahead of it.
  _list->setViewBuildSlice(kRowBuildSlice);
  m.listOverlay.add(*_list);
  // Built always; shown only while a new language's speech model loads.
  m.modelLoading.set_no_show_all(true);
  m.listOverlay.add_overlay(m.modelLoading);
  m.listArea.pack_start(m.listOverlay, true, true);
  m.body.add(m.listArea, "list");
  m.body.add(m.emptyArea, "empty");
  m.body.set_vexpand(true);
  m.frame.pack_start(m.body, true, true);
}

// Selection mode's bottom bar: the count, the note and the apply button.
void WordListPage::buildBatchBar() {
  auto& m = *_impl;
  auto* notes = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  m.batchCount.set_name("e2e_selection_count");
  m.batchCount.set_xalign(0);
  m.batchNote.set_name("e2e_selection_note");
  m.batchNote.set_xalign(0);
  notes->pack_start(m.batchCount, false, false);
  notes->pack_start(m.batchNote, false, false);
  m.batchBar.set_margin_start(16);
  m.batchBar.set_margin_end(16);
  m.batchBar.set_margin_top(8);
  m.batchBar.set_margin_bottom(12);
  m.batchBar.pack_start(*notes, true, true);
  auto* inButton = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  m.batchSpinner.set_size_request(14, 14);
  // The spinner and the icon take turns in the same place; update() shows one and hides the other,
  // so show_all() must not reveal the spinner.
  m.batchSpinner.set_no_show_all(true);
  inButton->pack_start(m.batchSpinner, false, false);
  inButton->pack_start(m.batchIcon, false, false);
  inButton->pack_start(m.batchLabel, false, false);
  m.batchButton.add(*inButton);
  m.batchButton.set_name("e2e_selection_apply");
  m.batchLabel.set_name("e2e_selection_apply_label");
  setWidgetCss(m.batchButton, "background-image: none; border: none; border-radius: 18px; padding: 6px 16px; "
                              "background-color: " + cssOf(currentPalette().primary) + "; color: white;");
  m.batchButton.signal_clicked().connect([this] { engine::detach(_state->confirmBatchApply()); });
  m.batchBar.pack_end(m.batchButton, false, false);
  m.frame.pack_start(m.batchBar, false, false);
}

// What the rows do and how the list builds them.
void WordListPage::wireRows() {
  auto& m = *_impl;
  // One context serves the whole list: each row is built with a reference to it, so what is set
  // here applies to rows built later too.
  m.rows.state = _state;
  m.rows.onTap = [this](const WordRow& row, int index) { _state->handleWordTap(row, index); };
  m.rows.onLongPress = [this](const WordRow& row, int) { _state->handleWordLongPress(row); };
  m.rows.slideActions = [this](const WordRow& row, int index) {
    std::vector<SlideAction> out;
    const bool current = _state->currentIndex.get() == index;
    // The tiles depend on the row's learning status and on whether it is the current one, so they
    // are worked out when a row asks, not stored.
    for (const auto& tile : _state->getSlidableActions(row, index, current, row->learningStatus)) {
      const auto look = tileLook(tile.action);
      out.push_back({.label = tile.label,
                     .background = look.background,
                     .onPressed = [weak = std::weak_ptr<WordListPageState>(_state), action = tile.action, row, index] {
                       if (auto s = weak.lock()) s->onRowAction(action, row, index);
                     },
                     .name = look.name,
                     .icon = look.icon});
    }
    return out;
  };
  m.rows.onSlideOpened = [this](SlidableRow& row) {
    SlidableRow*& open = *_impl->openRow;
    // At most one row stays open. Opening the same row again changes nothing; opening another
    // closes the earlier one first.
    if (open == &row) return;
    if (open) open->close();
    open = &row;
    struct Watch {
      std::weak_ptr<SlidableRow*> slot;
      SlidableRow* row;
    };
    // The watch is allocated here and deleted by its own callback, which runs when the row is
    // destroyed. Comparing the slot with the watched row matters: if row A goes after row B was
    // opened, the slot holds B and must be left alone.
    row.add_destroy_notify_callback(new Watch{_impl->openRow, &row}, [](void* data) -> void* {
      auto* watch = static_cast<Watch*>(data);
      if (auto slot = watch->slot.lock(); slot && *slot == watch->row) *slot = nullptr;
      delete watch;
      return nullptr;
    });
  };
  // These functions read the state's words at the moment of the call and keep no copy, so the list
  // has to be told to reload whenever the words change.
  _list->setRows({.count = [this] { return static_cast<int>(_state->words().size()); },
                  .keyOf = [this](int i) {
                    // The position counts from the base, not from the loaded part: base 100 and
                    // index 5 give 105, and no base counts as 0.
                    return rowKey(_state->words()[i], _state->studyMode, _state->baseIndex().value_or(0) + i);
                  },
                  .build = [this](int i) -> Gtk::Widget* {
                    *_impl->openRow = nullptr;
                    return Gtk::make_managed<WordListRow>(_impl->rows, i);
                  }});
  // Measured again once the rebuilding is over: a rebuild may run while the list lays itself out.
  m.rows.contentRebuilt = [this] {
    // Many rows may be rebuilt in one go; while one measuring is pending, further requests add
    // none.
    if (_impl->remeasure.connected()) return;
    _impl->remeasure = runBeforeNextFrame([this] { _list->remeasure(); });
  };
  m.rows.makeAudioLevelBar = [this]() -> Gtk::Widget* {
    // Null tells the row to do without a level bar; outside the voice drills there is no level to
    // show.
    if (!isVoiceDrill(_state->studyMode)) return nullptr;
    return Gtk::make_managed<AudioLevelBar>(&_state->asrController().meterLevelNotifier());
  };
}

// The handwriting board's place, the app's lifecycle, the list's scrolling, the state and the theme.
void WordListPage::followState() {
  auto& m = *_impl;
  // Placed ahead of the overlay's own handler. The board gets the area it computes from the page's
  // present size, so it follows a resize; returning false leaves the veil, guide and menu layer to
  // the default placement.
  signal_get_child_position().connect([this](Gtk::Widget* child, Gdk::Rectangle& area) {
    if (!_impl->handwriting || child != _impl->handwriting) return false;
    area = _impl->handwriting->area(get_allocated_width(), get_allocated_height());
    return true;
  }, false);
  if (m.options.lifecycle)
    m.lifecycleSubscription = m.options.lifecycle->addObserver([weak = std::weak_ptr<WordListPageState>(_state)](AppLifecycleState s) {
      if (auto st = weak.lock()) st->didChangeAppLifecycleState(s);
    });
  m.scrollSubscription = _list->onScrollUpdate([this](const IndexedListView::ScrollUpdate& u) {
    // Any scrolling closes the row that is slid open. The slot is emptied before close() runs, so
    // nothing called from there finds the old row in it.
    if (SlidableRow* open = std::exchange(*_impl->openRow, nullptr)) open->close();
    _state->onScrollUpdate({.delta = u.delta, .pixels = u.pixels, .minExtent = u.minExtent, .maxExtent = u.maxExtent,
                            .byScrollBar = u.byScrollBar, .scrollBarReleased = u.scrollBarReleased});
  });
  m.stateSubscription = _state->listen([this] { update(); });
  m.themeSubscription = DarkMode::instance().listen([this] {
    // Clearing the remembered title makes update() apply the title's colours again although its
    // text is the same. Rows carry their own colours and are rebuilt for the same reason.
    _impl->shownTitle.clear();
    _list->rebuildRows();
    update();
  });
}

WordListPage::~WordListPage() {
  // The subscriptions go first, so that nothing done further down can call update() on a page
  // being taken apart.
  _impl->stateSubscription = {};
  _impl->scrollSubscription = {};
  _impl->lifecycleSubscription = {};
  _impl->remeasure.disconnect();
  _state->setBoardClearer({});
  // The pointer is cleared before the board is removed, because the placement handler compares
  // children with it. The board is not managed and so is deleted by hand.
  if (auto* board = std::exchange(_impl->handwriting, nullptr)) {
    static_cast<Gtk::Container&>(*this).remove(*board);
    delete board;
  }
  _state->dispose();
  // The list is shared and was also handed to the state, so it may outlive the page. Its row
  // functions capture the page and have to be let go here.
  _list->detachRows();
}

// Runs on every notification and brings the widgets to the state's present values. It must give
// the same result when repeated, so the costly parts (title styling, the empty view, reloading
// rows) compare with what was last shown and do nothing if it is unchanged.
void WordListPage::update() {
  auto& m = *_impl;
  auto& s = *_state;
  const auto palette = currentPalette();
  // The current row, read at every build; rows follow it themselves.
  s.currentIndex.set(s.getBookMarkUiPosition());

  if (s.args) {
    const std::string title = s.args->appBarTitle;
    if (title != m.shownTitle) {
      m.shownTitle = title;
      m.title.set_text(title);
      auto a = sized(18, Pango::WEIGHT_BOLD, palette.textPrimary);
      m.title.set_attributes(a);
      auto c = sized(13, Pango::WEIGHT_NORMAL, palette.textSecondary);
      m.count.set_attributes(c);
    }
    m.addButton->set_visible(s.showsAddWordButton());
    const bool wrong = s.isWrongWordsList();
    m.title.set_visible(!wrong);
    if (wrong) {
      const auto t = s.wrongWordsTitle();
      const auto label = [&](Gtk::Button& b, const std::string& text, std::int64_t n, bool shown) {
        // The attributes are put on the label after this call, since setting the text may give the
        // button a new child. A count of 12 for today reads "今日 12"; the side being shown is bold
        // and larger.
        b.set_label(text + " " + std::to_string(n));
        auto* l = dynamic_cast<Gtk::Label*>(b.get_child());
        if (!l) return;
        auto a = shown ? sized(18, Pango::WEIGHT_BOLD, palette.textPrimary)
                       : sized(14, Pango::WEIGHT_NORMAL, palette.textSecondary.withOpacity(0.7));
        l->set_attributes(a);
      };
      label(*m.todayWrong, "今日", t.todayCount, !t.historyShown);
      label(*m.historyWrong, "历史", t.historyCount, t.historyShown);
    }
  }
  m.wrongTitle.set_visible(s.isWrongWordsList());
  const auto* c = s.controller();
  // The controller can still be missing early on, which counts as not selecting.
  const bool selecting = c && c->selection.isSelectionMode;
  m.bar.set_visible(!selecting);
  m.selectionBar.set_visible(selecting);
  m.batchBar.set_visible(selecting);
  if (selecting) {
    const std::string selected = "已选 " + std::to_string(c->selectedCount()) + " 个";
    m.selectionTitle.set_text(selected);
    m.batchCount.set_text(selected);
    const bool unmaster = c->batchActionIsUnmaster();
    m.batchNote.set_text(unmaster ? "重学后按新词重新安排" : "标记后不再出现在今日任务");
    m.batchLabel.set_text(unmaster ? "重学" : "标记掌握");
    const bool applying = c->selection.isApplyingSelection;
    m.batchSpinner.set_visible(applying);
    m.batchIcon.set_visible(!applying);
    m.batchIcon.set_from_icon_name(unmaster ? "edit-undo-symbolic" : "object-select-symbolic", Gtk::ICON_SIZE_BUTTON);
    if (applying)
      m.batchSpinner.start();
    else
      m.batchSpinner.stop();
    // Insensitive without a selection, and also while a batch is being applied, so the same batch
    // cannot be sent twice.
    m.batchButton.set_sensitive(c->selectedCount() > 0 && !applying);
    m.selectAll->set_visible(c->canSelectAll());
    if (c->canSelectAll()) {
      const bool allSelected = c->selectableCount() > 0 && c->selectedCount() == c->selectableCount();
      m.selectAll->set_label(allSelected ? "取消全选" : "全选 " + std::to_string(c->selectableCount()));
    }
  }
  m.count.set_visible(s.dataLoaded() && !s.isWrongWordsList());  // the two-way title carries its counts
  if (s.dataLoaded()) m.count.set_text(s.titleCountLabel());
  m.bookMark.set_text(s.bookMarkLabel());

  // ---- body
  if (!s.controllerReady() || !s.dataLoaded()) {
    m.body.set_visible_child("loading");
  } else if (s.words().empty()) {
    // The branch above has made sure that the controller is ready, so it is used here without a
    // check.
    const auto* c = s.controller();
    const auto view = EmptyListView::of(s.args->wordsProvider->hideStatusFilter(), c->statusFilter(), c->statusCounts());
    // The message stands for the whole view: as long as it is the same, the widgets stay and a
    // button in them is not replaced under the pointer.
    if (view.message != m.emptyShown) {
      for (Gtk::Widget* child : m.emptyArea.get_children()) {
        m.emptyArea.remove(*child);
        delete child;
      }
      m.emptyArea.pack_start(buildEmptyState(view, palette, [weak = std::weak_ptr<WordListPageState>(_state)] {
                               if (auto st = weak.lock()) engine::detach(st->showAllStatuses());
                             }),
                             true, true);
      m.emptyShown = view.message;
    }
    m.body.set_visible_child("empty");
  } else {
    // Forgetting the message makes the next empty list build its view afresh, with the palette and
    // filter of that time.
    m.emptyShown.clear();
    // Built once, the first time a list with rows is shown and its arguments ask for the button;
    // later updates leave it as it is.
    if (s.args->minimalFlowButton && !m.flowButton) {
      const auto& spec = *s.args->minimalFlowButton;
      m.flowButton = Gtk::make_managed<MinimalFlowButton>(MinimalFlowButtonOptions{
          .label = spec.label, .onTap = spec.onPressed, .enabled = spec.enabled, .semanticsIdentifier = spec.identifier});
      m.listArea.pack_start(*m.flowButton, false, false);
      m.flowButton->show_all();
      m.listArea.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // Decided anew at every layout: at 560 px or wider the button sits at the end, at 559 it
        // fills the width.
        _impl->flowButton->set_halign(a.get_width() >= kFlowButtonWideFrom ? Gtk::ALIGN_END : Gtk::ALIGN_FILL);
      });
    }
    // Has to be read before the next line switches the stack. It is true when coming from the
    // loading or the empty page, and then the list opens at the state's initial position.
    const bool first = m.body.get_visible_child_name() != "list";
    m.body.set_visible_child("list");
    // The rows are compared by address and not looked into. A changed word in the same row causes
    // no reload, while a row added, taken out or moved does, as does a new base or mode.
    std::vector<const WordWrapper*> rows;
    rows.reserve(s.words().size());
    for (const auto& r : s.words()) rows.push_back(r.get());
    if (rows != m.shownRows || s.baseIndex() != m.shownBase || s.studyMode != m.shownMode) {
      m.shownRows = std::move(rows);
      m.shownBase = s.baseIndex();
      m.shownMode = s.studyMode;
      // The first rows are built where the list opens, not first at the window's top.
      _list->reload(first ? std::optional<int>(s.safeInitialScrollIndex()) : std::nullopt);
    }
  }

  m.updateHandwriting();

  // The card stays visible while a dialog is open, but is told to stop running until the dialog
  // has gone.
  m.modelLoading.set_visible(s.isAsrModelLoading());
  m.modelLoading.setRunning(!s.isDialogOpen);

  if (s.isSwitchingMode)
    m.veil.show(s.switchingModeText);
  else
    m.veil.hide();

  // The check for an existing guide keeps repeated updates from stacking a second one. The
  // button's rectangle is taken at this moment and stays fixed for the life of this guide.
  if (s.showGuide && !m.guide) {
    std::weak_ptr<WordListPageState> weak = _state;
    m.guide = Gtk::make_managed<WordListGuide>(
        s.menuRect(), s.recognizesSpeech(),
        [weak] {
          if (auto st = weak.lock()) st->closeGuide();
        },
        [weak] {
          if (auto st = weak.lock()) engine::detach(st->dismissGuideForever());
        });
    add_overlay(*m.guide);
  } else if (!s.showGuide && m.guide) {
    // Cleared before the widget is removed, so an update arriving in between sees no guide. Hiding
    // it takes it off the screen without waiting for the removal.
    auto* guide = std::exchange(m.guide, nullptr);
    guide->hide();
    // Removed once the click that closed it is handled.
    runBeforeNextFrame(sigc::track_obj([guide] { destroyWidget(*guide); }, *this));
  }
}

void WordListPage::Impl::updateHandwriting() {
  auto& s = *page._state;
  // The board needs all three: the handwriting mode, the user not having closed it, and loaded
  // words.
  const bool shown = s.studyMode == WordListStudyMode::dictationHandwriting && s.showHandwritingOverlay && s.dataLoaded();
  if (!shown) {
    if (auto* gone = std::exchange(handwriting, nullptr)) {
      // The state must stop using the clearer before the board it belongs to is deleted.
      s.setBoardClearer({});
      static_cast<Gtk::Container&>(page).remove(*gone);
      delete gone;
    }
    return;
  }
  // An existing board is kept across updates, along with what is written on it; just its inputs
  // are refreshed further down.
  if (!handwriting) {
    // A copy, because it is moved into the board's state below while the options must still serve
    // the next board.
    auto deps = options.handwriting;
    // The verdict's work waits for the frame that shows the recognised text in the row.
    if (!deps.afterFrame)
      deps.afterFrame = [list = std::weak_ptr<IndexedListView>(page._list)](std::function<void()> fn) {
        if (auto l = list.lock()) l->afterNextFrame(std::move(fn));
      };
    auto state = HandwritingOverlayState::create(std::move(deps));
    handwriting = new HandwritingOverlay(currentPalette().isDark, HandwritingOverlayState::kAppBarHeight, state);
    page.add_overlay(*handwriting);
    page.reorder_overlay(*handwriting, 0);  // beneath the busy veil and the guide
    // Without a board (none installed) nothing is written, so the list beneath keeps every click.
    page.set_overlay_pass_through(*handwriting, handwriting->board() == nullptr);
    handwriting->show();
    // The state can wipe the board through this without knowing the widget; the weak pointer makes
    // it a no-op once the board's state is gone.
    s.setBoardClearer([weak = std::weak_ptr<HandwritingOverlayState>(state)] {
      if (auto st = weak.lock()) st->clearBoardSilently();
    });
  }
  const int u = s.getBookMarkUiPosition();
  std::weak_ptr<WordListPageState> weak = page._state;
  handwriting->state().setInputs(
      {.currentWord = u >= 0 && u < static_cast<int>(s.words().size()) ? s.words()[u] : nullptr,
       .currentIndex = u,
       .onHint = [weak](const WordRow& row) {
         if (auto st = weak.lock()) st->giveALittleHint(row);
       },
       .onClearHint = [weak](const WordRow& row) {
         if (auto st = weak.lock()) st->clearHint(row);
       },
       .onClose = [weak] {
         if (auto st = weak.lock()) {
           // Closing only clears the flag and notifies; the resulting update() is what takes the
           // board down.
           st->showHandwritingOverlay = false;
           st->notify();
         }
       },
       .onNext = [weak](int index) {
         if (auto st = weak.lock()) st->jumpToNextWord(index, false);
       }});
}

HandwritingOverlay* WordListPage::handwritingOverlay() const { return _impl->handwriting; }

void WordListPage::showMenu() {
  auto& m = *_impl;
  auto& s = *_state;
  // A second click while the menu is up does nothing.
  if (m.menu || !m.menuButton) return;
  // Set before the menu opens, and announced, so that update() pauses the model-loading card
  // beneath it.
  s.isDialogOpen = true;
  s.notify();
  if (auto* focused = get_toplevel() ? dynamic_cast<Gtk::Window*>(get_toplevel()) : nullptr) focused->unset_focus();
  std::weak_ptr<WordListPageState> weak = _state;
  m.menu = WordListMenu::open(*this, *m.menuButton, s.menuGroups(), [this, weak](std::optional<std::string> choice) {
    // Reset first, even if the state has gone, so that the menu can be opened again. The flag is
    // cleared and announced before the chosen action starts, so an action that opens a dialog does
    // not have its own flag overwritten.
    _impl->menu.reset();
    auto st = weak.lock();
    if (!st) return;
    st->isDialogOpen = false;
    st->notify();
    if (choice) engine::detach(st->handleMenuSelected(*choice));
  });
  // open() gives null when the button has no place on screen yet. Its callback does not run in
  // that case, so the flag has to be taken back here.
  if (!m.menu) {
    s.isDialogOpen = false;
    s.notify();
  }
}

// In the page's own coordinates, which are also the guide's, since it covers the page. Without a
// realized button there is no rectangle, and the guide falls back to a fixed place near the top
// right corner. The cast is needed because GTK's call takes a non-const widget.
std::optional<GuideRect> WordListPage::menuButtonRect() const {
  auto* button = _impl->menuButton;
  int x = 0, y = 0;
  if (!button || !button->get_realized() ||
      !button->translate_coordinates(const_cast<WordListPage&>(*this), 0, 0, x, y))
    return std::nullopt;
  return GuideRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(button->get_allocated_width()),
                   static_cast<double>(button->get_allocated_height())};
}

// Serves Escape and the pointer's back button. The state may refuse, whereas the arrow in the app
// bar closes without asking it.
void WordListPage::systemBack() {
  if (_state->allowsSystemBack()) _impl->options.close();
}

bool WordListPage::on_key_press_event(GdkEventKey* event) {
  // The base class gets the key first, so Escape goes back only when nothing there has used it. It
  // counts as handled even if the state refuses to leave.
  if (Gtk::Overlay::on_key_press_event(event)) return true;
  if (event->keyval == GDK_KEY_Escape) {
    systemBack();
    return true;
  }
  return false;
}

bool WordListPage::on_button_press_event(GdkEventButton* event) {
  if (event->button == 8) {  // the pointer's back button
    systemBack();
    return true;
  }
  return Gtk::Overlay::on_button_press_event(event);
}

// Each visit to the route builds a new page, owned by the container it is placed in. The lifecycle
// pointer is kept in the registered function, so it must outlive the registration; null is allowed
// and leaves the page without lifecycle events.
void registerWordListPage(AppLifecycle* lifecycle) {
  ScreenRegistry::registerScreen("/word_list", [lifecycle](const RoutePage& page) -> Gtk::Widget* {
    auto* screen = Gtk::make_managed<WordListPage>(&page.extra, WordListPageOptions{.lifecycle = lifecycle});
    screen->show();
    return screen;
  });
}

}  // namespace vokra
