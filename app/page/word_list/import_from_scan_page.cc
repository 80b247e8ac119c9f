/*
 * Shows the import of words from scanned or typed text as a stack of four views over
 * ImportFromScanState. The constructor builds all four once; after that each notification of the
 * state runs update(), which writes the state's values into the existing widgets and makes new
 * ones only for the word chips. Clicks call the state or start one of its tasks. Leaving goes
 * through one close function that acts a single time and waits until the running handler is over.
 * Handlers that finish later hold the state weakly and check that it is still shown before they
 * act.
 */
#include "app/page/word_list/import_from_scan_page.h"

#include "app/router/app_router.h"
#include "app/state/word_list/import_target.h"
#include "app/theme/dark_mode.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

using View = ImportFromScanState::View;

// Event times in GDK are in milliseconds; a press of exactly this length already counts as long.
constexpr guint32 kLongPressMs = 500;

// The names have to match those given to the stack in the constructor, since update() selects the
// visible view by them. The last return covers a value outside the enumeration.
std::string viewName(View v) {
  switch (v) {
    case View::recognizing: return "recognizing";
    case View::result: return "result";
    case View::manualInput: return "manual";
    case View::entry: return "entry";
  }
  return "entry";
}

// The caller's style follows the common one, so it can replace parts of it: the small buttons
// under the import button set a padding of 4px 8px in place of 10px 16px.
Gtk::Button& scanButton(const std::string& label, const std::string& name, const std::string& css) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, "background-image: none; border: none; border-radius: 12px; padding: 10px 16px; " + css);
  return *b;
}

// The chips' three looks; a change of look eases over 200 ms.
Glib::RefPtr<Gtk::CssProvider> chipLooks(const AppThemeConfig& p) {
  auto css = Gtk::CssProvider::create();
  const Color error{0xFFE53935};
  // The base rule holds the shape and the transition, and the three classes differ in colours and
  // opacity alone. A chip therefore keeps its size when updateChips exchanges its class.
  css->load_from_data(
      "eventbox { border-radius: 16px; padding: 6px 12px; border: 1px solid transparent;"
      " transition: all 200ms ease-in-out; }"
      "eventbox.chip-on { background-color: " + cssOf(p.primary.withOpacity(0.12)) + "; border-color: " +
      cssOf(p.primary.withOpacity(0.5)) + "; }"
      "eventbox.chip-off { background-color: " + cssOf(p.subtleBg) + "; border-color: " + cssOf(p.cardBorder) +
      "; opacity: 0.6; }"
      "eventbox.chip-bad { background-color: " + cssOf(error.withOpacity(0.1)) + "; border-color: " +
      cssOf(error.withOpacity(0.5)) + "; }");
  return css;
}

}  // namespace

// Prepares the way out, makes the state, builds all views and only then subscribes to the state,
// because update() writes to widgets of every view and not just the visible one.
ImportFromScanPage::ImportFromScanPage(std::shared_ptr<WordModifier> modifier, ImportFromScanPageOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("e2e_import_from_scan_page");
  auto pop = options.close ? options.close : [](std::any result) { goRouter().pop(std::move(result)); };
  // A way out may be taken inside a handler of the page's own widgets: the page goes after it.
  // Once: a second way out before the pop would leave the screen under it too.
  auto close = [pop, done = std::make_shared<bool>(false)](std::any result) {
    // The exchange gives back the old value: the first call reads false and goes on, each later
    // one reads true and returns. The flag is shared because copying the function would otherwise
    // give every copy a flag of its own.
    if (std::exchange(*done, true)) return;
    runBeforeNextFrame([pop, result] { pop(result); });
  };
  // Has to be worked out before the next statement moves the modifier away. Without a modifier
  // there is no target.
  const auto target = modifier ? importTargetDictId(*modifier) : std::nullopt;
  _state = std::make_shared<ImportFromScanState>(std::move(modifier), target, std::move(options.deps),
                                                 [close](bool imported) { close(std::any(imported)); });

  // The bar's own arrow pops without a result; this one leaves through the state.
  auto* back = Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20, nullptr);
  back->set_name("e2e_import_back");
  back->set_visible(true);
  // The handler keeps only a weak pointer, so the button does not extend the life of the state.
  std::weak_ptr<ImportFromScanState> weak = _state;
  back->signal_clicked().connect([weak] {
    if (auto s = weak.lock()) s->leave();
  });

  buildEntry();
  buildManual();
  buildResult();
  buildRecognizing();
  // These are the names that viewName returns.
  _stack.add(_entry, "entry");
  _stack.add(_manual, "manual");
  _stack.add(_result, "result");
  _stack.add(_recognizing, "recognizing");
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  _stack.set_transition_duration(150);

  pack_start(*Gtk::make_managed<AppScaffold>(
                 AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>(ImportFromScanState::kTitle,
                                                                          std::vector<Gtk::Widget*>{}, back),
                                  .body = &_stack}),
             true, true);
  show_all();
  // Set after show_all() on purpose. Set earlier, it would make show_all() skip the whole
  // statistic, and the dot and the label inside it would stay hidden even when update() shows the
  // box. From here on update() decides about these four.
  _invalidStat->set_no_show_all(true);
  _progress->set_no_show_all(true);
  _progressText->set_no_show_all(true);
  _importSpinner->set_no_show_all(true);
  // Subscribes first and then fills the widgets once by hand, so the page starts from the state's
  // present values without waiting for a change.
  _sub = _state->listen([this] { update(); });
  update();
}

// The subscription ends before the state is disposed, so a notification sent while it shuts down
// does not reach a page that is being destroyed.
ImportFromScanPage::~ImportFromScanPage() {
  _sub.reset();
  _state->dispose();
}

// The running task shares ownership of the state, not of the page: the page can go while a
// recognition or an import is still under way.
void ImportFromScanPage::start(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// ---- the four views

void ImportFromScanPage::buildEntry() {
  const auto p = currentPalette();
  _entry.set_valign(Gtk::ALIGN_CENTER);
  _entry.set_halign(Gtk::ALIGN_CENTER);
  auto* camera = Gtk::make_managed<Gtk::Button>();
  camera->set_name("e2e_scan_camera");
  camera->set_halign(Gtk::ALIGN_CENTER);
  camera->set_size_request(150, 150);
  setWidgetCss(*camera, "background-image: none; border: none; border-radius: 75px; background-color: " +
                            cssOf(p.primary) + ";");
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  inner->set_valign(Gtk::ALIGN_CENTER);
  inner->pack_start(tintedIcon("camera-photo-symbolic", 44, Color(0xFFFFFFFF)), false, false);
  inner->pack_start(cssLabel("拍照扫描", "color: white; font-size: 16px; font-weight: bold;"), false, false);
  camera->add(*inner);
  camera->signal_clicked().connect([this] { start(_state->scanFromCamera()); });
  _entry.pack_start(*camera, false, false);
  _entry.pack_start(cssLabel("对准书本拍照，自动提取英文单词", "color: " + cssOf(p.textSecondary) + "; font-size: 13px;"),
                    false, false);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  row->set_halign(Gtk::ALIGN_CENTER);
  const std::string side = "background-color: " + cssOf(p.subtleBg) + "; color: " + cssOf(p.textPrimary) + ";";
  // The data of the two smaller buttons. Their click handlers are connected after the loop, by
  // position.
  struct Side {
    const char* icon;
    const char* label;
    const char* name;
  };
  for (const Side& s : {Side{"image-x-generic-symbolic", "从相册选", "e2e_scan_gallery"},
                        Side{"input-keyboard-symbolic", "手动输入", "e2e_scan_manual"}}) {
    auto& b = scanButton("", s.name, side);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    box->pack_start(tintedIcon(s.icon, 18, p.primary), false, false);
    box->pack_start(cssLabel(s.label, "color: " + cssOf(p.textPrimary) + ";"), false, false);
    // A button holds a single child. The label made for the empty text has to go before the box
    // with icon and text can take its place.
    b.remove();
    b.add(*box);
    row->pack_start(b, false, false);
  }
  _entry.pack_start(*row, false, false);
  // Position 0 is the gallery and position 1 the manual input, in the order of the list above;
  // changing that order means changing these two lines as well.
  dynamic_cast<Gtk::Button*>(row->get_children()[0])->signal_clicked().connect([this] { start(_state->pickFromGallery()); });
  dynamic_cast<Gtk::Button*>(row->get_children()[1])->signal_clicked().connect([this] { _state->openManualInput(); });
}

void ImportFromScanPage::buildManual() {
  const auto p = currentPalette();
  _manual.set_border_width(16);
  auto& hint = cssLabel("粘贴或输入英文文本...", "color: " + cssOf(p.textMuted) + ";", "e2e_scan_text_hint");
  const auto input = placeholderTextView("e2e_scan_text", hint, {.left = 10, .right = 10, .top = 10}, 14, 10, true);
  setWidgetCss(*input.scroll, "border: 1px solid " + cssOf(p.cardBorder) + "; border-radius: 12px;");
  _text = input.view;
  auto* field = input.field;
  // The signal also fires when update() sets the text. The flag keeps that write from being
  // returned to the state as if the user had typed it.
  _text->get_buffer()->signal_changed().connect([this] {
    const std::string text = _text->get_buffer()->get_text().raw();
    if (!_syncingText) _state->setInputText(text);
  });
  _manual.pack_start(*field, true, true);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto& paste = scanButton("粘贴", "e2e_scan_paste",
                           "background-color: " + cssOf(p.subtleBg) + "; color: " + cssOf(p.textPrimary) + ";");
  auto& extract = scanButton("提取单词", "e2e_scan_extract", "background-color: " + cssOf(p.primary) + "; color: white;");
  // The second button twice as wide as the first.
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  // Three equal columns, of which the first button takes one and the second two with the gap
  // between them. At a width of 320 each column is 100 wide: the buttons get 100 and 210.
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(10);
  grid->attach(paste, 0, 0, 1, 1);
  grid->attach(extract, 1, 0, 2, 1);
  buttons->pack_start(*grid, true, true);
  _manual.pack_start(*buttons, false, false);
  std::weak_ptr<ImportFromScanState> weak = _state;
  paste.signal_clicked().connect([this, weak] {
    // The clipboard answers later, possibly when the page is gone or covered. The callback
    // therefore holds nothing of the page, and it drops the text when the state has ended or is no
    // longer shown.
    get_clipboard("CLIPBOARD")->request_text([weak](const Glib::ustring& text) {
      auto s = weak.lock();
      if (!s || !s->isShown()) return;
      // An empty answer is passed on as "no text", so the state gets either a text with content or
      // none.
      s->paste(text.empty() ? std::nullopt : std::optional<std::string>(text.raw()));
    });
  });
  extract.signal_clicked().connect([this] { start(_state->extractFromInput()); });
  auto& back = scanButton("返回扫描", "e2e_scan_back_to_scan", "background-color: transparent; color: " + cssOf(p.primary) + ";");
  back.set_halign(Gtk::ALIGN_CENTER);
  back.signal_clicked().connect([this] { _state->backToScan(); });
  _manual.pack_start(back, false, false);
}

// The labels get their texts and the import button its final look in update(); here they are only
// placed and connected.
void ImportFromScanPage::buildResult() {
  const auto p = currentPalette();
  _result.set_border_width(16);
  auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  // Hands the new label out through the reference and returns the box around it. The caller needs
  // the box only for the invalid words, where dot and text are hidden together.
  const auto stat = [&](Color c, const std::string& name, Gtk::Label*& label) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto& dot = cssLabel("●", "color: " + cssOf(c) + "; font-size: 10px;");
    box->pack_start(dot, false, false);
    label = &cssLabel("", "color: " + cssOf(p.textPrimary) + "; font-size: 14px;", name);
    box->pack_start(*label, false, false);
    stats->pack_start(*box, false, false);
    return box;
  };
  stat(p.primary, "e2e_scan_importable", _importable);
  _invalidStat = stat(Color(0xFFE53935), "e2e_scan_invalid", _invalid);
  _toggleAll = &scanButton("取消全选", "e2e_scan_toggle_all", "background-color: transparent; color: " + cssOf(p.primary) + ";");
  _toggleAll->signal_clicked().connect([this] { _state->toggleAll(); });
  stats->pack_end(*_toggleAll, false, false);
  _result.pack_start(*stats, false, false);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _chips = Gtk::make_managed<Gtk::FlowBox>();
  _chips->set_name("e2e_scan_chips");
  // The flow box must not select anything itself: which words are chosen is known to the state,
  // and the chips show it by their look.
  _chips->set_selection_mode(Gtk::SELECTION_NONE);
  _chips->set_homogeneous(false);
  // GTK's own limit of seven per line would break lines of short words long before the width is
  // used up.
  _chips->set_max_children_per_line(30);
  _chips->set_row_spacing(8);
  _chips->set_column_spacing(8);
  // Keeps the lines together at the top; otherwise a few chips would be stretched over the
  // scroller's whole height.
  _chips->set_valign(Gtk::ALIGN_START);
  scroller->add(*_chips);
  _result.pack_start(*scroller, true, true);

  _progress = Gtk::make_managed<Gtk::ProgressBar>();
  _progress->set_name("e2e_scan_progress");
  _result.pack_start(*_progress, false, false);
  _progressText = &cssLabel("", "color: " + cssOf(p.textSecondary) + "; font-size: 12px;", "e2e_scan_progress_text");
  _result.pack_start(*_progressText, false, false);

  _import = &scanButton("", "e2e_scan_import", "background-color: " + cssOf(p.primary) + "; color: white;");
  auto* importBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  importBox->set_halign(Gtk::ALIGN_CENTER);
  _importSpinner = Gtk::make_managed<Gtk::Spinner>();
  importBox->pack_start(*_importSpinner, false, false);
  importBox->pack_start(tintedIcon("document-save-symbolic", 18, Color(0xFFFFFFFF)), false, false);
  _importLabel = &cssLabel("", "color: white; font-weight: bold;", "e2e_scan_import_label");
  importBox->pack_start(*_importLabel, false, false);
  // As with the entry view's buttons, the empty label makes room for a box, here with spinner,
  // icon and text.
  _import->remove();
  _import->add(*importBox);
  _import->signal_clicked().connect([this] { start(_state->importWords()); });
  _result.pack_start(*_import, false, false);

  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 20);
  actions->set_halign(Gtk::ALIGN_CENTER);
  const std::string small = "background-color: transparent; color: " + cssOf(p.textSecondary) + "; padding: 4px 8px;";
  _continue = &scanButton("继续扫描", "e2e_scan_continue", small);
  _continue->signal_clicked().connect([this] { start(_state->continueScan()); });
  _clear = &scanButton("清空重来", "e2e_scan_clear", small);
  _clear->signal_clicked().connect([this] { _state->clearAll(); });
  actions->pack_start(*_continue, false, false);
  actions->pack_start(*_clear, false, false);
  _result.pack_start(*actions, false, false);
}

void ImportFromScanPage::buildRecognizing() {
  const auto p = currentPalette();
  _recognizing.set_valign(Gtk::ALIGN_CENTER);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(56, 56);
  // Runs from the start and is not touched again: update() only has to bring this view to the
  // front.
  spinner->start();
  _recognizing.pack_start(*spinner, false, false);
  _recognizing.pack_start(cssLabel("正在识别文字...", "color: " + cssOf(p.textPrimary) + "; font-size: 16px;",
                                   "e2e_scan_recognizing"),
                          false, false);
  _recognizing.pack_start(cssLabel("使用设备端 AI 识别，无需联网", "color: " + cssOf(p.textMuted) + "; font-size: 12px;"),
                          false, false);
}

// ---- updates in place

void ImportFromScanPage::update() {
  // Writes the whole state into the widgets, including those of hidden views, so that a view is
  // already right when the stack turns to it.
  auto& s = *_state;
  const View v = s.view();
  _stack.set_visible_child(viewName(v));
  // The focus moves only on entering the manual view. _shownView still holds the view of the last
  // update here, so this test has to come before it is overwritten; otherwise each change would
  // pull the focus back to the text.
  if (v == View::manualInput && _shownView != View::manualInput) _text->grab_focus();
  _shownView = v;

  // While the user types, the state already has the buffer's text and nothing is written. Setting
  // the same text again would replace the content and lose the place of the cursor.
  if (_text->get_buffer()->get_text().raw() != s.inputText()) {
    _syncingText = true;
    _text->get_buffer()->set_text(s.inputText());
    _syncingText = false;
  }

  _importable->set_text(s.importableLabel());
  _invalidStat->set_visible(s.invalidCount() > 0);
  _invalid->set_text("未识别 " + std::to_string(s.invalidCount()));
  _toggleAll->set_label(s.toggleAllLabel());
  const bool showProgress = s.isImporting() && s.totalCount() > 0;
  _progress->set_visible(showProgress);
  _progressText->set_visible(showProgress);
  if (showProgress) {
    // showProgress requires a total above zero, so this does not divide by zero. With 3 of 12
    // words processed the bar stands at 0.25 and the text reads "3 / 12".
    _progress->set_fraction(static_cast<double>(s.processedCount()) / s.totalCount());
    _progressText->set_text(std::to_string(s.processedCount()) + " / " + std::to_string(s.totalCount()));
  }
  _importLabel->set_text(s.importButtonLabel());
  _import->set_sensitive(s.canImport());
  // Its own fill and text colour would hide the insensitive state: a button that takes no tap looks it.
  const auto p = currentPalette();
  // A running import keeps the full colour even if no new one can be started then, since the
  // button shows its spinner. The pale look is left for the case where there is nothing to import.
  const bool live = s.canImport() || s.isImporting();
  setWidgetCss(*_import, "background-image: none; border: none; border-radius: 12px; padding: 10px 16px; background-color: " +
                             cssOf(live ? p.primary : p.textMuted.withOpacity(0.25)) + "; color: white;");
  setWidgetCss(*_importLabel, "font-weight: bold; color: " + cssOf(live ? Color(0xFFFFFFFF) : p.textMuted) + ";");
  _importSpinner->set_visible(s.isImporting());
  // The spinner is stopped as well as hidden, so it does not go on animating out of sight.
  if (s.isImporting())
    _importSpinner->start();
  else
    _importSpinner->stop();
  // Both actions change the list of words, so they are closed while an import is working through
  // it.
  _continue->set_sensitive(!s.isImporting());
  _clear->set_sensitive(!s.isImporting());
  updateChips();
}

// Works in two steps: new chips are made only when the list of words has changed, while the look
// of every chip is set on each update. A tap that only selects a word therefore keeps its chip and
// lets the change of look ease.
void ImportFromScanPage::updateChips() {
  auto& s = *_state;
  const auto p = currentPalette();
  if (_chipWords != s.words()) {
    clearChildren(*_chips);
    // The map points at chips owned by the flow box, so it is emptied together with it.
    _chipByWord.clear();
    static const auto looks = chipLooks(p);
    for (const auto& w : s.words()) {
      auto* chip = Gtk::make_managed<Gtk::EventBox>();
      chip->set_name("e2e_scan_chip_" + w);
      chip->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
      chip->get_style_context()->add_provider(looks, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      box->pack_start(*Gtk::make_managed<Gtk::Label>(), false, false);  // the check box mark
      box->pack_start(*Gtk::make_managed<Gtk::Label>(w), false, false);
      box->pack_start(*Gtk::make_managed<Gtk::Label>(), false, false);  // the remove mark
      chip->add(*box);
      // Shared by this chip's press and release handlers, which together measure how long it was
      // held.
      auto pressedAt = std::make_shared<guint32>(0);
      chip->signal_button_press_event().connect([pressedAt](GdkEventButton* e) {
        if (e->button == 1) *pressedAt = e->time;
        return true;
      });
      std::weak_ptr<ImportFromScanState> weak = _state;
      chip->signal_button_release_event().connect([weak, w, pressedAt](GdkEventButton* e) {
        auto st = weak.lock();
        // Taps during an import are swallowed, so the list stays as it was when the import began.
        if (e->button != 1 || !st || st->isImporting()) return true;
        // Pressed at 1000, a release at 1400 is a tap and one at 1500 a long press. The times are
        // unsigned: if the clock has wrapped round and the release has the smaller value, the
        // difference would come out huge, so the first test makes it a tap.
        const bool longPress = e->time >= *pressedAt && e->time - *pressedAt >= kLongPressMs;
        // The chip goes away under the pointer: the change waits for the event to end.
        runBeforeNextFrame([weak, w, longPress] {
          // Looked up and checked again, because the page may have been left between the release
          // and this call.
          auto s2 = weak.lock();
          if (!s2 || !s2->isShown()) return;
          // A word that was not recognised is removed by any press, as there is nothing to select.
          // A recognised one is removed by a long press and switched on or off by a short one.
          if (longPress || s2->isInvalid(w))
            s2->removeWord(w);
          else
            s2->toggleWordSelection(w);
        });
        return true;
      });
      auto* child = Gtk::make_managed<Gtk::FlowBoxChild>();
      child->add(*chip);
      _chips->add(*child);
      _chipByWord[w] = chip;
    }
    _chipWords = s.words();
    _chips->show_all();
  }
  const Color error{0xFFE53935};
  for (auto& [w, chip] : _chipByWord) {
    // Being invalid comes first: such a word has the error look even if it is also marked as
    // deselected.
    const bool bad = s.isInvalid(w), off = !bad && s.isDeselected(w);
    auto ctx = chip->get_style_context();
    // All three classes are taken off before one is put on, so a chip does not carry two looks at
    // once.
    for (const char* c : {"chip-on", "chip-off", "chip-bad"}) ctx->remove_class(c);
    ctx->add_class(bad ? "chip-bad" : off ? "chip-off" : "chip-on");
    // Read by position, in the order in which the chip was packed: check mark, word, remove mark.
    auto children = dynamic_cast<Gtk::Box*>(chip->get_child())->get_children();
    auto* check = dynamic_cast<Gtk::Label*>(children[0]);
    auto* word = dynamic_cast<Gtk::Label*>(children[1]);
    auto* remove = dynamic_cast<Gtk::Label*>(children[2]);
    // A new chip comes out of show_all() with both marks visible. These calls leave one of them:
    // the check mark for a recognised word, the remove mark for an invalid one.
    check->set_visible(!bad);
    check->set_text(off ? "☐" : "☑");
    remove->set_visible(bad);
    remove->set_text("✕");
    const Color fg = bad ? error : off ? p.textMuted : p.primary;
    setWidgetCss(*check, "color: " + cssOf(fg) + ";");
    setWidgetCss(*remove, "color: " + cssOf(fg) + ";");
    setWidgetCss(*word, "color: " + cssOf(fg) + "; font-size: 14px;");
    // The text is set as Pango markup to allow the strike-through, so characters with a meaning
    // there have to be escaped: the ampersand in "R&D" would otherwise make the markup invalid.
    const std::string escaped = Glib::Markup::escape_text(w);
    word->set_markup(off ? "<s>" + escaped + "</s>" : escaped);
  }
}

// ---- the system back action

bool ImportFromScanPage::on_key_press_event(GdkEventKey* event) {
  // Leaves through the state just as the arrow in the bar does, so both ways out end with the same
  // kind of result. Other keys go on to the base class.
  if (event->keyval == GDK_KEY_Escape) {
    _state->leave();
    return true;
  }
  return Gtk::Box::on_key_press_event(event);
}

bool ImportFromScanPage::on_button_press_event(GdkEventButton* event) {
  // Button 8 is the customary "back" button on the side of a mouse; it is treated like Escape.
  if (event->button == 8) {
    _state->leave();
    return true;
  }
  return Gtk::Box::on_button_press_event(event);
}

void registerImportFromScanPage() {
  ScreenRegistry::registerScreen("/import_from_scan", [](const RoutePage& page) -> Gtk::Widget* {
    const auto* modifier = page.extraAs<std::shared_ptr<WordModifier>>();
    // The route needs a modifier as its extra. A missing one and a null pointer are both refused
    // here, before a page is made that would have no word list to import into.
    if (!modifier || !*modifier) throw std::invalid_argument("ImportFromScanPage 需要词表的 WordModifier");
    // With default options, closing goes to the app router's pop with the result.
    return Gtk::make_managed<ImportFromScanPage>(*modifier);
  });
}

}  // namespace vokra
