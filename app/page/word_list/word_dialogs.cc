/*
 * Builds four dialogs for the word list: adding a word, editing its meanings, confirming a batch
 * action and filtering by learning status. The first two pair a state object, which holds the
 * typed values and does the work, with a view struct of widget pointers: input handlers write into
 * the state, and its onChanged callback refreshes the view. The other two are coroutines that
 * return their answer once the dialog closes. Where handlers hold a bare pointer to a view,
 * closing keeps that view alive until the next frame.
 */
#include "app/widget/wheel_passes.h"
#include "app/widget/before_next_frame.h"
#include "app/page/word_list/word_dialogs.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/util/completion.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/flat_button.h"

namespace vokra {

namespace {

// Used at full strength for text and icons and, through withAlpha(0x22), as a tint: 0x22 is 34 of
// 255, about 13% opaque.
constexpr Color kRestoreRed{0xFFE53935u};
// A fixed colour, not one from the palette, so custom cards look the same in the light and dark
// themes.
constexpr Color kCustomCardBlue{0xFFE3F2FDu};

Gtk::Label& fieldLabel(const std::string& text, const AppThemeConfig& p) {
  auto& l = cssLabel(text, "color: " + cssOf(p.textSecondary) + "; font-size: 12px;");
  l.set_halign(Gtk::ALIGN_START);
  return l;
}

// Returns a managed widget: the container it is packed into owns it, so the caller must pack it.
// The input hint asks input methods not to spell-check, since the text is often a lone word or an
// abbreviation.
Gtk::Entry& wordDialogEntry(const std::string& hint, const std::string& name) {
  auto* e = Gtk::make_managed<Gtk::Entry>();
  e->set_name(name);
  e->set_placeholder_text(hint);
  e->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  return *e;
}

// The size request is a minimum of 22 pixels per line, so 3 lines ask for 66 and 2 lines for 44;
// the width of -1 leaves that to the container. Longer text can still make the area taller.
Gtk::TextView& wordDialogTextArea(const std::string& name, int lines) {
  auto* t = Gtk::make_managed<Gtk::TextView>();
  t->set_name(name);
  t->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  t->set_size_request(-1, 22 * lines);
  return *t;
}

// A text area with a hint over it while it is empty; the hint lets clicks through to the text.
Gtk::Overlay& textAreaHint(Gtk::TextView& text, const std::string& hint, const std::string& name,
                           const AppThemeConfig& p) {
  // The text view is the main child, so it alone sets the overlay's size; the hint takes no room
  // of its own.
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(text);
  auto& label = cssLabel(hint, "color: " + cssOf(p.textMuted) + "; font-size: 13px;", name);
  label.set_halign(Gtk::ALIGN_START);
  label.set_valign(Gtk::ALIGN_START);
  // Read once, here: a left margin set on the text view later would not move the hint.
  label.set_margin_start(text.get_left_margin() + 2);
  // A show_all() on the surrounding card would otherwise bring the hint back over text that is
  // already there.
  label.set_no_show_all(true);
  overlay->add_overlay(label);
  overlay->set_overlay_pass_through(label, true);
  // Run once by hand because text put in the buffer before this point sends no further signal. The
  // captured references name the widgets themselves, which live together in this overlay.
  const auto follow = [&text, &label] { label.set_visible(text.get_buffer()->size() == 0); };
  follow();
  text.get_buffer()->signal_changed().connect(follow);
  return *overlay;
}

// Each entry is its own id, so get_active_id() gives back the part of speech itself. The choice is
// set before the caller connects to the change signal, so filling the combo does not write to the
// state. A selection that is not among the entries leaves the combo with nothing chosen.
Gtk::ComboBoxText& posCombo(const std::vector<std::string>& entries, const std::string& selected,
                            const std::string& name) {
  auto* c = Gtk::make_managed<Gtk::ComboBoxText>();
  c->set_name(name);
  wheelScrollsPage(*c);
  for (const auto& e : entries) c->append(e, e);
  c->set_active_id(selected);
  return *c;
}

// ---- add word

struct AddWordView {
  // The signal handlers below capture a bare `this`, so the view has to outlive the card's
  // widgets; open() sees to that with the references it hands out.
  std::shared_ptr<AddWordState> state;
  // Empty until the dialog has opened, which is why the state's close callback tests it. Once
  // open, the dialog's close handler holds the view and the view holds the dialog, a cycle that
  // the handler breaks by resetting this.
  std::shared_ptr<GeneralDialog> dialog;
  // This and the pointers below are borrowed: the widget tree owns what they point to, and they
  // are good only while the card exists.
  Gtk::Box* card = nullptr;
  Gtk::Entry* spell = nullptr;
  Gtk::Box* meaningBox = nullptr;
  Gtk::ComboBoxText* pos = nullptr;
  Gtk::TextView* meaning = nullptr;
  Gtk::Button* submit = nullptr;
  Gtk::Button* cancel = nullptr;
  // Set once and never cleared: the meaning fields stay once they have appeared.
  bool meaningShown = false;

  // Needs `state` and `card` set first, as it reads the submit label and the starting part of
  // speech from the state.
  void build(const AppThemeConfig& p) {
    card->set_spacing(10);
    card->pack_start(cssLabel("添加单词", "color: " + cssOf(p.textPrimary) + "; font-size: 18px; font-weight: bold;",
                              "add_word_title"),
                     Gtk::PACK_SHRINK);
    card->pack_start(fieldLabel("单词", p), Gtk::PACK_SHRINK);
    spell = &wordDialogEntry("输入单词拼写", "add_word_spell");
    spell->signal_changed().connect([this] { state->spelling = spell->get_text(); });
    // Enter in the spelling field does what the submit button does. A signal handler cannot
    // co_await, so the task is handed to detach().
    spell->signal_activate().connect([this] { engine::detach(state->submit()); });
    card->pack_start(*spell, Gtk::PACK_SHRINK);

    meaningBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    meaningBox->set_name("add_word_meaning_fields");
    meaningBox->pack_start(styledLabel("通用词典中没有这个词。补充释义后可直接建词，加入当前词表。",
                                       "color: " + cssOf(p.textSecondary) + "; font-size: 12px;"),
                           Gtk::PACK_SHRINK);
    meaningBox->pack_start(fieldLabel("词性", p), Gtk::PACK_SHRINK);
    pos = &posCombo({kPartsOfSpeech.begin(), kPartsOfSpeech.end()}, state->partOfSpeech, "add_word_pos");
    pos->signal_changed().connect([this] { state->partOfSpeech = pos->get_active_id(); });
    meaningBox->pack_start(*pos, Gtk::PACK_SHRINK);
    meaningBox->pack_start(fieldLabel("释义", p), Gtk::PACK_SHRINK);
    meaning = &wordDialogTextArea("add_word_meaning", 3);
    meaning->get_buffer()->signal_changed().connect(
        [this] { state->meaning = meaning->get_buffer()->get_text(); });
    auto* hint = &cssLabel("多个释义用分号隔开，例如：脸;脸面", "color: " + cssOf(p.textMuted) + "; font-size: 11px;");
    hint->set_halign(Gtk::ALIGN_START);
    meaningBox->pack_start(*meaning, Gtk::PACK_SHRINK);
    meaningBox->pack_start(*hint, Gtk::PACK_SHRINK);
    card->pack_start(*meaningBox, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    buttons->set_homogeneous(true);
    cancel = &filledDialogButton("取消", "add_word_cancel", raisedLook(p.subtleBg, p.textPrimary, true));
    cancel->signal_clicked().connect([this] { state->cancel(); });
    submit =
        &filledDialogButton(state->submitLabel(), "add_word_submit", raisedLook(p.primary, Color{0xFFFFFFFFu}, true));
    submit->signal_clicked().connect([this] { engine::detach(state->submit()); });
    buttons->pack_start(*cancel);
    buttons->pack_start(*submit);
    card->pack_start(*buttons, Gtk::PACK_SHRINK);
    card->show_all();
    // The order matters: show_all() first marks the fields inside the box as visible, then the box
    // alone is hidden. Later a plain show() on the box is enough to reveal them all.
    meaningBox->hide();
    meaningBox->set_no_show_all(true);  // the frame shows the whole card when it opens
  }

  // Runs on the state's onChanged. Both buttons go dead while work is under way, so a second
  // submit or a cancel cannot be clicked in the middle of it.
  void update() {
    submit->set_label(state->submitLabel());
    submit->set_sensitive(!state->working());
    cancel->set_sensitive(!state->working());
    // The flag limits this to the first time a meaning is asked for; without it every later state
    // change would pull the focus back into the meaning field while the user is in another one.
    if (state->needsMeaning() && !meaningShown) {
      meaningShown = true;
      // show(), not show_all(): GTK skips show_all() on a widget that has no_show_all set.
      meaningBox->show();
      meaning->grab_focus();
    }
  }
};

// ---- edit meaning

struct EditMeaningView {
  std::shared_ptr<EditMeaningState> state;
  std::shared_ptr<GeneralDialog> dialog;
  AppThemeConfig palette;
  Gtk::Box* card = nullptr;
  Gtk::Label* title = nullptr;
  Gtk::Box* spellBox = nullptr;
  Gtk::Entry* spell = nullptr;
  Gtk::Box* editorsBox = nullptr;
  Gtk::Button* restore = nullptr;
  // The shape() of the editors that the present widgets were built for; update() compares against
  // it.
  std::string builtShape;

  // Needs `state`, `palette` and `card` set first. It ends by building the editors and then
  // calling update(), in that order, so update() finds the shape unchanged and does not build them
  // twice.
  void build() {
    const auto& p = palette;
    card->set_spacing(10);
    title = &cssLabel(state->title(), "color: " + cssOf(p.textPrimary) + "; font-size: 18px; font-weight: bold;",
                      "edit_meaning_title");
    card->pack_start(*title, Gtk::PACK_SHRINK);
    spellBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    spellBox->pack_start(fieldLabel("拼写", p), Gtk::PACK_SHRINK);
    spell = &wordDialogEntry("输入单词拼写", "edit_meaning_spell");
    // Filled before the handler is connected, so the starting text is not echoed back to the
    // state.
    spell->set_text(state->spelling);
    spell->signal_changed().connect([this] { state->spelling = spell->get_text(); });
    spellBox->pack_start(*spell, Gtk::PACK_SHRINK);
    spellBox->pack_start(styledLabel("改成通用词典里已有的词时，这条自建词会替换成词典词条，学习进度与错题记录都会保留。",
                                     "color: " + cssOf(p.textMuted) + "; font-size: 11px;"),
                         Gtk::PACK_SHRINK);
    card->pack_start(*spellBox, Gtk::PACK_SHRINK);

    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The area is as tall as its editors up to 420 pixels: 300 pixels of editors take 300, while
    // 900 take 420 and scroll.
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(420);
    editorsBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    scroll->add(*editorsBox);
    card->pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);

    auto& add = filledDialogButton("＋ 添加词性/释义", "edit_meaning_add", raisedLook(p.subtleBg, p.primary, true));
    // The rebuild can run at once here, because this button stands outside editorsBox and is not
    // destroyed by it.
    add.signal_clicked().connect([this] {
      state->addEditor();
      rebuildEditors();
    });
    card->pack_start(add, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    buttons->set_homogeneous(true);
    restore = &filledDialogButton("恢复默认", "edit_meaning_restore",
                                  raisedLook(kRestoreRed.withAlpha(0x22), kRestoreRed, true));
    restore->signal_clicked().connect([this] { engine::detach(state->restoreDefault()); });
    auto& cancel = filledDialogButton("取消", "edit_meaning_cancel", raisedLook(p.subtleBg, p.textPrimary, true));
    cancel.signal_clicked().connect([this] { state->cancel(); });
    auto& save = filledDialogButton("保存", "edit_meaning_save", raisedLook(p.primary, Color{0xFFFFFFFFu}, true));
    save.signal_clicked().connect([this] { engine::detach(state->save()); });
    buttons->pack_start(*restore);
    buttons->pack_start(cancel);
    buttons->pack_start(save);
    card->pack_start(*buttons, Gtk::PACK_SHRINK);
    // Shows everything first, so the children of spellBox are already visible when update() turns
    // the box itself on or off.
    card->show_all();
    spellBox->set_no_show_all(true);  // shown by update() alone
    restore->set_no_show_all(true);
    rebuildEditors();
    update();
  }

  // Sums up what decides which widgets are needed: the order, key, part of speech and custom flag
  // of the editors. Keys 1 and 2 with "n." and a custom "v." give "1n.|2v.c|". The meaning and the
  // free part-of-speech text are left out on purpose: with them, each typed letter would rebuild
  // the fields and lose the cursor.
  std::string shape() const {
    std::string s;
    for (const auto& e : state->editors()) s += std::to_string(e.key) + e.pos + (e.isCustom ? "c" : "") + "|";
    return s;
  }

  // Throws away all editor cards and makes them again from the state. The shape is recorded first,
  // so that it matches what is about to be built. Text survives because the fields write each
  // change to the state as it happens.
  void rebuildEditors() {
    builtShape = shape();
    clearChildren(*editorsBox);
    const auto& p = palette;
    for (std::size_t i = 0; i < state->editors().size(); ++i) {
      // Used only while this card is built. The handlers capture the index instead, since the
      // reference could dangle once the list changes.
      const MeaningEditor& e = state->editors()[i];
      // Names follow the position, not the editor's key, so after a removal the cards are numbered
      // from 0 again.
      const std::string n = std::to_string(i);
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
      box->set_name("edit_meaning_card_" + n);
      setWidgetCss(*box, "border-radius: 12px; padding: 10px; background-color: " +
                             cssOf(e.isCustom ? kCustomCardBlue : p.subtleBg) + ";");
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->pack_start(fieldLabel("词性", p), Gtk::PACK_SHRINK);
      auto& combo = posCombo(state->posChoices(i), e.pos, "edit_meaning_pos_" + n);
      // The rebuild is needed because the choice decides whether the free-text field below exists,
      // and each combo's list comes from posChoices().
      combo.signal_changed().connect([this, i, &combo] {
        state->setPos(i, combo.get_active_id());
        runBeforeNextFrame([this] { rebuildEditors(); });  // not inside the combo's handler
      });
      row->pack_start(combo, Gtk::PACK_SHRINK);
      // Without a listed part of speech the user may type one; it goes to posText, apart from the
      // combo's own value.
      if (e.pos == kNoPartOfSpeech) {
        row->pack_start(fieldLabel("无词性", p), Gtk::PACK_SHRINK);
        auto& free = wordDialogEntry("输入词性", "edit_meaning_free_" + n);
        free.set_text(e.posText);
        free.signal_changed().connect([this, i, &free] { state->setPosText(i, free.get_text()); });
        row->pack_start(free, Gtk::PACK_EXPAND_WIDGET);
      }
      // A red bin: the card's own delete, small beside the part of speech.
      auto* del = Gtk::make_managed<Gtk::Button>();
      del->set_name("edit_meaning_delete_" + n);
      del->set_tooltip_text("删除");
      del->set_relief(Gtk::RELIEF_NONE);
      del->add(tintedIcon("user-trash-symbolic", 20, kRestoreRed));
      del->set_valign(Gtk::ALIGN_CENTER);
      keepFlatLook(*del, cssOf(kRestoreRed.withAlpha(0x22)));
      // Removing an editor moves the later ones down a place: with 0, 1 and 2, deleting 1 makes
      // the old 2 the new 1. The rebuild gives their handlers the new index.
      del->signal_clicked().connect([this, i] {
        state->removeEditor(i);
        runBeforeNextFrame([this] { rebuildEditors(); });
      });
      // Packed from the end, so the bin keeps to the right edge whether or not the free-text field
      // fills the middle.
      row->pack_end(*del, Gtk::PACK_SHRINK);
      box->pack_start(*row, Gtk::PACK_SHRINK);
      box->pack_start(fieldLabel("释义内容", p), Gtk::PACK_SHRINK);
      auto& text = wordDialogTextArea("edit_meaning_text_" + n, 2);
      // Set before the hint and the handler below are attached: the hint then starts hidden over
      // existing text, and the state gets no echo of its own value.
      text.get_buffer()->set_text(e.meaning);
      auto& hint = textAreaHint(text, "输入释义 (例如: 脸;脸面)", "edit_meaning_hint_" + n, p);
      text.get_buffer()->signal_changed().connect(
          [this, i, &text] { state->setMeaning(i, text.get_buffer()->get_text()); });
      box->pack_start(hint, Gtk::PACK_SHRINK);
      editorsBox->pack_start(*box, Gtk::PACK_SHRINK);
    }
    // The new cards start out hidden even when their parent is visible, so they must be shown
    // after each rebuild.
    editorsBox->show_all();
  }

  // Runs on the state's onChanged, which may come with each keystroke, so the costly part is held
  // back by the shape test.
  void update() {
    title->set_text(state->title());
    spellBox->set_visible(state->isCustomWord());
    restore->set_visible(state->differsFromDefault());
    // Catches editors that were added, dropped or reset by the state itself, such as when the
    // defaults are restored.
    if (shape() != builtShape) rebuildEditors();
  }
};

}  // namespace

// Returns the state to drive the dialog with, or null if there is no host or the dialog did not
// open; in that case onClosed is not called. The state's callbacks hold the view weakly, because
// the view owns the state and a strong reference would keep both alive forever.
std::shared_ptr<AddWordState> AddWordDialog::open(WordModifier& modifier, std::function<Task<void>()> onAdded,
                                                  WordDialogDeps deps, std::function<void()> onClosed) {
  if (!DialogHost::current()) return nullptr;
  const AppThemeConfig palette = currentPalette();
  auto view = std::make_shared<AddWordView>();
  std::weak_ptr<AddWordView> weak = view;
  view->state = std::make_shared<AddWordState>(modifier, std::move(deps), std::move(onAdded), [weak] {
    if (auto v = weak.lock(); v && v->dialog) v->dialog->close();
  });
  view->card = &frostedCard(palette, 420, "e2e_add_word_dialog");
  view->build(palette);
  // Hooked up after build(), so update() cannot run while the widget pointers are still null.
  view->state->onChanged = [weak] {
    if (auto v = weak.lock()) v->update();
  };
  view->dialog = GeneralDialog::open(*view->card, GeneralDialogOptions{.barrierLabel = "dismiss_add_word"});
  if (!view->dialog) return nullptr;
  if (onClosed) view->dialog->onClosed(std::move(onClosed));
  // This handler holds the lasting strong reference to the view; the local one ends when open()
  // returns.
  view->dialog->onClosed([view]() mutable {
    // The caller may keep the returned state after closing; without this, a late change would
    // still reach the view's widgets.
    view->state->onChanged = nullptr;
    view->dialog.reset();
    // The card's handlers use the view until the layer is removed, at the next idle moment.
    runBeforeNextFrame([view] {});
  });
  // Done after opening, as a widget can take the focus only inside a window.
  view->spell->grab_focus();
  return view->state;
}

// Wired like AddWordDialog::open(), with the same null results, but the view also keeps the
// palette, since the editor cards are built again while the dialog is open.
std::shared_ptr<EditMeaningState> EditMeaningDialog::open(std::shared_ptr<WordVo> word, WordModifier& modifier,
                                                          std::function<void()> onSaved, WordDialogDeps deps,
                                                          std::function<void()> onClosed) {
  if (!DialogHost::current()) return nullptr;
  auto view = std::make_shared<EditMeaningView>();
  view->palette = currentPalette();
  std::weak_ptr<EditMeaningView> weak = view;
  view->state = std::make_shared<EditMeaningState>(std::move(word), modifier, std::move(deps), std::move(onSaved),
                                                   [weak] {
                                                     if (auto v = weak.lock(); v && v->dialog) v->dialog->close();
                                                   });
  view->card = &frostedCard(view->palette, 520, "e2e_edit_meaning_dialog");
  view->build();
  view->state->onChanged = [weak] {
    if (auto v = weak.lock()) v->update();
  };
  view->dialog = GeneralDialog::open(*view->card, GeneralDialogOptions{.barrierLabel = "dismiss_edit_meaning"});
  if (!view->dialog) return nullptr;
  if (onClosed) view->dialog->onClosed(std::move(onClosed));
  view->dialog->onClosed([view]() mutable {
    view->state->onChanged = nullptr;
    view->dialog.reset();
    // The card's handlers use the view until the layer is removed, at the next idle moment.
    runBeforeNextFrame([view] {});
  });
  // Started last, so what it changes reaches a finished view through onChanged, and nothing is
  // loaded for a dialog that failed to open.
  engine::detach(view->state->load());
  return view->state;
}

// Finishes when the dialog closes, in whatever way. It returns at once if open() gives null, since
// nobody would then complete `closed` and the wait would never end.
Task<void> AddWordDialog::show(WordModifier& modifier, std::function<Task<void>()> onAdded, WordDialogDeps deps) {
  Completion<bool> closed;
  if (!open(modifier, std::move(onAdded), std::move(deps), [closed]() mutable { closed.complete(true); })) co_return;
  co_await closed.wait();
}

// Says nothing about how the dialog ended: a caller that must know about a save learns it from
// onSaved.
Task<void> EditMeaningDialog::show(std::shared_ptr<WordVo> word, WordModifier& modifier, std::function<void()> onSaved,
                                   WordDialogDeps deps) {
  Completion<bool> closed;
  if (!open(std::move(word), modifier, std::move(onSaved), std::move(deps), [closed]() mutable { closed.complete(true); }))
    co_return;
  co_await closed.wait();
}

// ==== The word-list screen's batch confirmation and status filter


namespace {

// Missing counts read as 0, so the rows can be drawn without them.
std::int64_t filterCountOf(const std::optional<WordStatusCounts>& counts, WordLearningStatus s) {
  return counts ? counts->of(s) : 0;
}

struct FilterView {
  // The choice in progress. The caller's filter stays as it was until the user confirms.
  WordStatusFilter working = WordStatusFilter::all();
  std::optional<WordStatusCounts> counts;
  AppThemeConfig palette;
  Gtk::Box* rows = nullptr;

  // Draws the three status rows anew from `working`; a tap changes `working` and rebuilds, rather
  // than patching the icon, colour and weight of one row.
  void rebuild() {
    clearChildren(*rows);
    for (auto status : {WordLearningStatus::unlearned, WordLearningStatus::learning, WordLearningStatus::mastered}) {
      const bool selected = working.contains(status);
      auto* tap = Gtk::make_managed<Gtk::Button>();
      tap->set_name(std::string("e2e_status_filter_") + WordLearningStatusExt::code(status));
      setWidgetCss(*tap, "background-image: none; border: none; border-radius: 10px; padding: 10px 12px; background-color: " +
                             cssOf(selected ? palette.primary.withOpacity(0.12) : palette.subtleBg) + ";");
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
      line->pack_start(tintedIcon(selected ? "checkbox-checked-symbolic" : "checkbox-symbolic", 18,
                                  selected ? palette.primary : palette.textMuted),
                       Gtk::PACK_SHRINK);
      line->pack_start(cssLabel(WordLearningStatusExt::label(status),
                                "color: " + cssOf(palette.textPrimary) + "; font-size: 14px;" +
                                    (selected ? " font-weight: bold;" : "")),
                       Gtk::PACK_SHRINK);
      line->pack_end(cssLabel(std::to_string(filterCountOf(counts, status)),
                              "color: " + cssOf(palette.textSecondary) + "; font-size: 13px;",
                              std::string("e2e_status_filter_count_") + WordLearningStatusExt::code(status)),
                     Gtk::PACK_SHRINK);
      tap->add(*line);
      tap->signal_clicked().connect([this, status] {
        working = working.toggle(status);
        runBeforeNextFrame([this] { rebuild(); });  // not inside the button's own handler
      });
      rows->pack_start(*tap, Gtk::PACK_SHRINK);
    }
    rows->show_all();
  }
};

}  // namespace

// True only if the confirm button was pressed; the cancel button, any other way of closing and a
// dialog that could not open all give false.
Task<bool> showBatchConfirmDialog(BatchConfirmation ask) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 380, "e2e_batch_confirm_dialog");
  card.set_spacing(12);
  card.pack_start(cssLabel(ask.title, "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;",
                           "e2e_batch_confirm_title"),
                  Gtk::PACK_SHRINK);
  auto& text = styledLabel(ask.text, "color: " + cssOf(palette.textSecondary) + "; font-size: 13px;",
                           "e2e_batch_confirm_text");
  // Keeps a long text from widening the card by limiting the label's natural width to about 30
  // characters.
  text.set_max_width_chars(30);
  card.pack_start(text, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  auto& cancel =
      filledDialogButton("取消", "e2e_batch_confirm_cancel", raisedLook(palette.subtleBg, palette.textPrimary));
  auto& ok =
      filledDialogButton(ask.confirmLabel, "e2e_batch_confirm_ok", raisedLook(palette.primary, Color{0xFFFFFFFFu}));
  buttons->pack_start(cancel);
  buttons->pack_start(ok);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "dismiss_batch_confirm"});
  if (!dialog) co_return false;
  // Shared with the button's handler, which can outlast this coroutine's frame.
  auto result = std::make_shared<bool>(false);
  Completion<bool> closed;
  std::weak_ptr<GeneralDialog> weak = dialog;
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // The answer is stored before close(), because closing completes the wait and the coroutine may
  // read it straight away.
  ok.signal_clicked().connect([weak, result] {
    *result = true;
    if (auto d = weak.lock()) d->close();
  });
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  co_return *result;
}

// Returns the chosen filter after the done button, and nothing after cancel, another way of
// closing or a failed open, so the caller can tell "no change" from "all statuses".
Task<std::optional<WordStatusFilter>> showStatusFilterDialog(WordStatusFilter current,
                                                             std::optional<WordStatusCounts> counts) {
  auto view = std::make_shared<FilterView>();
  view->working = current;
  view->counts = counts;
  view->palette = currentPalette();
  const auto& palette = view->palette;
  auto& card = frostedCard(palette, 360, "e2e_status_filter_dialog");
  card.set_spacing(10);
  card.pack_start(cssLabel("词表筛选", "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;"),
                  Gtk::PACK_SHRINK);
  view->rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card.pack_start(*view->rows, Gtk::PACK_SHRINK);
  view->rebuild();
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  auto& all = filledDialogButton("全部", "e2e_status_filter_all", raisedLook(palette.subtleBg, palette.primary));
  auto& cancel =
      filledDialogButton("取消", "e2e_status_filter_cancel", raisedLook(palette.subtleBg, palette.textPrimary));
  auto& done = filledDialogButton("完成", "e2e_status_filter_done", raisedLook(palette.primary, Color{0xFFFFFFFFu}));
  buttons->pack_start(all);
  buttons->pack_start(cancel);
  buttons->pack_start(done);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "dismiss_status_filter"});
  if (!dialog) co_return std::nullopt;
  auto result = std::make_shared<std::optional<WordStatusFilter>>();
  Completion<bool> closed;
  std::weak_ptr<GeneralDialog> weak = dialog;
  // Resets the choice but leaves the dialog open; the done button must still be pressed for it to
  // count.
  all.signal_clicked().connect([view] {
    view->working = WordStatusFilter::all();
    runBeforeNextFrame([view] { view->rebuild(); });
  });
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // Copies the choice out before closing, for the waiting coroutine to return.
  done.signal_clicked().connect([weak, view, result] {
    *result = view->working;
    if (auto d = weak.lock()) d->close();
  });
  // The rows' handlers use the view until the layer is gone, at the next idle moment.
  dialog->onClosed([closed, view]() mutable {
    // May let the coroutine finish and drop its own reference to the view; the one captured here
    // then carries it to the next frame.
    closed.complete(true);
    runBeforeNextFrame([view] {});
  });
  co_await closed.wait();
  co_return *result;
}

}  // namespace vokra
