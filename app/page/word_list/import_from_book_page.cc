/*
 * Lets the learner choose a word book, tick words in it and import them into a word list.
 * ImportFromBookState holds the data and makes the decisions; the page passes clicks to it,
 * listens for changes and brings its widgets up to date in update(). The state in turn reaches the
 * page through hooks for the picker, the busy dialog and the wait for a drawn frame. Long work
 * runs as detached tasks that can outlast the page, so the destructor unhooks the page before it
 * lets go of the state. Actions that would destroy the widget being clicked are put off until just
 * before the next frame.
 */
#include "app/page/word_list/import_from_book_page.h"

#include <algorithm>

#include "app/router/app_router.h"
#include "app/services/word/word_meanings.h"
#include "app/state/word_list/import_target.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/dict_book_icon.h"
#include "app/widget/frame_drawn.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/router/dialog_service.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// `css` is appended after the shared style, so a property given in both takes the caller's value.
Gtk::Button& bookButton(const std::string& label, const std::string& name, const std::string& css) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, "background-image: none; border: none; border-radius: 10px; padding: 10px 16px; " + css);
  return *b;
}

// One word of the chosen book: its spelling with the "已在词书中" tag when the list's book holds it,
// its meanings, and the check box; a word in the book is tinted.
class BookWordRow : public Gtk::Box {
 public:
  // Builds the row without selection or tag; apply() must follow to show the word's state, as
  // buildRow() does. `onToggle` gets the word's id, not the new check value, so the state decides
  // what the click means.
  BookWordRow(const DictWordVo& w, const AppThemeConfig& p, std::function<void(const std::string&)> onToggle)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), _id(w.word.id.value_or("")), _onToggle(std::move(onToggle)) {
    set_name("e2e_book_row_" + _id);
    set_border_width(10);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    title->pack_start(cssLabel(w.word.spell, "color: " + cssOf(p.textPrimary) + "; font-size: 15px; font-weight: bold;"),
                      false, false);
    _tag = &cssLabel("已在词书中", "color: " + cssOf(p.primary) + "; font-size: 11px; background-color: " +
                                      cssOf(p.primary.withOpacity(0.12)) + "; border-radius: 6px; padding: 1px 6px;",
                     "e2e_book_tag_" + _id);
    // Keeps the show_all() at the end of the constructor from revealing the tag; apply() decides
    // whether it shows.
    _tag->set_no_show_all(true);
    title->pack_start(*_tag, false, false);
    texts->pack_start(*title, false, false);
    texts->pack_start(styledLabel(getMeaningStr(w.word), "color: " + cssOf(p.textSecondary) + "; font-size: 12px;"),
                      false, false);
    pack_start(*texts, true, true);
    _check.set_name("e2e_book_check_" + _id);
    _check.set_valign(Gtk::ALIGN_CENTER);
    // set_active() in apply() emits this signal as well. Without the flag, bringing a row up to
    // date would toggle the word in the state again.
    _check.signal_toggled().connect([this] {
      if (!_applying) _onToggle(_id);
    });
    pack_end(_check, false, false);
    show_all();
  }

  // Shows the state of the word, without reporting it as the learner's change.
  void apply(bool selected, bool inTarget, const AppThemeConfig& p) {
    // The flag has to enclose set_active(), because the toggled signal is emitted inside that
    // call.
    _applying = true;
    if (_check.get_active() != selected) _check.set_active(selected);
    _applying = false;
    if (_tag->get_visible() != inTarget) _tag->set_visible(inTarget);
    setWidgetCss(*this, inTarget ? "background-color: " + cssOf(p.primary.withOpacity(0.06)) + ";" : "");
  }

 private:
  // Empty when the word has no id. It names the row's widgets and is what the row hands to
  // `_onToggle`.
  std::string _id;
  std::function<void(const std::string&)> _onToggle;
  Gtk::Label* _tag = nullptr;
  Gtk::CheckButton _check;
  bool _applying = false;
};

}  // namespace

ImportFromBookPage::ImportFromBookPage(std::shared_ptr<WordModifier> modifier, ImportFromBookPageOptions options) {
  set_name("e2e_import_from_book_page");
  // A caller may supply its own way to leave, otherwise the router pops the page. `result` travels
  // as std::any: a bool when there is an outcome, an empty any when there is none.
  auto pop = options.close ? options.close : [](std::any result) { goRouter().pop(std::move(result)); };
  // A way out may be taken inside a handler of the page's own widgets: the page goes after it.
  // Once: a second way out before the pop would leave the screen under it too.
  auto close = [pop, done = std::make_shared<bool>(false)](std::any result) {
    // The flag sits behind a shared_ptr, so copies of the lambda share it and the first call
    // through any of them uses it up.
    if (std::exchange(*done, true)) return;
    runBeforeNextFrame([pop, result] { pop(result); });
  };
  // Has to be worked out before the next statement moves the modifier away. Without a modifier
  // there is no target book.
  const auto target = modifier ? importTargetDictId(*modifier) : std::nullopt;
  _state = std::make_shared<ImportFromBookState>(std::move(modifier), target, std::move(options.deps),
                                                 [close](std::optional<bool> result) {
                                                   close(result ? std::any(*result) : std::any());
                                                 });
  // These hooks capture the bare page pointer, so the destructor has to clear or replace all four
  // while the state may still live on in a running task.
  _state->showPicker = [this] { showPicker(); };
  _state->openBusy = [this] { openBusy(); };
  _state->closeBusy = [this] { closeBusy(); };
  _state->nextFrame = [this] { return frameDrawn(); };
  const auto p = currentPalette();

  auto* back = Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20, nullptr);
  back->set_name("e2e_import_back");
  back->set_visible(true);
  // Handlers that just need the state hold it weakly, so a button does not prolong its life.
  std::weak_ptr<ImportFromBookState> weak = _state;
  back->signal_clicked().connect([weak] {
    if (auto s = weak.lock()) s->cancel();
  });
  // A text action of the bar: no frame, shadow or focus ring of a plain button, which would stand out
  // of the bar at its edge.
  _toggleAll = Gtk::make_managed<Gtk::Button>();
  _toggleAll->set_name("e2e_book_toggle_all");
  _toggleAll->set_relief(Gtk::RELIEF_NONE);
  _toggleAll->set_focus_on_click(false);
  setWidgetCss(*_toggleAll, "background-image: none; background-color: transparent; border: none; box-shadow: none; "
                            "outline: none; padding: 6px 12px; min-height: 0;");
  // A label of its own: the button's label would be made anew, without its style, with each text.
  _toggleAllText = &cssLabel("全选", fontSizeCss(15) + " color: #ffffff;", "e2e_book_toggle_all_text");
  _toggleAll->add(*_toggleAllText);
  // Shown by hand, because the button is about to be left out of show_all(), which then skips its
  // child too. update() later makes the button itself visible.
  _toggleAllText->show();
  _toggleAll->set_no_show_all(true);
  _toggleAll->signal_clicked().connect([this] { _state->toggleAll(); });

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _dictsBar = Gtk::make_managed<Gtk::ProgressBar>();
  _dictsBar->set_name("e2e_book_dicts_loading");
  _dictsBar->set_no_show_all(true);
  content->pack_start(*_dictsBar, false, false);

  _selector = Gtk::make_managed<Gtk::EventBox>();
  _selector->set_name("e2e_book_selector");
  _selector->set_no_show_all(true);
  // The press too: the window that takes the press is the one the release goes to.
  _selector->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  setWidgetCss(*_selector, "background-color: " + cssOf(p.subtleBg) + "; border-bottom: 1px solid " + cssOf(p.cardBorder) + ";");
  _selectorContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  _selectorContent->set_border_width(14);
  _selector->add(*_selectorContent);
  // Only the primary button opens the picker. The release is consumed either way, so it does not
  // travel on to the widgets around the selector.
  _selector->signal_button_release_event().connect([this](GdkEventButton* e) {
    if (e->button == 1) runBeforeNextFrame(sigc::mem_fun(*this, &ImportFromBookPage::showPicker));
    return true;
  });
  content->pack_start(*_selector, false, false);

  _download = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  _download->set_border_width(10);
  _download->set_no_show_all(true);
  _downloadBar = Gtk::make_managed<Gtk::ProgressBar>();
  _downloadBar->set_name("e2e_book_download_bar");
  _downloadText = &cssLabel("", "color: " + cssOf(p.textSecondary) + "; font-size: 12px;", "e2e_book_download_text");
  _download->pack_start(*_downloadBar, false, false);
  _download->pack_start(*_downloadText, false, false);
  content->pack_start(*_download, false, false);

  auto* loading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  loading->set_valign(Gtk::ALIGN_CENTER);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(36, 36);
  spinner->start();
  loading->pack_start(*spinner, false, false);
  _loadingText = &cssLabel("正在下载词书资源...", "color: " + cssOf(p.textSecondary) + ";", "e2e_book_loading_text");
  _loadingText->set_no_show_all(true);
  loading->pack_start(*_loadingText, false, false);
  // The names given to `_body` here are the ones updateBody() switches between; a renamed child
  // must be renamed there too.
  _body.add(*loading, "loading");
  const std::string hintCss = "color: " + cssOf(p.textMuted) + "; font-size: 15px;";
  _body.add(cssLabel("请先选择词书", hintCss, "e2e_book_none"), "none");
  _body.add(cssLabel("该词书暂无单词", hintCss, "e2e_book_empty"), "empty");
  _rows = Gtk::make_managed<IndexedListView>();
  _rows->set_name("e2e_book_words");
  _rows->setEstimatedRowHeight(60);
  // The list asks for the count and the rows when it needs them, so it reads the state's current
  // words. The three callbacks capture the page.
  _rows->setRows({.count = [this] { return static_cast<int>(_state->words().size()); },
                  // Rows are replaced only with the whole list: a key lives as long as its list.
                  .keyOf = [this](int i) { return std::to_string(_shownWords) + ":" + std::to_string(i); },
                  .build = [this](int i) { return buildRow(i); }});
  _body.add(*_rows, "list");
  content->pack_start(_body, true, true);

  _bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _bottom->set_no_show_all(true);
  _bottom->set_border_width(12);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  // Three equal columns, cancel over one and import over two. At a width of 380 a column is (380 -
  // 20) / 3 = 120, so cancel gets 120 and import 120 + 10 + 120 = 250.
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(10);
  auto& cancel = bookButton("取消", "e2e_book_cancel", "background-color: " + cssOf(p.subtleBg) + "; color: " + cssOf(p.textPrimary) + ";");
  cancel.signal_clicked().connect([weak] {
    if (auto s = weak.lock()) s->cancel();
  });
  _import = &bookButton("", "e2e_book_import", "background-color: " + cssOf(p.primary) + "; color: white;");
  _import->signal_clicked().connect([this] { start(_state->importSelected()); });
  grid->attach(cancel, 0, 0, 1, 1);
  grid->attach(*_import, 1, 0, 2, 1);
  _bottom->pack_start(*grid, true, true);
  // `_bottom` is skipped by the page's show_all(), so its content is shown here and update() needs
  // to switch just the box.
  grid->show_all();
  content->pack_start(*_bottom, false, false);

  _page.pack_start(*Gtk::make_managed<AppScaffold>(
                       AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>(ImportFromBookState::kTitle,
                                                                                std::vector<Gtk::Widget*>{_toggleAll}, back),
                                        .body = content}),
                   true, true);
  add(_page);
  // Comes before the first update(): a Gtk::Stack switches only to a child that is itself visible,
  // so choosing a body page earlier would have no effect.
  show_all();
  // The picker sheet takes the bottom 70 % of the page, whenever the page is laid out.
  signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& place) {
        // Other overlay children return false and keep the default placement. With no picker open
        // `_sheetCard` is null and nothing matches.
        if (!child || child != _sheetCard) return false;
        const int height = get_allocated_height();
        // At least 200 tall but no taller than the page. Height 800 gives 560 starting at y = 240;
        // height 250 gives 175, raised to 200, at y = 50; height 150 gives 150 at y = 0.
        const int h = std::min(height, std::max(200, static_cast<int>(height * 0.7)));
        place = Gdk::Rectangle(0, height - h, get_allocated_width(), h);
        return true;
      },
      false);
  // Subscribed before the first run starts, so changes made by that run reach update(). The call
  // after it fills the widgets from the initial state.
  _sub = _state->listen([this] { update(); });
  update();
  // Runs for the whole life of the page and moves the bar just while it is visible. Returning true
  // keeps the timer going, so the destructor has to disconnect it.
  _pulse = Glib::signal_timeout().connect(
      [this] {
        if (_dictsBar->get_visible()) _dictsBar->pulse();
        return true;
      },
      120);
  // Last on purpose: the run may call the hooks and notify the listener, which need the widgets
  // built above.
  start(_state->start());
}

ImportFromBookPage::~ImportFromBookPage() {
  // Ends the tokens held by picker rows, so a pick still waiting for the next frame finds the page
  // gone and does nothing.
  _lifetime.end();
  _pulse.disconnect();
  _sub.reset();
  // The hooks are taken away before dispose(), so nothing the state does from here on calls into a
  // page that is being destroyed.
  _state->showPicker = nullptr;
  // A run still going ends in one go, and closes its busy dialog without the page.
  _state->nextFrame = nullptr;
  _state->openBusy = nullptr;
  // Replaced rather than cleared: a dialog opened by a running import still has to be closed. The
  // lambda captures nothing, so it can run after the page is gone.
  _state->closeBusy = [] {
    if (DialogService::openDialogCount() > 0) DialogService::pop();
  };
  _busyText = nullptr;
  _state->dispose();
  // The list's callbacks capture the page and read `_state`, so the list is cut off from them
  // while both still exist.
  _rows->detachRows();
}

// Starts a task without waiting for it. The state goes along with the task, since the run works on
// the state and may go on after the page has dropped its own reference.
void ImportFromBookPage::start(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// ---- updates in place

void ImportFromBookPage::update() {
  // Called for each change the state reports and once from the constructor. It derives visibility,
  // texts and sensitivity from the state alone, so it can be repeated at will and does not depend
  // on what changed.
  auto& s = *_state;
  _updating = true;
  _dictsBar->set_visible(s.isLoadingDicts());
  _selector->set_visible(!s.isLoadingDicts());
  updateSelector();
  _download->set_visible(s.isDownloading());
  if (s.isDownloading()) {
    _downloadBar->set_fraction(s.downloadProgress());
    _downloadText->set_text(ImportFromBookState::downloadProgressText(s.downloadProgress()));
  }
  _toggleAll->set_visible(!s.words().empty());
  _toggleAllText->set_text(s.toggleAllLabel());
  updateBody();
  // The import bar needs both a chosen book and words in it; the button inside also needs at least
  // one selected word.
  const bool bottom = s.selectedDict() && !s.words().empty();
  _bottom->set_visible(bottom);
  _import->set_label(s.importButtonLabel());
  _import->set_sensitive(s.selectedCount() > 0);
  _updating = false;
}

void ImportFromBookPage::updateSelector() {
  const auto& chosen = _state->selectedDict();
  // The key holds id and name, so a book renamed under the same id is drawn anew. With no book
  // chosen it is empty.
  const std::string key = chosen ? chosen->id + "\n" + chosen->name : "";
  // Skips the rebuild when nothing visible changed. The check for children lets the first call
  // through, when the empty key can match although nothing has been built.
  if (key == _shownSelector && !_selectorContent->get_children().empty()) return;
  _shownSelector = key;
  clearChildren(*_selectorContent);
  const auto p = currentPalette();
  if (chosen) {
    _selectorContent->pack_start(*DictBookIcon::fromDict(chosen->editable, chosen->name, chosen->ownerId, 20), false, false);
    _selectorContent->pack_start(cssLabel(chosen->name, "color: " + cssOf(p.textPrimary) + "; font-size: 15px;",
                                          "e2e_book_selector_name"),
                                 false, false);
  } else {
    _selectorContent->pack_start(tintedIcon("accessories-dictionary-symbolic", 20, Color(0xFF9E9E9E)), false, false);
    _selectorContent->pack_start(cssLabel("请选择要导入的词书", "color: #9E9E9E; font-size: 15px;", "e2e_book_selector_name"),
                                 false, false);
  }
  _selectorContent->pack_end(tintedIcon("pan-down-symbolic", 18, p.textSecondary), false, false);
  _selectorContent->show_all();
}

void ImportFromBookPage::updateBody() {
  auto& s = *_state;
  // Set just while the busy dialog is open; through it the count under the spinner follows the
  // import.
  if (_busyText) _busyText->set_text(s.importProgressText());
  // Loading comes before the other cases, so a book being read shows the spinner even if it is
  // chosen already or has no words yet. The rows stay untouched until loading ends.
  if (s.isLoadingWords()) {
    _loadingText->set_visible(s.isDownloading());
    _body.set_visible_child("loading");
    return;
  }
  if (!s.selectedDict()) return _body.set_visible_child("none");
  if (s.words().empty()) {
    // An empty book also counts as a new list: the version is noted and the rows of the previous
    // book are dropped, so none of them linger behind the "empty" page.
    if (_shownWords != s.wordsVersion()) {
      _shownWords = s.wordsVersion();
      _rows->reload(0);
    }
    return _body.set_visible_child("empty");
  }
  _body.set_visible_child("list");
  // `_shownWords` has to be set before reload(), because the row keys are built from it.
  if (_shownWords != s.wordsVersion()) {
    _shownWords = s.wordsVersion();
    _rows->reload(0);  // builds the rows of the new list's top, which show its state
    return;
  }
  const auto p = currentPalette();
  // Same list as before, so the existing rows are adjusted in place instead of being built again,
  // as after toggling one word or all of them.
  for (int i = 0, n = _rows->rowCount(); i < n; ++i) {
    // The cast relies on buildRow() being what makes the list's rows. A null means no widget
    // exists for that index; such a row takes its state from buildRow() when it is built.
    auto* row = static_cast<BookWordRow*>(_rows->rowWidget(i));
    if (!row) continue;
    const std::string id = s.words()[static_cast<std::size_t>(i)].word.id.value_or("");
    row->apply(s.isSelected(id), s.isInTarget(id), p);
  }
}

Gtk::Widget* ImportFromBookPage::buildRow(int index) {
  const auto& s = *_state;
  const DictWordVo& w = s.words()[static_cast<std::size_t>(index)];
  const auto p = currentPalette();
  std::weak_ptr<ImportFromBookState> weak = _state;
  // The row reports an id rather than an index and holds the state weakly, so it depends neither
  // on its place in the list nor on the page.
  auto* row = Gtk::make_managed<BookWordRow>(w, p, [weak](const std::string& id) {
    if (auto st = weak.lock()) st->toggleWord(id);
  });
  const std::string id = w.word.id.value_or("");
  // A row can be built long after the last update(), for instance on scrolling, so it has to fetch
  // its selection and tag here.
  row->apply(s.isSelected(id), s.isInTarget(id), p);
  return row;
}

// ---- the import run

// The busy dialog: a spinner the learner cannot dismiss, with the count of words done under it.
void ImportFromBookPage::openBusy() {
  const auto p = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_book_import_busy");
  spinner->set_size_request(48, 48);
  spinner->start();
  box->pack_start(*spinner, false, false);
  // Starts with the present count; later counts arrive through updateBody(), which writes to this
  // label while the pointer is set.
  _busyText = &cssLabel(_state->importProgressText(), "color: white; font-size: 13px;", "e2e_book_import_progress");
  box->pack_start(*_busyText, false, false);
  box->show_all();
  // The dialog's result is not awaited here: closeBusy() is what ends it, when the state calls
  // that hook.
  engine::detach(DialogService::showDialog(box));
}

void ImportFromBookPage::closeBusy() {
  // Cleared before the pop, which takes the label with it, so an update() coming afterwards does
  // not write to a dead widget.
  _busyText = nullptr;
  if (DialogService::openDialogCount() > 0) DialogService::pop();
}

Task<void> ImportFromBookPage::frameDrawn() { return vokra::frameDrawn(*this); }

// ---- the picker sheet

void ImportFromBookPage::showPicker() {
  // Both the state's hook and a click on the selector lead here. A second call while a sheet is up
  // is ignored, so there is one barrier and one card at most.
  if (_sheet) return;
  const auto p = currentPalette();
  _sheet = Gtk::make_managed<Gtk::EventBox>();
  _sheet->set_name("e2e_book_sheet_barrier");
  _sheet->set_visible_window(true);
  setWidgetCss(*_sheet, "background-color: rgba(0,0,0,0.35);");
  _sheet->add_events(Gdk::BUTTON_PRESS_MASK);
  _sheet->signal_button_press_event().connect([this](GdkEventButton*) {
    // Put off, since closePicker() destroys the barrier whose handler is running.
    runBeforeNextFrame(sigc::mem_fun(*this, &ImportFromBookPage::closePicker));
    return true;
  });
  // A layer of its own over the barrier, placed at the page's bottom (see the constructor).
  auto* card = Gtk::make_managed<Gtk::EventBox>();
  card->set_name("e2e_book_sheet");
  // Set before the card is added to the overlay, because the placement handler recognises the card
  // by this pointer.
  _sheetCard = card;
  card->add_events(Gdk::BUTTON_PRESS_MASK);
  // Consumes presses that the card's children leave alone, so they do not go up to the page.
  card->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  setWidgetCss(*card, "background-color: " + cssOf(p.isDark ? Color(0xFF1E293B) : Color(0xFFFFFFFF)) +
                          "; border-top-left-radius: 20px; border-top-right-radius: 20px;");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_border_width(16);
  auto& handle = cssLabel("", "background-color: " + cssOf(p.cardBorder) + "; border-radius: 3px; min-height: 5px; min-width: 40px;");
  handle.set_halign(Gtk::ALIGN_CENTER);
  box->pack_start(handle, false, false);
  box->pack_start(cssLabel("选择词书", "color: " + cssOf(p.textPrimary) + "; font-size: 17px; font-weight: bold;"), false, false);
  auto* search = Gtk::make_managed<Gtk::Entry>();
  search->set_name("e2e_book_search");
  search->set_placeholder_text("搜索词书名称...");
  search->set_icon_from_icon_name("edit-find-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  box->pack_start(*search, false, false);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  list->set_name("e2e_book_sheet_list");
  scroller->add(*list);
  box->pack_start(*scroller, true, true);
  card->add(*box);

  // A copy of the books as they are when the sheet opens. Searching filters this copy, so books
  // that arrive later show up when the sheet is opened again.
  const std::vector<Dict> all = _state->dicts();
  // Rebuilds the whole list for a query. Everything is captured by value, since the search handler
  // keeps a copy of this lambda after showPicker() has returned.
  const auto fill = [this, list, all, p](const std::string& query) {
    clearChildren(*list);
    const auto shown = ImportFromBookState::filterDicts(all, query);
    if (shown.empty()) {
      auto& none = cssLabel("没有匹配的词书", "color: " + cssOf(p.textMuted) + ";", "e2e_book_sheet_none");
      none.set_margin_top(30);
      list->pack_start(none, false, false);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const Dict& d = shown[i];
      // A line goes in front of each book but the first, so three books get two separators and
      // none at the ends.
      if (i > 0) list->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), false, false);
      auto* row = Gtk::make_managed<Gtk::EventBox>();
      row->set_name("e2e_book_pick_" + d.id);
      row->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
      line->set_border_width(10);
      line->pack_start(*DictBookIcon::fromDict(d.editable, d.name, d.ownerId, 24), false, false);
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
      texts->pack_start(cssLabel(d.name, "color: " + cssOf(p.textPrimary) + "; font-size: 15px;"), false, false);
      texts->pack_start(cssLabel(std::to_string(d.wordCount) + " 词", "color: " + cssOf(p.textSecondary) + "; font-size: 12px;"),
                        false, false);
      for (auto* t : texts->get_children()) t->set_halign(Gtk::ALIGN_START);
      line->pack_start(*texts, true, true);
      row->add(*line);
      auto alive = _lifetime.token();
      // The handler keeps its own copy of the book, because `shown` is gone once fill() returns.
      row->signal_button_release_event().connect([this, d, alive](GdkEventButton* e) {
        if (e->button != 1) return true;
        // Closing the picker destroys the row that is handling this release, so it waits for the
        // next frame. The token is tested first, as the page may have been destroyed in between.
        // The sheet is closed before the words start loading.
        runBeforeNextFrame([this, d, alive] {
          if (!alive) return;
          closePicker();
          start(_state->loadWords(d));
        });
        return true;
      });
      list->pack_start(*row, false, false);
    }
    list->show_all();
  };
  fill("");
  search->signal_changed().connect([search, fill] {
    const std::string text = search->get_text().raw();
    // The clear icon is offered only while there is text to clear.
    if (text.empty())
      search->unset_icon(Gtk::ENTRY_ICON_SECONDARY);
    else
      search->set_icon_from_icon_name("edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
    fill(text);
  });
  search->signal_icon_release().connect([search](Gtk::EntryIconPosition pos, const GdkEventButton*) {
    // Emptying the text emits the changed signal, which refills the list and removes the icon, so
    // nothing more is needed here.
    if (pos == Gtk::ENTRY_ICON_SECONDARY) search->set_text("");
  });
  // The sheet opens as soon as the books are read, which can be before the page is on screen: the
  // search takes the keys once it shows.
  search->signal_map().connect([search] { search->grab_focus(); });
  // The order matters: later overlay children lie on top, so the card has to follow the barrier to
  // be visible and clickable above it.
  add_overlay(*_sheet);
  add_overlay(*card);
  _sheet->show_all();
  card->show_all();
  // Covers the case where the page is already on screen; the map handler above covers a sheet
  // opened before that.
  search->grab_focus();
}

void ImportFromBookPage::closePicker() {
  // A second close is harmless. Two presses on the barrier before one frame queue two calls, and
  // the later one finds no sheet.
  if (!_sheet) return;
  destroyWidget(*_sheetCard);
  destroyWidget(*_sheet);
  // Both pointers are reset together: `_sheet` tells whether a picker is open, and `_sheetCard` is
  // compared in the placement handler.
  _sheet = nullptr;
  _sheetCard = nullptr;
}

// ---- the system back action

bool ImportFromBookPage::on_key_press_event(GdkEventKey* event) {
  // Escape goes back one level at a time: an open picker is closed first, and the next press
  // cancels the page. Other keys keep the normal handling.
  if (event->keyval == GDK_KEY_Escape) {
    if (_sheet)
      closePicker();
    else
      _state->cancel();
    return true;
  }
  return Gtk::Overlay::on_key_press_event(event);
}

bool ImportFromBookPage::on_button_press_event(GdkEventButton* event) {
  // Button 8 is the usual "back" button of a mouse. No test for an open picker is needed, as the
  // barrier and the card consume the presses that land on them.
  if (event->button == 8) {
    _state->cancel();
    return true;
  }
  return Gtk::Overlay::on_button_press_event(event);
}

void registerImportFromBookPage() {
  ScreenRegistry::registerScreen("/import_from_book", [](const RoutePage& page) -> Gtk::Widget* {
    const auto* modifier = page.extraAs<std::shared_ptr<WordModifier>>();
    // The route needs a modifier as its extra. A missing or null one throws here, before a page
    // without a list to import into is built.
    if (!modifier || !*modifier) throw std::invalid_argument("ImportFromBookPage 需要词表的 WordModifier");
    // The options keep their defaults on this path, so the page leaves through the router unless
    // they name a way to close.
    return Gtk::make_managed<ImportFromBookPage>(*modifier);
  });
}

}  // namespace vokra
