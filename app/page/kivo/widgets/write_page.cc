/*
 * Runs the page where the learner writes or types an answer: a handwriting board above a row with
 * a text field, which gives way to the revealed answer after a pass. The notifier's meaning
 * controller holds the text; the field writes edits to it and is refilled when it changes, with a
 * flag to stop the echo. Results from the board go to the notifier as well. update() must be
 * called with each new state: it builds a board for a new word or step, otherwise reconfigures the
 * present one, then sets up the row.
 */
#include "app/page/kivo/widgets/write_page.h"

#include <algorithm>

#include "app/page/kivo/kivo_page_regions.h"
#include "app/state/kivo/models/answer_area_text.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/services/client_error_reporter.h"
#include "app/services/meaning/meaning_render_util.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/state/handwriting/handwriting_layout.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/handwriting/handwriting_board.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "app/widget/text/spelling_colours.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

const Color kSuccessGreen(0xFF10B981);

// An unset step equals neither name, so a true result also means that the step may be
// dereferenced, as update() does.
bool isWordStep(const std::optional<std::string>& step) { return step == "En2Ch" || step == "Ch2En"; }

// The text without its last character.
std::string dropLastCharacter(const std::string& text) {
  // Works on code points, since cutting one byte would break UTF-8: "释义" is six bytes and becomes
  // "释", three bytes. Empty text returns early because pop_back() on an empty sequence is
  // undefined.
  auto points = text::toCodePoints(text);
  if (points.empty()) return text;
  points.pop_back();
  std::string out;
  for (char32_t c : points) text::appendUtf8(out, c);
  return out;
}

}  // namespace

WritePage::WritePage(KivoNotifier& notifier, AnswerFocusNode& focus)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), _notifier(notifier), _focus(focus) {
  set_name("kivo_write_page");
  set_vexpand(true);
  _boardArea.set_vexpand(true);
  // Connected to run before the default handler, and returns false so that drawing goes on: the
  // frame lands underneath the board.
  _boardArea.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    paintBoardFrame(cr);
    return false;
  }, false);
  pack_start(_boardArea, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_row, Gtk::PACK_SHRINK);

  _entry.set_name("kivo_typing_input");
  _entry.set_hexpand(true);
  _entry.set_has_frame(false);
  _entry.set_activates_default(false);
  _row.pack_start(_entry, Gtk::PACK_EXPAND_WIDGET);
  _revealed.set_name("kivo_revealed_answer");
  // A long answer can scroll sideways without a scroll bar, while the height follows the content.
  _revealed.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  _revealed.set_propagate_natural_height(true);
  _revealed.set_hexpand(true);
  _row.pack_start(_revealed, Gtk::PACK_EXPAND_WIDGET);

  auto* send = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("mail-send-symbolic", Gtk::ICON_SIZE_BUTTON);
  send->pack_start(*icon, Gtk::PACK_SHRINK);
  send->pack_start(*Gtk::make_managed<Gtk::Label>("提交"), Gtk::PACK_SHRINK);
  _submit.add(*send);
  _submit.set_name("kivo_typing_submit");
  _submit.set_margin_start(8);
  // update() alone decides when this button and the progress label appear; a show_all() on a
  // parent must not reveal them.
  _submit.set_no_show_all(true);
  _row.pack_start(_submit, Gtk::PACK_SHRINK);
  _progress.set_name("kivo_meaning_progress");
  _progress.set_margin_start(8);
  _progress.set_no_show_all(true);
  _row.pack_start(_progress, Gtk::PACK_SHRINK);

  _submit.signal_clicked().connect([this] { engine::detach(_notifier.submitTypedMeaning()); });
  _entry.signal_changed().connect([this] {
    // Text set by syncEntryFromController came from the controller and is not written back; only
    // the learner's edits are.
    if (!_settingEntry) _notifier.meaningController().setText(_entry.get_text());
    colourEntry();
  });
  // Enter submits the meaning in Chinese dictation; in spelling it runs the same check as a
  // recognised handwriting result.
  _entry.signal_activate().connect([this] {
    if (_notifier.state().isChineseDictation) {
      engine::detach(_notifier.submitTypedMeaning());
    } else {
      engine::detach(_notifier.checkAsrResult());
    }
  });
  // Only reports the focus to the node; returning false leaves GTK's own focus handling in place.
  // The same holds for focus-out.
  _entry.signal_focus_in_event().connect([this](GdkEventFocus*) {
    _focus.setFocused(true);
    return false;
  }, false);
  _entry.signal_focus_out_event().connect([this](GdkEventFocus*) {
    _focus.setFocused(false);
    return false;
  }, false);
  _focusRequests = _focus.onRequest([this](bool focus) {
    if (focus) {
      _entry.grab_focus_without_selecting();
    } else if (_entry.has_focus()) {
      // Reached only if the field has the focus, so that a request to give it up doesn't take it
      // from another widget. The cast fails when the page is not in a window, as get_toplevel()
      // then returns some other widget.
      if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
    }
  });
  _controllerSubscription = _notifier.meaningController().listen([this] { syncEntryFromController(); });
  // The listener reports only later changes, so text the controller already holds is fetched once
  // here.
  syncEntryFromController();
  // autofocus() refuses while the page is unmapped, so it gets another try when the page appears.
  signal_map().connect([this] { autofocus(); });
}

WritePage::~WritePage() {
  // Comes first, so that board callbacks still held elsewhere see a dead token before the members
  // go.
  _lifetime.end();
  // The node is only referenced here and may live longer; it must not go on reporting focus for a
  // field that is gone.
  if (_entry.has_focus()) _focus.setFocused(false);
}

void WritePage::syncEntryFromController() {
  const std::string& text = _notifier.meaningController().text();
  // When the learner types, the controller already equals the field, and returning here keeps the
  // cursor where it is. Only text from elsewhere is set, with the cursor moved to its end.
  if (_entry.get_text() == text) return;
  _settingEntry = true;
  _entry.set_text(text);
  _entry.set_position(-1);
  _settingEntry = false;
}

void WritePage::colourEntry() {
  // Only what the session holds is marked: a text it has not heard of yet keeps the field's colour.
  if (_notifier.meaningController().text() == _entry.get_text()) {
    colourSpelling(_entry, _notifier.meaningController(), kStudyCorrect);
  } else {
    Pango::AttrList none;
    // An empty list clears the colours left from the earlier text.
    _entry.set_attributes(none);
  }
}

// Each question's field takes the focus by itself, once, while the learner last typed; without
// selecting, so that what was typed is kept and the next key adds to it.
void WritePage::autofocus() {
  // No key exists before update() has seen a word step. An unmapped page returns without using up
  // its one try.
  if (_boardKey.empty() || _autofocusKey == _boardKey || !get_mapped()) return;
  // Recorded even if the focus is not taken below, so a preference switched on later doesn't pull
  // the focus in the middle of this question.
  _autofocusKey = _boardKey;
  if (StudyConfig::fromCurrentUser().preferKeyboardInSpelling && _entry.get_visible())
    _entry.grab_focus_without_selecting();
}

// Compares with the id captured when the board was built. A missing id counts as an empty string
// on both sides.
bool WritePage::stale(const std::string& wordId) const {
  const auto& word = _notifier.state().word;
  return !word || word->id.value_or("") != wordId;
}

void WritePage::leaveKeyboardPreference() {
  auto config = StudyConfig::fromCurrentUser();
  // Called at the start of writing and again on recognition, so this return keeps it from saving a
  // setting that is already off.
  if (!config.preferKeyboardInSpelling) return;
  config.preferKeyboardInSpelling = false;
  engine::detach(config.saveToCurrentUser());
}

// Replaces the board, so unfinished writing on the old one is lost; `state.word` must be set,
// which update() checks. The callbacks keep the word's id, as recognition may answer after the
// learner has moved on.
void WritePage::buildBoard(const KivoState& state, bool dictation) {
  const std::string wordId = state.word->id.value_or("");
  HandwritingBoardConfig config{.language = dictation ? "zh-Hani" : "en-US",
                                .chineseDictation = dictation,
                                .busy = state.isAiEvaluating,
                                .cellCount = dictation ? 2 : 1,
                                .showCloseButton = false,
                                .compact = true};
  // Callbacks can outlive the page, so each one that uses `this` tests the token first. In `!alive
  // || stale(wordId)` the order matters, because stale() already reads a member.
  auto alive = _lifetime.token();
  if (!dictation) config.hintAction = [this, alive] {
    if (alive) _notifier.giveALittleHint();
  };
  HandwritingBoardCallbacks callbacks;
  // A finished recognition: the text is stored first, then checked at once, with the same text
  // passed along explicitly.
  callbacks.recognized = [this, alive, wordId](const std::string& text) {
    if (!alive || stale(wordId)) return;
    _notifier.updateIsUpdatingByHint();
    leaveKeyboardPreference();
    _notifier.updateMeaningTextWithoutCheck(text);
    engine::detach(_notifier.checkAsrResult({.asrInput = text, .isVoice = false}));
  };
  // Writing on the board means the learner left the keyboard: the next word opens without its focus.
  callbacks.writingStarted = [this, alive] {
    if (!alive) return;
    if (_entry.has_focus()) {
      if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
    }
    leaveKeyboardPreference();
  };
  // Text still being written: it is shown at once, but the check is only scheduled, and the
  // keyboard preference is left alone.
  callbacks.previewChanged = [this, alive, wordId](const std::string& text) {
    if (!alive || stale(wordId)) return;
    _notifier.updateMeaningTextWithoutCheck(text);
    _notifier.scheduleTypedPassCheck(true);
  };
  // A new board starts from the controller's text, so it agrees with what the field shows.
  callbacks.initialText = [this, alive] { return alive ? _notifier.meaningController().text() : std::string(); };
  // Returns true where the page has dealt with the press: a gone page or stale word swallows it,
  // and with the focus in the field the typed text is submitted. Without that focus it submits
  // nothing and returns false.
  callbacks.submitPressed = [this, alive, wordId] {
    if (!alive || stale(wordId)) return true;
    if (!_entry.has_focus()) return false;
    engine::detach(_notifier.submitTypedMeaning());
    return true;
  };
  // With the focus in the field, undo removes the last typed character and returns true, also when
  // there was nothing to remove. Otherwise the text stays as it is and the result is false.
  callbacks.undoPressed = [this, alive] {
    if (!alive || !_entry.has_focus()) return false;
    const std::string text = _notifier.meaningController().text();
    if (!text.empty()) _notifier.updateMeaningTextWithoutCheck(dropLastCharacter(text));
    return true;
  };
  callbacks.closePressed = [] {};
  callbacks.recognitionFailed = [] {
    ToastUtil::error(kRecognitionFailedToast);
    engine::detach(reportClientFailure("内嵌手写板识别失败或超时（可能是模型未就绪或原生识别通道异常）",
                                       "CLIENT_FEATURE_ERROR", "手写识别失败"));
  };
  // The old widget has to leave the container before the board behind it is destroyed.
  if (_board) {
    _boardArea.remove(_board->widget());
    _board.reset();
  }
  _board = makeHandwritingBoard(std::move(config), std::move(callbacks));
  _boardDictation = dictation;
  // A null board is allowed for, here and wherever `_board` is used; the typing row works without
  // it.
  if (_board) {
    _board->widget().set_vexpand(true);
    _boardArea.pack_start(_board->widget(), Gtk::PACK_EXPAND_WIDGET);
    _board->widget().show_all();
  }
}

// Two cells draw their guides and the frame around them; a board of one cell draws nothing of its
// own, so the page frames its writing area the same way, under the board and its buttons.
void WritePage::paintBoardFrame(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_board || _boardDictation || !_board->widget().get_visible()) return;
  const Gtk::Allocation board = _board->widget().get_allocation();
  const Gtk::Allocation area = _boardArea.get_allocation();
  const double w = board.get_width(), h = board.get_height();
  if (w < 4 || h < 4) return;
  const double inset = HandwritingLayout::compute(w, h, true, {}).guideInset;
  // Leaves the bottom `guideInset` outside the frame: with a height of 200 and an inset of 40, the
  // frame covers the upper 160. The clamp covers an inset larger than the board.
  const double visible = std::clamp(h - inset, 0.0, h);
  // Allocations are relative to the window, but the drawing context starts at the corner of
  // `_boardArea`, so that origin is subtracted.
  const double x = board.get_x() - area.get_x(), y = board.get_y() - area.get_y();
  const Color line = currentPalette().isDark ? Color(0xFFFFFFFF).withOpacity(0.22) : Color(0xFF000000).withOpacity(0.14);
  // A stroke runs along the middle of its path, so moving in by 0.6, half the line width, keeps
  // the whole line within the board.
  frame::roundedRect(cr, x + 0.6, y + 0.6, w - 1.2, visible - 1.2, 12);
  frame::setSource(cr, line);
  cr->set_line_width(1.2);
  cr->stroke();
}

void WritePage::showRevealed(const KivoState& state) {
  const auto pieces = revealedAnswerPieces(*state.word, state.wordWrapper.get(), state.studyStep);
  std::string signature;
  // Matched "苹果" and unmatched "树" give "苹果+|树-|". The theme is appended because the labels get
  // their colours when they are built, so a change of theme has to rebuild them.
  for (const auto& p : pieces) signature += p.text + (p.matched ? "+" : "-") + "|";
  signature += std::to_string(static_cast<int>(DarkMode::instance().themeStyle()));
  if (signature == _revealedSignature && _revealedContent) return;
  _revealedSignature = signature;
  if (_revealedContent) {
    _revealed.remove();
    // Taken out of the scroller first; the deletion itself is put off and not done in the middle
    // of this update.
    deferDelete(std::move(_revealedContent));
  }
  if (pieces.empty()) return;
  const auto palette = currentPalette();
  auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  auto* check = Gtk::make_managed<Gtk::Image>();
  check->set_from_icon_name("object-select-symbolic", Gtk::ICON_SIZE_MENU);
  check->set_pixel_size(13);
  check->set_name("kivo_revealed_check");
  setWidgetCss(*check, "color: " + cssColor(kSuccessGreen) + ";");
  check->set_margin_end(4);
  box->pack_start(*check, Gtk::PACK_SHRINK);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto& label = answerLabel(pieces[i].text, pieces[i].matched ? kSuccessGreen : palette.textPrimary, 13.5, 500);
    label.set_name(pieces[i].matched ? "kivo_revealed_piece_matched" : "kivo_revealed_piece");
    drawTextUnhinted(label);  // a leading "vt." keeps its dot
    box->pack_start(label, Gtk::PACK_SHRINK);
    // A piece with a percentage is followed by a dot with 4 px on both sides; one without gets 8
    // px after it, except for the last piece.
    if (pieces[i].popularityPercent) {
      auto* dot = Gtk::make_managed<MeaningRunsView>(
          std::vector<MeaningRun>{MeaningRenderUtil::buildDotWidget(palette.textSecondary, pieces[i].popularityPercent)});
      dot->set_margin_start(4);
      dot->set_margin_end(4);
      dot->set_valign(Gtk::ALIGN_CENTER);
      box->pack_start(*dot, Gtk::PACK_SHRINK);
    } else if (i + 1 < pieces.size()) {
      label.set_margin_end(8);
    }
  }
  _revealed.add(*box);
  box->show_all();
  // The box is not managed: this member owns it, and the scroller merely shows it.
  _revealedContent = std::move(box);
}

// Safe to repeat with the same state: the board is kept, the revealed answer is rebuilt only if
// its signature changed, and the focus is taken once per question.
void WritePage::update(const KivoState& state) {
  if (!state.word || !isWordStep(state.studyStep)) {
    // Only hides. `_boardKey` and the board are kept, so coming back to the same question finds
    // the same board and doesn't take the focus again.
    _boardArea.hide();
    _row.hide();
    return;
  }
  const bool dictation = state.isChineseDictation;
  const bool passed = state.hasFinishedAnswering && state.isScorePassed;
  const auto palette = currentPalette();

  _boardArea.show();
  // Word "7" in "En2Ch" gives "kivo_inline_board_7_En2Ch". Dictation is not part of the key, so a
  // change in that alone reconfigures the board and keeps it.
  const std::string key = "kivo_inline_board_" + state.word->id.value_or("") + "_" + *state.studyStep;
  if (key != _boardKey) {
    _boardKey = key;
    buildBoard(state, dictation);
  } else if (_board) {
    // paintBoardFrame reads this to decide whether the page draws the frame, so it has to follow
    // each change of mode.
    _boardDictation = dictation;
    _board->configure({.language = dictation ? "zh-Hani" : "en-US",
                       .chineseDictation = dictation,
                       .busy = state.isAiEvaluating,
                       .cellCount = dictation ? 2 : 1,
                       .showCloseButton = false,
                       .compact = true,
                       .hintAction = dictation ? std::function<void()>{} : [this, alive = _lifetime.token()] {
                         if (alive) _notifier.giveALittleHint();
                       }});
  }
  // With the on-screen keyboard up, the board's place stays empty.
  if (_board) _board->widget().set_visible(!state.isKeyboardVisible);

  _row.show();
  if (passed) {
    _entry.hide();
    _revealed.show();
    showRevealed(state);
  } else {
    _revealed.hide();
    _entry.show();
  }
  _entry.set_placeholder_text(dictation ? "点这里用键盘写释义" : "点这里用键盘拼写");
  _entry.set_input_purpose(dictation ? Gtk::INPUT_PURPOSE_FREE_FORM : Gtk::INPUT_PURPOSE_ALPHA);
  _entry.set_input_hints(dictation ? Gtk::INPUT_HINT_NONE : Gtk::INPUT_HINT_NO_SPELLCHECK);
  if (_successLook != state.isSpellingSuccess) {
    _successLook = state.isSpellingSuccess;
    const Color text = state.isSpellingSuccess ? kSuccessGreen : palette.textPrimary;
    const Color line = state.isSpellingSuccess ? kSuccessGreen : palette.primary.withOpacity(0.35);
    setWidgetCss(_entry, "color: " + cssColor(text) + "; " + fontSizeCss(15) + " font-weight: 600; background: none; "
                         "border: none; border-radius: 0; box-shadow: none; border-bottom: 1.5px solid " +
                             cssColor(line) + ";");
  }
  // The field's own signal covers only edits; this call lets the colours follow the session when
  // the text stays the same.
  colourEntry();
  // Needs an unfinished dictation with the on-screen keyboard up. In other cases Enter or the
  // board submits.
  _submit.set_visible(!passed && state.isKeyboardVisible && dictation);
  // A required count of 0 means there is nothing to count towards, and the label stays hidden.
  const bool counting = !passed && state.dictationRequiredCount > 0;
  _progress.set_visible(counting);
  if (counting) {
    _progress.set_text(meaningProgressText(static_cast<int>(state.dictationMatchedCount),
                                           static_cast<int>(state.dictationRequiredCount), "写"));
  }
  // Comes last, because it relies on the key set above and on whether the field has been left
  // visible.
  autofocus();
}

}  // namespace vokra
