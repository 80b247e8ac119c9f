/*
 * Builds the page region where the learner answers by hand or by keyboard: a handwriting board
 * above a card with a text field. Both inputs work towards one answer text held by the notifier's
 * meaning controller. Typing goes from the field through onFieldChanged to the controller, the
 * board's callbacks hand their text to the notifier, and mirrorController copies the controller's
 * text back into the field. Changes of the study state arrive through rebuild, which makes the
 * board on its first call, reconfigures it later and ends in applyState for texts, colours and the
 * blocker. The shared answerFocus decides whether field or ink handles a submit or undo.
 */
#include "app/page/kivo/widgets/immersive_input.h"

#include <gtkmm.h>

#include "app/services/failure_reporter.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_meanings.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/handwriting/handwriting_board.h"

namespace vokra {

namespace {

constexpr Color kSuccessGreen{0xFF10B981};

// Part of speech + " " + meaning per merged item, joined by "; ".
std::string meaningsText(const WordVo& word) {
  std::vector<std::string> parts;
  for (const auto& item : getMergedMeaningItems(word))
    parts.push_back(item.ciXing.value_or("") + " " + item.meaning.value_or(""));
  return text::join(parts, "; ");
}

// The line the written-answer panels share under their field.
std::string meaningProgressMarkup(std::int64_t matched, std::int64_t required, const std::string& verb,
                                  const AppThemeConfig& palette) {
  // The argument goes into the markup unescaped, which suits the digits and slashes passed here;
  // the free text in verb is escaped below.
  auto bold = [&](const std::string& s) {
    return "<b><span foreground=\"" + cssColor(palette.textPrimary) + "\">" + s + "</span></b>";
  };
  // With 1 of 3 matched the line shows 1/3 and 2 to go; the remainder stops at 0 when more are
  // matched than required. Before the first match it names just the goal.
  if (matched > 0)
    return "已答对 " + bold(std::to_string(matched) + "/" + std::to_string(required)) + " · 还差 " +
           bold(std::to_string(std::max<std::int64_t>(required - matched, 0))) + " 个即可通过";
  return Glib::Markup::escape_text(verb) + "对 " + bold(std::to_string(required)) + " 个释义即可通过";
}

// Works on code points, since dropping the last byte would break a Chinese character: 苹果 is six
// bytes and becomes 苹 with three. An empty string comes back unchanged.
std::string withoutLastCharacter(const std::string& s) {
  std::u32string cps = text::toCodePoints(s);
  if (cps.empty()) return s;
  cps.pop_back();
  std::string out;
  for (char32_t c : cps) text::appendUtf8(out, c);
  return out;
}

// Owns its widgets and the board but keeps plain references to the context and its notifier, so
// both must outlive the region. The widget handed out by widget() lives as long as the region
// does.
class ImmersiveInputRegion final : public KivoPageRegion {
 public:
  explicit ImmersiveInputRegion(KivoPageRegionContext& context) : _ctx(context), _notifier(context.notifier) {
    _root.set_name("e2e_immersive_input");
    buildBoardArea();
    buildCard();
    _root.pack_start(_boardArea, Gtk::PACK_EXPAND_WIDGET);
    _root.pack_start(_card, Gtk::PACK_SHRINK);

    // From here on a controller change reaches the field. Text that was there earlier raises no
    // event, which is why mirrorController is also called directly further down.
    _controllerSub = _notifier.meaningController().listen([this] { mirrorController(); });
    // Other parts of the page ask for or release the answer focus through this request; the
    // handler below reports the field's actual focus back.
    _focusRequests = _ctx.answerFocus.onRequest([this](bool focus) {
      if (focus) {
        _field.grab_focus_without_selecting();
      } else {
        dropFocus();
      }
    });
    _connections.push_back(_field.property_is_focus().signal_changed().connect(
        [this] { _ctx.answerFocus.setFocused(_field.is_focus()); }));
    // The keyboard opens by itself for a learner who last spelled with it; a plain grab would select
    // the text, and the next key would replace what was typed.
    _connections.push_back(_field.signal_map().connect([this] {
      if (!_field.is_focus() && StudyConfig::fromCurrentUser().preferKeyboardInSpelling)
        _field.grab_focus_without_selecting();
    }));
    mirrorController();
    // Must come before rebuild: a Gtk::Stack switches just to a child that is itself visible, and
    // applyState picks the hint or the check mark.
    _root.show_all();
    rebuild(_notifier.state());
  }

  ~ImmersiveInputRegion() override {
    // The widgets are destroyed after this body has run, and a late focus or text signal would
    // call into a half-destroyed region.
    for (auto& c : _connections) c.disconnect();
    // The focus handler is disconnected by now, so the shared focus state has to be cleared by
    // hand or it would keep reporting a focused field.
    if (_field.is_focus()) _ctx.answerFocus.setFocused(false);
  }

  Gtk::Widget& widget() override { return _root; }

  void rebuild(const KivoState& state) override {
    // Remembered so that isStaleBoardResult can tell which word the board was set up for.
    _builtWordId = state.word ? state.word->id : std::nullopt;
    _meanings = state.word ? meaningsText(*state.word) : std::string();
    // The flag records the attempt, not its success: if the factory returns null it is not asked
    // again, and the region goes on with the keyboard alone.
    if (!_boardMade) {
      _boardMade = true;
      _board = makeHandwritingBoard(boardConfig(state), boardCallbacks());
      if (_board) {
        _board->widget().set_hexpand(true);
        _board->widget().set_vexpand(true);
        _boardHolder.pack_start(_board->widget(), Gtk::PACK_EXPAND_WIDGET);
        _board->widget().show_all();
      }
    } else if (_board) {
      _board->configure(boardConfig(state));
    }
    applyState(state);
  }

 private:
  // ---- the rules ------------------------------------------------------------------------------
  bool isStaleBoardResult() const {
    // Recognition can finish after the notifier has moved to another word but before rebuild has
    // run. Comparing ids drops such a result: ink written for word a is not entered as the answer
    // to word b. Two missing ids count as equal.
    const auto& word = _notifier.state().word;
    return (word ? word->id : std::nullopt) != _builtWordId;
  }
  // A focused field wins even when there is ink on the board. Without focus the ink decides, and
  // without a board the answer is false.
  bool handwritingTakesOver() const {
    if (_ctx.answerFocus.hasFocus()) return false;
    return _board && _board->hasInk();
  }

  // Chinese dictation gets Chinese recognition and two writing cells, spelling gets English and
  // one. busy follows the AI evaluation, so rebuild has to pass the configuration on again
  // whenever the state changes.
  HandwritingBoardConfig boardConfig(const KivoState& state) const {
    HandwritingBoardConfig c;
    c.chineseDictation = state.isChineseDictation;
    c.language = state.isChineseDictation ? "zh-Hani" : "en-US";
    c.busy = state.isAiEvaluating;
    c.cellCount = state.isChineseDictation ? 2 : 1;
    c.showCloseButton = true;
    c.compact = false;
    return c;
  }

  // The callbacks capture this, which holds because the region owns the board.
  HandwritingBoardCallbacks boardCallbacks() {
    HandwritingBoardCallbacks cb;
    cb.recognized = [this](const std::string& text) {
      // Checked before anything else, so that a late result changes neither the new word's text
      // nor the keyboard preference.
      if (isStaleBoardResult()) return;
      _notifier.updateIsUpdatingByHint();
      turnOffKeyboardPreference();
      _notifier.updateMeaningTextWithoutCheck(text);
      // The recognized text is handed over explicitly and marked as neither spoken nor typed.
      engine::detach(_notifier.checkAsrResult({.asrInput = text, .isVoice = false, .typedAnswer = false}));
    };
    cb.previewChanged = [this](const std::string& text) {
      if (isStaleBoardResult()) return;
      _notifier.updateMeaningTextWithoutCheck(text);
      // A preview can still change with the next stroke, so it is not submitted here; the check is
      // left to the scheduled one.
      _notifier.scheduleTypedPassCheck(true);
    };
    cb.writingStarted = [this] {
      // Once the field has lost focus, handwritingTakesOver lets the ink decide about submit and
      // undo.
      if (_ctx.answerFocus.hasFocus()) dropFocus();
      turnOffKeyboardPreference();
    };
    cb.initialText = [this] { return _notifier.meaningController().text(); };
    cb.submitPressed = [this] {
      // False hands the press back to the board without touching the text; true means the text in
      // the controller was submitted here. With the field focused it is true even if there is ink.
      if (handwritingTakesOver()) return false;
      engine::detach(_notifier.checkAsrResult());
      return true;
    };
    cb.undoPressed = [this] {
      if (handwritingTakesOver()) return false;
      const std::string current = _notifier.meaningController().text();
      // Undo takes one character off the text, turning "appl" into "app". The preview is cleared
      // even when the text was already empty.
      if (!current.empty()) _notifier.updateMeaningTextWithoutCheck(withoutLastCharacter(current));
      if (_board) _board->clearHandwritingPreview();
      return true;
    };
    cb.closePressed = [this] { close("hw-cancel"); };
    // Captures nothing, so it does not depend on the region. The learner sees the toast in either
    // case; the report needs a current reporter.
    cb.recognitionFailed = [] {
      ToastUtil::error("手写识别失败，请重写");
      if (auto* reporter = FailureReporter::current())
        reporter->reportClientFailure("手写板识别失败或超时（可能是模型未就绪或原生识别通道异常）", "CLIENT_FEATURE_ERROR",
                                      "手写识别失败");
    };
    return cb;
  }

  // The learner wrote by hand: the keyboard no longer opens by itself.
  void turnOffKeyboardPreference() {
    StudyConfig config = StudyConfig::fromCurrentUser();
    // Both the start of writing and a recognized result come here, so a preference that is already
    // off must not trigger another save.
    if (!config.preferKeyboardInSpelling) return;
    config.preferKeyboardInSpelling = false;
    // The save runs on its own and a failure is just logged, so writing is not held up by it.
    engine::startTask(config.saveToCurrentUser(), [](std::exception_ptr e) {
      if (e) appLogger().w("保存学习配置失败", e);
    });
  }

  void dropFocus() {
    if (!_field.is_focus()) return;
    // The toplevel is a window just while the field is placed inside one, hence the cast. The
    // shared focus state is cleared below in both cases.
    if (auto* window = dynamic_cast<Gtk::Window*>(_field.get_toplevel())) window->unset_focus();
    _ctx.answerFocus.setFocused(false);
  }

  // Shared by the board's own close button and the ✕ in the corner, which differ just in the
  // reason they pass. Dictation and spelling are closed through different notifier calls.
  void close(const std::string& reason) {
    dropFocus();
    if (_notifier.state().isChineseDictation) {
      _notifier.closeChineseDictation();
    } else {
      // Closing the spelling board also re-syncs microphone and speaker in the engine.
      _notifier.updateShowHandwritingBoard(false);
    }
    // The callback is optional, so it is tested before the call.
    if (_ctx.rebuildAfterFrame) _ctx.rebuildAfterFrame(reason);
  }

  // ---- the text field -------------------------------------------------------------------------
  void mirrorController() {
    const std::string& text = _notifier.meaningController().text();
    // Typing comes back here through the controller's listener. Returning on equal text keeps the
    // cursor where the learner is editing; otherwise each key typed mid-word would send it to the
    // end.
    if (_field.get_text() == text) return;
    // set_text emits the changed signal at once. Without this flag onFieldChanged would take
    // copied text for typing, clear the board's preview and perhaps submit it.
    _settingText = true;
    _field.set_text(text);
    _field.set_position(-1);
    _settingText = false;
  }

  void onFieldChanged() {
    if (_settingText) return;
    const std::string text = _field.get_text();
    // The controller comes first, so what follows already works with the new text; its listener
    // calls mirrorController, which finds the field equal and stops.
    _notifier.meaningController().setText(text);
    if (_board) _board->clearHandwritingPreview();
    _notifier.updateIsUpdatingByHint();
    const auto& state = _notifier.state();
    // Emptying the field still updates the controller and clears the preview, but there is nothing
    // to check.
    if (text.empty() || !state.word) return;
    const std::string& spelling = state.word->spell;
    // Counted in code points, because size() would give bytes and make any accented spelling look
    // longer.
    const int letters = static_cast<int>(text::toCodePoints(spelling).size());
    // A spelling the full hint wrote in is left to the engine's own delayed check.
    if (text::equalsIgnoreCase(text, spelling) && state.wordWrapper && state.wordWrapper->hintLetterCount < letters)
      engine::detach(_notifier.checkAsrResult());
  }

  // ---- layout ---------------------------------------------------------------------------------
  void buildBoardArea() {
    _boardArea.set_name("e2e_immersive_board_area");
    _boardHolder.set_name("e2e_immersive_board");
    _boardArea.add(_boardHolder);
    // Takes the input away from the board while the correct spelling shows.
    _blocker.set_name("e2e_immersive_board_blocker");
    // The event box draws nothing and lies over its child; the handlers below return true, which
    // ends the event before it can reach the board.
    _blocker.set_visible_window(false);
    _blocker.set_above_child(true);
    _blocker.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    _blocker.signal_button_press_event().connect([](GdkEventButton*) { return true; });
    _blocker.signal_button_release_event().connect([](GdkEventButton*) { return true; });
    _blocker.signal_motion_notify_event().connect([](GdkEventMotion*) { return true; });
    // Added before the header and the close button, which are therefore stacked above it: closing
    // still works while the board is blocked.
    _boardArea.add_overlay(_blocker);
    // Keeps the constructor's show_all from revealing it, so that applyState alone decides.
    _blocker.set_no_show_all(true);

    _header.set_name("e2e_immersive_header");
    _header.set_valign(Gtk::ALIGN_START);
    _header.set_halign(Gtk::ALIGN_FILL);
    _prompt.set_name("e2e_immersive_prompt");
    _prompt.set_xalign(0);
    _subject.set_name("e2e_immersive_subject");
    _subject.set_xalign(0);
    _subject.set_single_line_mode(true);
    _subject.set_ellipsize(Pango::ELLIPSIZE_END);
    _header.pack_start(_prompt, Gtk::PACK_SHRINK);
    _header.pack_start(_subject, Gtk::PACK_SHRINK);
    _boardArea.add_overlay(_header);
    // Lets a stroke that starts on the prompt reach the board underneath.
    _boardArea.set_overlay_pass_through(_header, true);

    _close.set_name("e2e_immersive_close");
    _close.set_label("✕");
    _close.set_relief(Gtk::RELIEF_NONE);
    _close.set_halign(Gtk::ALIGN_END);
    _close.set_valign(Gtk::ALIGN_START);
    _close.set_margin_top(10);
    _close.set_margin_end(10);
    _close.signal_clicked().connect([this] { close("hw-close"); });
    _boardArea.add_overlay(_close);
  }

  void buildCard() {
    _card.set_name("e2e_immersive_card");
    _card.set_orientation(Gtk::ORIENTATION_VERTICAL);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    _field.set_name("e2e_immersive_field");
    _field.set_hexpand(true);
    _field.set_has_frame(false);
    _field.signal_changed().connect([this] { onFieldChanged(); });
    _field.signal_activate().connect([this] { engine::detach(_notifier.checkAsrResult()); });
    row->pack_start(_field, Gtk::PACK_EXPAND_WIDGET);

    _trailing.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    _trailing.set_transition_duration(200);
    _hint.set_name("spelling_hint_btn");
    _hint.set_label("💡");
    _hint.set_relief(Gtk::RELIEF_NONE);
    _hint.set_tooltip_text("提示");
    _hint.signal_clicked().connect([this] { _notifier.giveFullHint(); });
    _check.set_name("spelling_success_icon");
    _check.set_label("✓");
    // The names "hint" and "success" are the keys applyState uses to switch the stack.
    _trailing.add(_hint, "hint");
    _trailing.add(_check, "success");
    row->pack_end(_trailing, Gtk::PACK_SHRINK);
    _card.pack_start(*row, Gtk::PACK_SHRINK);

    _underline.set_name("e2e_immersive_underline");
    // An empty box asks for no height of its own, so the line needs this request to be seen.
    _underline.set_size_request(-1, 2);
    _card.pack_start(_underline, Gtk::PACK_SHRINK);
    _footer.set_name("e2e_immersive_footer");
    _footer.set_margin_top(10);
    _footer.set_justify(Gtk::JUSTIFY_CENTER);
    _card.pack_start(_footer, Gtk::PACK_SHRINK);
  }

  // Sets everything that depends on the state or the theme afresh, so it can run any number of
  // times in any order of states. The palette is read on each run, so a theme change shows with
  // the next rebuild.
  void applyState(const KivoState& state) {
    const AppThemeConfig palette = currentPalette();
    const bool dark = palette.isDark;
    const std::string background = dark ? "#0F172A" : "#F8FAFC";
    const bool dictation = state.isChineseDictation;
    const bool success = state.isSpellingSuccess;

    setWidgetCss(_root, "background-color: " + background + ";");
    // The lower end is the same colour at zero opacity, so the header fades into the board instead
    // of ending in an edge.
    setWidgetCss(_header, "padding: 18px 20px 36px 20px; background-image: linear-gradient(to bottom, " + background +
                              ", alpha(" + background + ", 0));");
    _prompt.set_text(dictation ? "请写出中文释义：" : "请拼写单词：");
    setWidgetCss(_prompt, fontSizeCss(14) + " color: " + cssColor(palette.textSecondary) + ";");
    // Spelling shows the meanings and asks for the word; dictation shows the word and asks for the
    // meanings. A dictation word without a spelling falls back to the meanings.
    std::string subject = _meanings;
    if (dictation && state.word && !state.word->spell.empty()) subject = state.word->spell;
    _subject.set_text(subject);
    setWidgetCss(_subject, fontSizeCss(26) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
    setWidgetCss(_close, fontSizeCss(18) + " color: " + cssColor(palette.textMuted) + ";");

    setWidgetCss(_card, "padding: 16px 20px 18px 20px; border-radius: 20px 20px 0 0; background-color: " +
                            std::string(dark ? "#111827" : "#FFFFFF") + ";");
    _field.set_placeholder_text(dictation ? "在此键入中文释义..." : "在此键入单词...");
    _field.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
    // Completion is requested just for Chinese dictation, as in spelling it could hand over the
    // answer. These are requests that an input method may ignore.
    _field.set_input_hints(dictation ? Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_WORD_COMPLETION
                                     : Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
    setWidgetCss(_field, fontSizeCss(30) + " background: transparent; border: none; box-shadow: none; color: " +
                             cssColor(success ? kSuccessGreen : palette.textPrimary) + ";");
    _trailing.set_visible_child(success ? "success" : "hint");
    setWidgetCss(_hint, fontSizeCss(22));
    setWidgetCss(_check, fontSizeCss(24) + " font-weight: 700; color: " + cssColor(kSuccessGreen) + ";");
    setWidgetCss(_underline, "min-height: 1.5px; transition: background-color 200ms; background-color: " +
                                 cssColor(success ? kSuccessGreen : palette.primary.withOpacity(0.35)) + ";");
    // A required count below 1 means there is no number to reach, so general help takes the place
    // of the progress line.
    if (state.dictationRequiredCount < 1) {
      _footer.set_text("支持键盘输入与手写混合使用");
    } else {
      _footer.set_markup(
          meaningProgressMarkup(state.dictationMatchedCount, state.dictationRequiredCount, "写", palette));
    }
    setWidgetCss(_footer, fontSizeCss(11.5) + " color: " + cssColor(palette.textMuted) + ";");
    // After a success the board takes no more strokes until a state without success is applied.
    _blocker.set_visible(success);
  }

  KivoPageRegionContext& _ctx;
  KivoNotifier& _notifier;
  // Holds nothing when the state had no word or the word had no id.
  std::optional<std::string> _builtWordId;
  std::string _meanings;
  std::unique_ptr<HandwritingBoard> _board;
  bool _boardMade = false;
  // True just while mirrorController writes to the field.
  bool _settingText = false;
  engine::Subscription _controllerSub;
  engine::Subscription _focusRequests;
  // Widget signals, disconnected by the destructor before the widgets below go away.
  std::vector<sigc::connection> _connections;

  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  Gtk::Overlay _boardArea;
  Gtk::Box _boardHolder{Gtk::ORIENTATION_VERTICAL};
  Gtk::EventBox _blocker;
  Gtk::Box _header{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label _prompt;
  Gtk::Label _subject;
  Gtk::Button _close;
  Gtk::Box _card;
  Gtk::Entry _field;
  Gtk::Stack _trailing;
  Gtk::Button _hint;
  Gtk::Label _check;
  Gtk::Box _underline;
  Gtk::Label _footer;
};

}  // namespace

// The class stays private to this file; callers get the interface and own the region, and must
// keep the context alive for as long as they hold it.
std::unique_ptr<KivoPageRegion> makeImmersiveInputRegion(KivoPageRegionContext& context) {
  return std::make_unique<ImmersiveInputRegion>(context);
}

}  // namespace vokra
