/*
 * Draws the speaking part of an answer card and turns presses on its talk button into start and
 * stop calls on the notifier. SpeakPage::update() drives it: a new step or word id rebuilds the
 * widgets through build(), after which the status, button look and meaning puzzle are refreshed
 * from the state. The texts of the spelling hint and the sentence field take another path,
 * following the notifier's text controllers through subscriptions. build() drops those
 * subscriptions before it removes the widgets they write to, and the raw widget pointers are null
 * for areas the current step lacks. Callbacks into the page check a lifetime token first.
 */
#include "app/page/kivo/widgets/speak_page.h"
#include "app/state/kivo/models/answer_mode.h"

#include <gtkmm/overlay.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>
#include <pangomm.h>

#include <algorithm>
#include <utility>

#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/page/kivo/widgets/panel_button.h"
#include "app/services/meaning/meaning_render_util.h"
#include "app/state/kivo/models/answer_area_text.h"
#include "app/services/study/word_wrapper.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

const Color kJudgedGreen(0xFF10B981);


// An empty step compares unequal to both literals, so it falls through to the general wording
// without being dereferenced.
const char* sentenceHint(const std::optional<std::string>& step) {
  if (step == "EnSentence2Ch") return "请按住下方按钮，说出例句翻译";
  if (step == "ChSentence2En") return "请按住下方按钮，朗读英文例句";
  return "请按住下方按钮说话";
}

// The verdict is recognised by a piece of text inside the rating reason, so rewording that reason
// where it is written would hide the badge. An unfinished answer or an absent reason gives false.
bool judgedByAi(const KivoState& state) {
  return state.hasFinishedAnswering && state.lastFsrsRatingReason &&
         state.lastFsrsRatingReason->find("AI裁判") != std::string::npos;
}

// A score with a fraction is cut, not rounded: 79.9 becomes 79. Passing is taken from the state's
// own flag, so the cut score cannot change the verdict. No score stays nullopt rather than turning
// into 0.
AsrStatusInputs statusInputs(const KivoState& state) {
  return {.asrState = state.asrState,
          .score = state.currentScore ? std::optional<int>(static_cast<int>(*state.currentScore)) : std::nullopt,
          .passed = state.isScorePassed,
          .sentenceStep = AnswerModes::isSentenceStep(state.studyStep),
          .aiJudging = state.isAiEvaluating,
          .heardNothing = state.asrRoundHeardNothing,
          .wrongWordForm = state.asrWrongWordForm};
}

// The AI explanation is handed on only for a pass, so one stored with a failed attempt cannot
// appear as an accepted meaning. A pass without an explanation gives the same empty string as no
// pass.
MeaningAnswerState answerStateOf(const WordWrapper& w) {
  return {.matchedMeaningParts = w.matchedMeaningParts,
          .revealedMeaningParts = w.revealedMeaningParts,
          .hintCount = w.hintLetterCount,
          .aiAcceptedMeaning = w.passedByAi ? w.aiExplanation.value_or("") : std::string()};
}

// Pango wants 16-bit opacity; multiplying by 257 maps 255 to 65535 and 128 to 32896. The false
// makes the wrapper take over the newly created attribute, since a copy would leave the first one
// unfreed. Start and end are byte offsets into the UTF-8 text, with end exclusive.
Pango::Attribute alphaAttr(Color c, unsigned start, unsigned end) {
  auto a = Pango::Attribute(pango_attr_foreground_alpha_new(static_cast<guint16>(c.alpha() * 257)), false);
  a.set_start_index(start);
  a.set_end_index(end);
  return a;
}

// Pango measures spacing in 1/1024 units, so 1.5 becomes 1536. The range is in bytes, as in
// alphaAttr.
Pango::Attribute spacingAttr(double spacing, unsigned start, unsigned end) {
  auto a = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(spacing * PANGO_SCALE));
  a.set_start_index(start);
  a.set_end_index(end);
  return a;
}

}  // namespace

// ---- the spelling hint -----------------------------------------------------------------------------

SpellingHintView::SpellingHintView() {
  set_name("kivo_speak_spelling_hint");
  set_hexpand(true);
}

// Height depends on the text and on whether the hint is empty, so a new hint needs a new size
// request as well as a repaint.
void SpellingHintView::setHint(SpellingHint hint) {
  _hint = std::move(hint);
  queue_resize();
  queue_draw();
}

// The order here, answer pieces first and then the placeholder, must match the order in which
// layout() counts its byte ranges.
std::string SpellingHintView::shownText() const {
  std::string out;
  for (const auto& p : _hint.answer) out += p.text;
  return out + _hint.placeholder;
}

// Built anew for each measurement and each drawing, so both see the same text, font and spacing.
// The const_cast is there because create_pango_layout is not const, while the size requests that
// call this are.
Glib::RefPtr<Pango::Layout> SpellingHintView::layout() const {
  auto layout = const_cast<SpellingHintView*>(this)->create_pango_layout(shownText());
  Pango::FontDescription font("Roboto Bold");
  // An absolute size is in device units instead of points, so it does not change with the screen's
  // font resolution.
  font.set_absolute_size(pangoPx(kSpellingHintFontPx));
  layout->set_font_description(font);
  // Keeps a line break in the text from starting a second line.
  layout->set_single_paragraph_mode(true);
  Pango::AttrList attrs;
  // AttrList::insert takes a non-const reference; passing through a named parameter lets the calls
  // below hand in temporaries.
  auto insert = [&attrs](Pango::Attribute a) { attrs.insert(a); };
  unsigned byte = 0;
  // Ranges follow one another in bytes, not letters. Pieces "ap" and "é" with placeholder "__"
  // give 0 to 2, 2 to 4 (é takes two bytes) and 4 to 6.
  for (const auto& p : _hint.answer) {
    const unsigned next = byte + static_cast<unsigned>(p.text.size());
    insert(foregroundOver(p.color, byte, next));
    insert(spacingAttr(_hint.letterSpacing, byte, next));
    byte = next;
  }
  // Pango's foreground colour carries no opacity, so the placeholder's alpha is a separate
  // attribute over the same bytes. Its spacing is a constant, whereas the answer uses the spacing
  // that came with the hint.
  if (!_hint.placeholder.empty()) {
    const unsigned end = byte + static_cast<unsigned>(_hint.placeholder.size());
    insert(foregroundOver(_hint.placeholderColor, byte, end));
    insert(alphaAttr(_hint.placeholderColor, byte, end));
    insert(spacingAttr(kSpellingHintSpacing, byte, end));
  }
  layout->set_attributes(attrs);
  return layout;
}

void SpellingHintView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // An empty hint takes no height, matching on_draw, which then paints nothing.
  if (_hint.empty) {
    minimum = natural = 0;
    return;
  }
  // This is the height at full size. When on_draw shrinks a long line, the spare height is split
  // above and below it.
  int w = 0, h = 0;
  layout()->get_pixel_size(w, h);
  minimum = natural = h;
}

void SpellingHintView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int w = 0, h = 0;
  if (!_hint.empty) layout()->get_pixel_size(w, h);
  minimum = 0;  // scales down instead
  natural = w;
}

bool SpellingHintView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (_hint.empty) return true;
  auto l = layout();
  int w = 0, h = 0;
  l->get_pixel_size(w, h);
  const double width = get_allocated_width(), height = get_allocated_height();
  // Shrinks a line that is too wide and never enlarges a short one. Text of 400 by 40 in an area
  // of 300 by 60 gets scale 0.75, is drawn 300 by 30 and starts at (0, 15). Text 200 wide keeps
  // scale 1 and starts at x = 50. The translation comes before the scaling so that these offsets
  // stay in widget pixels.
  const double scale = w > width && w > 0 ? width / w : 1.0;
  cr->save();
  cr->translate((width - w * scale) / 2, (height - h * scale) / 2);
  cr->scale(scale, scale);
  cr->move_to(0, 0);
  l->show_in_cairo_context(cr);
  cr->restore();
  return true;
}

// ---- push to talk ----------------------------------------------------------------------------------

PttButton::PttButton(std::function<void()> down, std::function<void()> up, std::function<void()> lost)
    : _down(std::move(down)), _up(std::move(up)), _lost(std::move(lost)) {
  set_name("e2e_study_ptt");
  // The box needs a window of its own for the background and border set in setLook() to be
  // painted.
  set_visible_window(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::TOUCH_MASK);
  set_size_request(-1, 52);
  _content.set_halign(Gtk::ALIGN_CENTER);
  _content.set_valign(Gtk::ALIGN_CENTER);
  _icon.set_pixel_size(20);
  _label.set_name("kivo_ptt_label");
  _content.pack_start(_icon, Gtk::PACK_SHRINK);
  _content.pack_start(_label, Gtk::PACK_SHRINK);
  add(_content);
  _content.show_all();  // the page shows the button itself only on sentence steps
  setLook(false, false);
  signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    release();  // the system took the pointer: judged like a release
    return false;
  });
  signal_touch_event().connect(sigc::mem_fun(*this, &PttButton::onTouch));
}

// Called on each update of a sentence step, so the look is reduced to a key and unchanged looks
// return early without resetting any CSS. The key holds the primary colour because it is the one
// palette value used here. _look starts empty, which no key equals, so the constructor's call does
// paint. While pressed, the release wording wins even on an answered word.
void PttButton::setLook(bool pressed, bool answered) {
  const auto p = currentPalette();
  const std::string look = std::string(pressed ? "p" : "r") + (answered ? "a" : "-") + std::to_string(p.primary.argb);
  if (look == _look) return;
  _look = look;
  _label.set_text(pressed ? "松开结束并判定" : (answered ? "按住练习" : "按住说话"));
  _icon.set_from_icon_name(pressed ? "microphone-sensitivity-high-symbolic" : "audio-input-microphone-symbolic",
                           Gtk::ICON_SIZE_BUTTON);
  const Color ink = pressed ? p.primary : Color(0xFFFFFFFF);
  const std::string fill = pressed ? cssOf(p.primary.withOpacity(0.12)) : cssOf(p.primary);
  const std::string border = pressed ? "1px solid " + cssOf(p.primary.withOpacity(0.45)) : "1px solid transparent";
  setWidgetCss(*this, "background-color: " + fill + "; border: " + border +
                          "; border-radius: 14px; transition: all 120ms ease-out;");
  setWidgetCss(_label, "color: " + cssOf(ink) + "; " + fontSizeCss(15) + " font-weight: 600;");
  setWidgetCss(_icon, "color: " + cssOf(ink) + ";");
}

// _held pairs the callbacks: repeated presses start once, and each start is followed by at most
// one of _up and _lost. A touch that also arrives as a mouse press therefore does not start twice.
void PttButton::press() {
  if (_held) return;
  _held = true;
  if (_down) _down();
}

// A release with no press before it is ignored. The flag is cleared before the callback runs, so a
// second end arriving meanwhile does nothing.
void PttButton::release() {
  if (!_held) return;
  _held = false;
  if (_up) _up();
}

bool PttButton::on_button_press_event(GdkEventButton* event) {
  // GTK sends extra double and triple press events on top of the plain ones; the type check leaves
  // those out.
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) press();
  return true;
}

bool PttButton::on_button_release_event(GdkEventButton* event) {
  if (event->button == 1) release();
  return true;
}

// A cancelled touch ends the press like a lifted finger. Moves do nothing but are still consumed,
// so they go no further than the button.
bool PttButton::onTouch(GdkEventTouch* event) {
  switch (event->type) {
    case GDK_TOUCH_BEGIN: press(); break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: release(); break;
    default: break;
  }
  return true;
}

// Also runs when update() hides the button for a step without push-to-talk. The flag is cleared
// before _lost is called, so a late release cannot call _up as well.
void PttButton::on_unmap() {
  if (std::exchange(_held, false) && _lost) _lost();  // its release can no longer arrive here
  Gtk::EventBox::on_unmap();
}

// ---- the page --------------------------------------------------------------------------------------

SpeakPage::SpeakPage(KivoNotifier& notifier, AsrLevelSources levels)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), _notifier(notifier), _levels(std::move(levels)) {
  set_name("kivo_speak_page");
  set_vexpand(true);
  _statusRow.set_name("kivo_speak_status_row");
  _statusHolder.set_hexpand(true);
  _statusRow.pack_start(_statusHolder, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_statusRow, Gtk::PACK_SHRINK);
  auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  setWidgetCss(*line, "min-height: 1px; background-color: " + cssOf(currentPalette().textMuted.withOpacity(0.2)) + ";");
  pack_start(*line, Gtk::PACK_SHRINK);
  _scroll.set_name("kivo_speak_scroll");
  // No horizontal scrolling: the content has to fit the page width, by wrapping or by scaling
  // down.
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.set_vexpand(true);
  _contentHost.set_vexpand(true);
  _scroll.add(_contentHost);
  pack_start(_scroll, Gtk::PACK_EXPAND_WIDGET);

  auto alive = _lifetime.token();
  _ptt = std::make_unique<PttButton>([this, alive] { if (alive) pttDown(); },
                                     [this, alive] { if (alive) pttUp(); },
                                     [this, alive] { if (alive) pttLost(); });
  _ptt->set_margin_top(16);
  // A show_all() on the page or a parent would otherwise reveal the button on word steps; update()
  // alone decides when it shows.
  _ptt->set_no_show_all(true);
  pack_start(*_ptt, Gtk::PACK_SHRINK);
}

// The token ends first, so callbacks still held by widgets do nothing from here on. The
// subscriptions go next, while the widgets their listeners touch still exist.
SpeakPage::~SpeakPage() {
  _lifetime.end();
  _meaningSubscription.reset();
  _sentenceSubscription.reset();
  _sentenceSelectionSubscription.reset();
}

void SpeakPage::update(const KivoState& state) {
  if (!state.word || !isAnswerableStep(state.studyStep)) {
    _statusRow.hide();
    _scroll.hide();
    _ptt->hide();
    // With the key cleared, the next answerable state rebuilds even if the same word and step
    // return. The old content stays hidden until then.
    _key.clear();
    return;
  }
  _statusRow.show();
  _scroll.show();
  // For example "En2Ch|42". The step is part of the key because the same word needs different
  // widgets on another step.
  const std::string key = *state.studyStep + "|" + state.word->id.value_or("");
  if (key != _key) {
    _key = key;
    build(state);
  }
  // _key starts empty and a real key holds at least the bar, so the first pass through here has
  // already built. _status and the widgets of the current step are therefore set before they are
  // used below.
  _status->setInputs(statusInputs(state));
  // The board takes the drags while it shows.
  _scroll.set_policy(Gtk::POLICY_NEVER, state.showHandwritingBoard ? Gtk::POLICY_NEVER : Gtk::POLICY_AUTOMATIC);

  if (AnswerModes::isSentenceStep(state.studyStep)) {
    // A finished answer locks the field, so its cursor can no longer be moved by hand.
    _sentenceField->set_sensitive(!state.hasFinishedAnswering);
    _aiBadge->set_visible(judgedByAi(state));
    _ptt->setLook(state.isPttPressed, state.hasFinishedAnswering);
    _ptt->show();
  } else {
    _ptt->hide();
    // The other word step needs nothing here: its hint is refreshed by the subscription made in
    // buildSpellingArea().
    if (state.studyStep == "En2Ch") updateMeanings(state);
  }
}

// Replaces everything that depends on the step. Old widgets are taken out of their containers
// before they are destroyed, and subscriptions go before the pointers their listeners use. The
// caller must have checked that the step is answerable, and fills in the state-dependent parts
// afterwards.
void SpeakPage::build(const KivoState& state) {
  const bool sentence = AnswerModes::isSentenceStep(state.studyStep);
  const auto language = asrAnswerLanguageOf(state.studyStep);
  const auto inputs = statusInputs(state);
  if (_status) _statusHolder.remove(*_status);
  if (language == AsrAnswerLanguage::english) {
    _status = std::make_unique<EnglishAsrInputWidget>(inputs, _levels);
  } else {
    _status = std::make_unique<ChineseAsrInputWidget>(inputs, _levels);
  }
  _statusHolder.pack_start(*_status, Gtk::PACK_EXPAND_WIDGET);
  _status->show_all();
  buildButtons(sentence);

  _meaningSubscription.reset();
  _sentenceSubscription.reset();
  _sentenceSelectionSubscription.reset();
  // The page owns the puzzle, although it sits in a holder belonging to _content. It has to leave
  // that holder while the holder still exists, so this comes before _content is removed.
  if (_puzzle) {
    if (_meaningHolder) _meaningHolder->remove(*_puzzle);
    deferDelete(std::move(_puzzle));
  }
  // These point at managed children that go away with _content. Nulling them keeps the listeners
  // and the public getters from reaching a widget of the previous step.
  _meaningHolder = nullptr;
  _progress = nullptr;
  _puzzleSignature.clear();
  _spellingHint = nullptr;
  _sentenceField = nullptr;
  _sentencePlaceholder = nullptr;
  _aiBadge = nullptr;
  if (_content) {
    _contentHost.remove(*_content);
    deferDelete(std::move(_content));
  }
  _content = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  _content->set_vexpand(true);
  _content->set_margin_top(8);
  if (sentence) {
    buildSentenceArea(state);
  } else if (state.studyStep == "En2Ch") {
    buildMeaningArea();
  } else {
    buildSpellingArea();
  }
  _contentHost.pack_start(*_content, Gtk::PACK_EXPAND_WIDGET);
  _content->show_all();
  // show_all() has just revealed the badge as well; it stays hidden until update() finds an AI
  // verdict.
  if (_aiBadge) _aiBadge->hide();
}

// Sentence steps get the clear button alone. Word steps also get a hint button with two callbacks,
// one for a small hint and one for the full one.
void SpeakPage::buildButtons(bool sentence) {
  if (_buttons) {
    _statusRow.remove(*_buttons);
    deferDelete(std::move(_buttons));
  }
  _buttons = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _buttons->set_margin_start(8);
  _buttons->set_valign(Gtk::ALIGN_CENTER);
  // Each callback keeps its own copy of the token, so one that runs after the page is gone does
  // nothing.
  auto alive = _lifetime.token();
  auto clear = [this, alive] {
    if (alive) _notifier.clearHint();
  };
  if (sentence) {
    auto* b = Gtk::make_managed<PanelButton>("view-refresh-symbolic", "清空", clear);
    b->set_name("e2e_study_speak_clear");
    _buttons->pack_start(*b, Gtk::PACK_SHRINK);
  } else {
    auto* hint = Gtk::make_managed<PanelButton>(
        "dialog-information-symbolic", "提示", [this, alive] { if (alive) _notifier.giveALittleHint(); },
        [this, alive] { if (alive) _notifier.giveFullHint(); });
    hint->set_name("e2e_study_speak_hint");
    _buttons->pack_start(*hint, Gtk::PACK_SHRINK);
    auto* b = Gtk::make_managed<PanelButton>("view-refresh-symbolic", "清除", clear);
    b->set_name("e2e_study_speak_clear");
    _buttons->pack_start(*b, Gtk::PACK_SHRINK);
  }
  _statusRow.pack_start(*_buttons, Gtk::PACK_SHRINK);
  _buttons->show_all();
}

void SpeakPage::buildSentenceArea(const KivoState& state) {
  const auto p = currentPalette();
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  auto* frame = Gtk::make_managed<Gtk::ScrolledWindow>();
  frame->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The frame follows the text's own height between the two limits, 40 and 100 pixels, and scrolls
  // beyond that.
  frame->set_propagate_natural_height(true);
  frame->set_min_content_height(2 * 20);  // 2 to 5 lines of 14 px text
  frame->set_max_content_height(5 * 20);
  auto* field = Gtk::make_managed<Gtk::TextView>();
  field->set_name("kivo_speak_sentence_answer");
  field->set_editable(false);
  field->set_cursor_visible(true);  // the next push-to-talk inserts at the cursor
  field->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  setWidgetCss(*field, fontSizeCss(14) + " color: " + cssOf(p.textPrimary) + "; background: none;");
  frame->add(*field);
  overlay->add(*frame);
  auto& placeholder = answerLabel(sentenceHint(state.studyStep), p.textMuted, 14, 400);
  placeholder.set_name("kivo_speak_sentence_hint");
  placeholder.set_valign(Gtk::ALIGN_START);
  placeholder.set_halign(Gtk::ALIGN_START);
  placeholder.set_line_wrap(true);
  overlay->add_overlay(placeholder);
  // Lets clicks through to the text view below, so the placeholder does not block setting the
  // cursor.
  overlay->set_overlay_pass_through(placeholder, true);
  _content->pack_start(*overlay, Gtk::PACK_SHRINK);
  _sentenceField = field;
  _sentencePlaceholder = &placeholder;

  auto* badge = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  badge->set_name("kivo_speak_ai_badge");
  badge->set_halign(Gtk::ALIGN_START);
  badge->set_margin_top(8);
  setWidgetCss(*badge, "background-color: " + cssOf(kJudgedGreen.withOpacity(0.12)) +
                           "; border-radius: 6px; padding: 2px 6px;");
  auto* gavel = Gtk::make_managed<Gtk::Image>();
  gavel->set_from_icon_name("emblem-ok-symbolic", Gtk::ICON_SIZE_MENU);
  gavel->set_pixel_size(12);
  setWidgetCss(*gavel, "color: " + cssOf(kJudgedGreen) + ";");
  badge->pack_start(*gavel, Gtk::PACK_SHRINK);
  badge->pack_start(answerLabel(kAiJudgedBadge, kJudgedGreen, 11, 600), Gtk::PACK_SHRINK);
  _content->pack_start(*badge, Gtk::PACK_SHRINK);
  _aiBadge = badge;

  // The field shows the session's sentence answer and tells it where the cursor stands.
  auto buffer = field->get_buffer();
  // Fires for other marks too, such as the selection's far end, so everything but "insert" is
  // dropped. _settingSentence drops the moves made by syncSentenceFromController(), which would
  // otherwise be written back as if the user had made them. The offset counts characters, not
  // bytes, and is stored as a selection with no length.
  buffer->signal_mark_set().connect([this, alive = _lifetime.token()](const Gtk::TextBuffer::iterator& at,
                                                           const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark) {
    if (!alive || _settingSentence || !mark || mark->get_name() != "insert") return;
    const auto cursor = static_cast<std::size_t>(at.get_offset());
    _notifier.sentenceAnswerController().setSelection(TextFieldController::Selection{cursor, cursor});
  });
  _sentenceSubscription = _notifier.sentenceAnswerController().listen([this] { syncSentenceFromController(); });
  _sentenceSelectionSubscription =
      _notifier.sentenceAnswerController().listenSelection([this] { syncSentenceFromController(); });
  // Fills the new field with whatever the controller already holds, such as text from before a
  // rebuild.
  syncSentenceFromController();
}

// Copies text and cursor from the controller into the field. The flag is up throughout because
// both set_text and place_cursor move the insert mark.
void SpeakPage::syncSentenceFromController() {
  if (!_sentenceField) return;
  auto& controller = _notifier.sentenceAnswerController();
  auto buffer = _sentenceField->get_buffer();
  _settingSentence = true;
  if (buffer->get_text() != controller.text()) buffer->set_text(controller.text());
  const auto& sel = controller.selection();
  const int length = buffer->get_char_count();
  // The cursor is held inside the text: a selection end of 12 in a text of 8 characters gives 8,
  // and so does no selection at all.
  const int cursor = sel ? std::min(static_cast<int>(sel->end), length) : length;
  // After a click the controller already has the new position, so nothing moves and the exchange
  // ends here. Skipping the call also keeps a range the user is marking, because place_cursor
  // would collapse it.
  if (buffer->get_insert()->get_iter().get_offset() != cursor) buffer->place_cursor(buffer->get_iter_at_offset(cursor));
  _settingSentence = false;
  _sentencePlaceholder->set_visible(controller.text().empty());
}

// Creates an empty holder and a hidden progress line. updateMeanings(), which update() calls right
// after the build, fills them.
void SpeakPage::buildMeaningArea() {
  auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  holder->set_name("kivo_speak_meanings");
  _content->pack_start(*holder, Gtk::PACK_SHRINK);
  _meaningHolder = holder;
  auto* progress = Gtk::make_managed<Gtk::Label>();
  progress->set_name("kivo_speak_meaning_progress");
  progress->set_justify(Gtk::JUSTIFY_CENTER);
  progress->set_halign(Gtk::ALIGN_CENTER);
  progress->set_margin_top(10);
  progress->set_no_show_all(true);
  setWidgetCss(*progress, "color: " + cssOf(currentPalette().textSecondary) + "; " + fontSizeCss(12));
  _content->pack_start(*progress, Gtk::PACK_SHRINK);
  _progress = progress;
}

// Rebuilds the puzzle only when something it shows has changed. The word is not part of the
// signature; build() clears the signature for a new word instead. Relies on update() having
// checked state.word.
void SpeakPage::updateMeanings(const KivoState& state) {
  if (!_meaningHolder || !state.wordWrapper) return;
  const bool dark = DarkMode::instance().isDarkMode();
  const auto answer = answerStateOf(*state.wordWrapper);
  // Light theme, two hints, no AI meaning, part 1 of item 0 matched and part 0 of item 1 revealed
  // give "l|2||m0.1r1.0". The theme is included because the rendered items depend on it.
  std::string signature = std::string(dark ? "d" : "l") + "|" + std::to_string(answer.hintCount) + "|" +
                          answer.aiAcceptedMeaning + "|";
  for (const auto& [item, part] : answer.matchedMeaningParts)
    signature += "m" + std::to_string(item) + "." + std::to_string(part);
  for (const auto& [item, part] : answer.revealedMeaningParts)
    signature += "r" + std::to_string(item) + "." + std::to_string(part);
  if (signature != _puzzleSignature) {
    _puzzleSignature = signature;
    if (_puzzle) {
      _meaningHolder->remove(*_puzzle);
      deferDelete(std::move(_puzzle));
    }
    auto puzzle = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    puzzle->pack_start(makeMeaningPuzzle(renderAsrMeaningItems(*state.word, answer, dark)), Gtk::PACK_SHRINK);
    _meaningHolder->pack_start(*puzzle, Gtk::PACK_SHRINK);
    puzzle->show_all();
    _puzzle = std::move(puzzle);
  }
  // Asked for on each update, outside the signature, since the count comes from the notifier and
  // not from the answer state. No progress hides the line.
  if (const auto progress = _notifier.meaningMatchProgress()) {
    _progress->set_text(meaningProgressText(progress->first, progress->second, "说"));
    _progress->show();
  } else {
    _progress->hide();
  }
}

void SpeakPage::buildSpellingArea() {
  auto* hint = Gtk::make_managed<SpellingHintView>();
  hint->set_valign(Gtk::ALIGN_CENTER);
  hint->set_vexpand(true);
  _content->pack_start(*hint, Gtk::PACK_EXPAND_WIDGET);
  _spellingHint = hint;
  // The listener reports changes to the text; the direct call below shows what is already there.
  _meaningSubscription = _notifier.meaningController().listen([this] { updateSpellingHint(); });
  updateSpellingHint();
}

// Reads the notifier's current state because the listener passes none. Without a word the hint is
// built from an empty spelling.
void SpeakPage::updateSpellingHint() {
  if (!_spellingHint) return;
  const auto& word = _notifier.state().word;
  _spellingHint->setHint(buildSpellingHint(_notifier.meaningController().text(), word ? word->spell : std::string(),
                                           DarkMode::instance().isDarkMode(), currentPalette().primary));
}

void SpeakPage::pttDown() {
  // Takes the keyboard focus off the sentence field before recording. get_toplevel() returns a
  // plain widget when the page is not inside a window, hence the cast check.
  if (_sentenceField && _sentenceField->has_focus()) {
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  }
  // Pressing on an answered word practises it again: the answer goes, nothing more is graded.
  if (_notifier.state().hasFinishedAnswering) _notifier.hideAnswer();
  // A signal handler cannot wait for the recognition to start, so the task is detached and runs on
  // by itself.
  engine::detach(_notifier.startPttAsr());
}

void SpeakPage::pttUp() { engine::detach(_notifier.stopPttAsr()); }

// The page went off screen during a press (another tab, the next card): the recording still running is
// ended and judged like a release, unless the session has already stopped it (a change of answer mode).
void SpeakPage::pttLost() {
  if (_notifier.pttPressed()) engine::detach(_notifier.stopPttAsr());
}

}  // namespace vokra
