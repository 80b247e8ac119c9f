/*
 * Builds the widgets that present the learning word, either joined in one card or as separate
 * phonetic and sentence lines. Each call reads the given KivoState once and returns fresh managed
 * widgets; nothing is stored here, so a later state shows only after building again. Clicks go
 * through the QuestionCardContext to the notifier or the audio, and the handlers hold it by
 * reference, so it has to outlive the widgets. The card and the separate lines share the same row
 * builders and differ in size, name and margins.
 */
#include "app/page/kivo/widgets/word_step_card.h"

#include "app/page/kivo/widgets/question_area_kit.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/state/kivo/models/question_cards.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/choice_pickers.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/sentence_text_view.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// The standalone builders return null for these steps. An unset step equals neither name and gives
// false.
bool isWordOrMeaningStep(const KivoState& state) { return state.studyStep == "En2Ch" || state.studyStep == "Ch2En"; }

Gtk::Widget& spellingPracticeButton(QuestionCardContext& context) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name("e2e_word_spelling_practice");
  b->set_tooltip_text("拼写练习");
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_valign(Gtk::ALIGN_CENTER);
  // The button does not take the focus when clicked; the handler below takes it from the answer
  // field explicitly, before the board is shown.
  b->set_focus_on_click(false);
  b->get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  b->set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
  b->signal_clicked().connect([&context] {
    context.page().answerFocus.unfocus();
    context.notifier().updateShowHandwritingBoard(true);
  });
  return *b;
}

// Badge, bracketed phonetic and the word's sound button, centred; rebuilt with the accent.
Gtk::Widget& phoneticLine(QuestionCardContext& context, const KivoState& state, const WordVo& word, double size) {
  const auto palette = context.palette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->set_name("kivo_phonetic_row");
  row->set_halign(Gtk::ALIGN_CENTER);
  // The badge and the bracketed text can each be missing; the sound button is added regardless, so
  // the row is never empty. The `question::` prefix is needed to reach the model's function and
  // not this one.
  const auto line = question::phoneticLine(wordPronounceWithAccent(word));
  if (!line.badgeLabel.empty()) {
    // The callback copies `word`, because it runs long after this call and the reference may point
    // into a state that is gone by then. The badge text is 3 smaller than the phonetic: 12 beside
    // 15, 14 beside 17.
    auto* badge = Gtk::make_managed<PronunciationAccentBadge>(
        line.badgeLabel, line.badgeFallback, palette.primary, size - 3,
        // The badge has switched the accent: let the learner hear it.
        [&context, word](const std::string&) { engine::detach(context.audio().playWordSound(word)); });
    badge->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*badge, Gtk::PACK_SHRINK);
  }
  if (line.bracketed) {
    auto& phonetic = questionText(*line.bracketed, palette.textSecondary, size, 400);
    phonetic.set_name("kivo_phonetic_text");
    row->pack_start(phonetic, Gtk::PACK_SHRINK);
  }
  row->pack_start(context.wordSoundButton(word, state), Gtk::PACK_SHRINK);
  return *row;
}

// The first sentence's English text with its sound button; a tap anywhere on it plays the sentence.
Gtk::Widget& sentenceRow(QuestionCardContext& context, const KivoState& state, const SentenceVo& sentence,
                         const std::string& spell, double size) {
  const auto palette = context.palette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_name("kivo_first_sentence_row");
  // A sentence without English gives an empty text, so the row still has its sound button.
  auto& english = makeEnglishSpanText(sentence.english.value_or(""), spell,
                                      {.color = palette.textPrimary, .fontSize = size, .ignoreTapOnStudiedWord = true});
  row->pack_start(english, Gtk::PACK_SHRINK);
  // Gets the state and not `sentence`: the context decides what is played, as with
  // playFirstSentence in tappable. Callers therefore have to pass the first sentence, or text and
  // sound would differ.
  auto& sound = context.sentenceSoundButton(state);
  // Keeps the button at the first line when the text wraps over several.
  sound.set_valign(Gtk::ALIGN_START);
  row->pack_start(sound, Gtk::PACK_SHRINK);
  return *row;
}

Gtk::EventBox& tappable(QuestionCardContext& context, Gtk::Widget& child, const std::string& name) {
  auto* tap = Gtk::make_managed<Gtk::EventBox>();
  tap->set_name(name);
  // The box adds no background, and its input area stays below the child, as set_above_child is
  // not called. Buttons inside therefore get their own clicks, and the box gets the rest.
  tap->set_visible_window(false);
  tap->add(child);
  // Releases of other buttons play nothing but are consumed as well, so they don't travel on to
  // the widgets around the box.
  tap->signal_button_release_event().connect([&context](GdkEventButton* e) {
    if (e->button == 1) context.playFirstSentence();
    return true;
  });
  return *tap;
}

Gtk::Widget& sentenceBlock(QuestionCardContext& context, const KivoState& state, const SentenceVo& sentence,
                           const std::string& spell) {
  const auto palette = context.palette();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_margin_top(14);
  column->pack_start(sentenceRow(context, state, sentence, spell, 15), Gtk::PACK_SHRINK);
  // Shows either the translation or the link that asks for it, never both.
  if (state.showSentenceTranslation) {
    auto& chinese = makeChineseSpanText(
        sentence.chinese.value_or(""),
        {.color = palette.textSecondary,
         .fontSize = 13.5,
         .fallbackHighlightWord = sentence.wordMeaning.value_or(""),
         .maskHighlightWord = question::masksSentenceWordMeaning(state),
         .onToggleMask = [&context] {
           // The tap only changes the notifier's state; whether the meaning is masked is worked
           // out again by masksSentenceWordMeaning at the next build.
           context.updateUI("sentence-word-meaning", [&context] { context.notifier().toggleShowSentenceWordMeaning(); });
         }});
    auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    holder->set_name("kivo_sentence_translation");
    holder->pack_start(chinese, Gtk::PACK_SHRINK);
    column->pack_start(*holder, Gtk::PACK_SHRINK);
  } else {
    auto* link = Gtk::make_managed<Gtk::Button>();
    link->set_name("kivo_show_sentence_translation");
    link->set_relief(Gtk::RELIEF_NONE);
    link->set_halign(Gtk::ALIGN_END);
    link->set_focus_on_click(false);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    auto& text = questionText("显示翻译", palette.primary, 12.5, 500);
    content->pack_start(text, Gtk::PACK_SHRINK);
    auto* arrow = Gtk::make_managed<Gtk::Image>();
    arrow->set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_MENU);
    content->pack_start(*arrow, Gtk::PACK_SHRINK);
    link->add(*content);
    setWidgetCss(*link, "padding: 0 4px; min-height: 0; color: " + cssColor(palette.primary) + ";");
    // Changes the state, not this widget: the link gives way to the translation when the block is
    // built again with `showSentenceTranslation` set.
    link->signal_clicked().connect([&context] {
      context.updateUI("sentence-trans", [&context] { context.notifier().updateShowSentenceTranslation(); });
    });
    column->pack_start(*link, Gtk::PACK_SHRINK);
  }
  // Wraps the whole column, so a tap on the translation plays the sentence too.
  return tappable(context, *column, "kivo_first_sentence_block");
}

}  // namespace

// questionWordOf(state) must return a word, as the result is dereferenced untested.
// buildStandalonePhoneticRow, in contrast, accepts a state without one and returns null.
Gtk::Widget& buildWordStepCard(QuestionCardContext& context, const KivoState& state) {
  const auto palette = context.palette();
  const WordVo& word = *question::questionWordOf(state);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->set_name("kivo_word_step_card");
  card->set_margin_start(20);
  card->set_margin_end(20);

  auto* spellRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  spellRow->set_halign(Gtk::ALIGN_CENTER);
  auto* spelling = Gtk::make_managed<ShrinkToFitLabel>(word.spell);
  spelling->set_name("currentstate.word_spell");
  // The colour is fixed at build time: red if the latest answer today was wrong, else the normal
  // text colour.
  setWidgetCss(*spelling, fontSizeCss(34) + " font-weight: 700; color: " +
                              cssColor(state.isLatestAnswerWrongToday ? kWrongRed : palette.textPrimary) + ";");
  spellRow->pack_start(*spelling, Gtk::PACK_EXPAND_WIDGET);
  if (state.studyStep == "En2Ch") spellRow->pack_start(spellingPracticeButton(context), Gtk::PACK_SHRINK);
  card->pack_start(*spellRow, Gtk::PACK_SHRINK);

  card->pack_start(phoneticLine(context, state, word, 15), Gtk::PACK_SHRINK);

  if (state.studyStep == "List") {
    // `state.word` is separate from the question word above and may be missing; the label is then
    // empty, but still there.
    auto& meaning = questionText(state.word ? getMeaningStr(*state.word) : "", palette.textPrimary, 15, 500);
    meaning.set_name("kivo_list_meaning");
    card->pack_start(meaning, Gtk::PACK_SHRINK);
  }

  // Sentences come from `state.word`, while the spelling passed along is the question word's.
  // Without loaded sentences the card ends at the line above.
  if (state.word) {
    const auto sentences = loadedSentences(*state.word);
    if (!sentences.empty()) card->pack_start(sentenceBlock(context, state, sentences.front(), word.spell), Gtk::PACK_SHRINK);
  }
  return *card;
}

Gtk::Widget* buildStandalonePhoneticRow(QuestionCardContext& context, const KivoState& state) {
  const WordVo* word = question::questionWordOf(state);
  if (!word || isWordOrMeaningStep(state)) return nullptr;
  auto& line = phoneticLine(context, state, *word, 17);
  // Replaces the name phoneticLine gave the row, so the standalone line can be told from the one
  // in the card.
  line.set_name("kivo_standalone_phonetic_row");
  line.set_margin_top(8);
  return &line;
}

Gtk::Widget* buildStandaloneFirstSentenceRow(QuestionCardContext& context, const KivoState& state) {
  if (!state.word || isWordOrMeaningStep(state)) return nullptr;
  const auto sentences = loadedSentences(*state.word);
  if (sentences.empty()) return nullptr;
  const WordVo* word = question::questionWordOf(state);
  // Falls back to the spelling of `state.word` when there is no question word, so the line doesn't
  // depend on one.
  auto& row = sentenceRow(context, state, sentences.front(), word ? word->spell : state.word->spell, 15);
  auto& tap = tappable(context, row, "kivo_standalone_sentence_row");
  tap.set_margin_start(20);
  tap.set_margin_end(20);
  tap.set_margin_top(8);
  return &tap;
}

}  // namespace vokra
