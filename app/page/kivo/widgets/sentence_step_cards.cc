/*
 * Builds the English and Chinese sentence cards, and the list of meanings that the Chinese card
 * shows in choose mode. Both cards take the same path: dataOf picks out the sentence, spelling and
 * mode, then the card gets its question, the control row and, once answered outside choose mode,
 * the sentence in the other language. The buttons act on the notifier and leave the card itself
 * alone. Their handlers hold a reference to the context, which must therefore outlive the widgets.
 */
#include "app/page/kivo/widgets/sentence_step_cards.h"

#include "app/page/kivo/widgets/question_area_kit.h"
#include "app/services/word/word_meanings.h"
#include "app/state/kivo/models/question_cards.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/painters.h"
#include "app/widget/sentence_text_view.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// An empty sentence means there is no word or none of its sentences is loaded; the cards test for
// that before reading it.
struct SentenceCardData {
  std::optional<SentenceVo> sentence;
  std::string spell;
  bool choose = false;
};

// Only the first loaded sentence is used. It is copied, because the list it comes from ends with
// this function.
SentenceCardData dataOf(const KivoState& state) {
  SentenceCardData d;
  if (state.word) {
    const auto sentences = loadedSentences(*state.word);
    if (!sentences.empty()) d.sentence = sentences.front();
    // Filled in even without a sentence, so the English card can still show the spelling in choose
    // mode.
    d.spell = state.word->spell;
  }
  d.choose = state.answerMode == AnswerMode::choose;
  return d;
}

// The box is managed: the container it is packed into owns it, so callers only pass the reference
// on.
Gtk::Box& cardColumn(const std::string& name) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name(name);
  card->set_margin_start(20);
  card->set_margin_end(20);
  return *card;
}

Gtk::Button& textButton(const std::string& name, const std::string& text, const char* icon, Color color) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_focus_on_click(false);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_MENU);
  content->pack_start(*image, Gtk::PACK_SHRINK);
  content->pack_start(questionText(text, color, 13.5, 500), Gtk::PACK_SHRINK);
  b->add(*content);
  // questionText colours the label by itself; the colour set on the button is the one its symbolic
  // icon inherits.
  setWidgetCss(*b, "padding: 2px 8px; min-height: 0; color: " + cssColor(color) + ";");
  return *b;
}

// The sentence's sound and the answer button, centred.
Gtk::Widget& controlRow(QuestionCardContext& context, const KivoState& state) {
  const auto palette = context.palette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_name("kivo_sentence_controls");
  row->set_halign(Gtk::ALIGN_CENTER);
  auto* sound = Gtk::make_managed<Gtk::Button>();
  sound->set_name("kivo_sentence_card_sound_btn");
  sound->set_relief(Gtk::RELIEF_NONE);
  sound->set_focus_on_click(false);
  sound->set_tooltip_text("例句发音");
  setWidgetCss(*sound, "padding: 2px; min-height: 0; min-width: 0;");
  // Registering the icon under "sentence" lets syncPlaying animate it without a new build.
  sound->add(context.soundIcon("sentence", state, 24));
  // The state argument is not captured, as it describes only this build; the handler asks the
  // notifier for the current one. A click while the sentence plays does nothing.
  sound->signal_clicked().connect([&context] {
    auto& n = context.notifier();
    if (QuestionCardContext::isPlaying(n.state(), "sentence")) return;
    engine::detach(n.playWordAndFirstSentence(false, false, true));
  });
  row->pack_start(*sound, Gtk::PACK_SHRINK);
  // The finished flag is part of the question area's signature, so when it changes the column is
  // built again and the other button takes this place.
  if (state.hasFinishedAnswering) {
    auto& hide = textButton("kivo_hide_answer_btn", "隐藏答案继续练习", "view-conceal-symbolic", palette.textSecondary);
    hide.signal_clicked().connect([&context] { context.notifier().hideAnswer(); });
    row->pack_start(hide, Gtk::PACK_SHRINK);
  } else {
    auto& reveal = textButton("kivo_reveal_answer_btn", "看答案", "view-reveal-symbolic", palette.textSecondary);
    reveal.signal_clicked().connect([&context] { context.notifier().revealAnswerAndMarkWrong(); });
    row->pack_start(reveal, Gtk::PACK_SHRINK);
  }
  return *row;
}

// The label fills the card's width and centres its lines within it, whereas the Chinese text below
// is centred as a widget.
Gtk::Widget& englishText(const std::string& text, const std::string& spell, Color color, double size) {
  auto& label = makeEnglishSpanText(text, spell, {.color = color, .fontSize = size, .align = Gtk::JUSTIFY_CENTER});
  label.set_halign(Gtk::ALIGN_FILL);
  return label;
}

// The sentence may be null, as it is for the placeholder text; the fallback highlight is then
// empty, just as for a sentence without a word meaning.
Gtk::Widget& chineseText(const std::string& text, const SentenceVo* sentence, std::optional<Color> color, double size) {
  auto& flow = makeChineseSpanText(text, {.color = color,
                                          .fontSize = size,
                                          .fallbackHighlightWord = sentence ? sentence->wordMeaning.value_or("") : "",
                                          .align = Gtk::JUSTIFY_CENTER});
  flow.set_halign(Gtk::ALIGN_CENTER);
  return flow;
}

}  // namespace

Gtk::Widget& buildEnSentenceStepCard(QuestionCardContext& context, const KivoState& state) {
  const auto palette = context.palette();
  const auto d = dataOf(state);
  auto& card = cardColumn("kivo_en_sentence_step_card");
  // In choose mode the question is the word itself, and the sentence text does not appear at any
  // point, not even after the answer.
  if (d.choose) {
    if (!d.spell.empty()) {
      // A long word shrinks to stay on one line: at 32 px, a spelling 400 px wide in a 300 px card
      // is scaled by 0.75 and looks like 24 px.
      auto* spelling = Gtk::make_managed<ShrinkToFitLabel>(d.spell);
      spelling->set_name("en_sentence_word_spell");
      spelling->set_halign(Gtk::ALIGN_CENTER);
      setWidgetCss(*spelling, fontSizeCss(32) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
      card.pack_start(*spelling, Gtk::PACK_SHRINK);
    }
  } else {
    // The placeholder stands only for a missing sentence; a sentence without English text gives an
    // empty line instead.
    auto& text = englishText(d.sentence ? d.sentence->english.value_or("") : "No sentence available", d.spell,
                             palette.textPrimary, 17);
    text.set_name("kivo_en_sentence_text");
    card.pack_start(text, Gtk::PACK_SHRINK);
  }
  card.pack_start(controlRow(context, state), Gtk::PACK_SHRINK);
  // The translation would give the answer away, so it waits until answering has finished. The test
  // for a sentence also guards the dereference below.
  if (!d.choose && state.hasFinishedAnswering && d.sentence) {
    auto& chinese = chineseText(d.sentence->chinese.value_or(""), &*d.sentence, palette.textSecondary, 14);
    chinese.set_name("kivo_sentence_counterpart");
    card.pack_start(chinese, Gtk::PACK_SHRINK);
  }
  return card;
}

Gtk::Widget& buildChSentenceStepCard(QuestionCardContext& context, const KivoState& state) {
  const auto palette = context.palette();
  const auto d = dataOf(state);
  auto& card = cardColumn("kivo_ch_sentence_step_card");
  if (d.choose) {
    // Null means the word has no meaning to show; the card then holds just the control row.
    if (auto* meanings = buildChoiceMeanings(context, state)) card.pack_start(*meanings, Gtk::PACK_SHRINK);
  } else {
    // The sentence goes along with its text so that its word meaning can serve as the fallback
    // highlight; the placeholder passes null.
    auto& text = chineseText(d.sentence ? d.sentence->chinese.value_or("") : "暂无例句翻译",
                             d.sentence ? &*d.sentence : nullptr, palette.textPrimary, 17);
    text.set_name("kivo_ch_sentence_text");
    card.pack_start(text, Gtk::PACK_SHRINK);
  }
  card.pack_start(controlRow(context, state), Gtk::PACK_SHRINK);
  // The same conditions as on the English card, with the languages exchanged: here the English
  // sentence is the answer, and the spelling is passed with it.
  if (!d.choose && state.hasFinishedAnswering && d.sentence) {
    auto& english = englishText(d.sentence->english.value_or(""), d.spell, palette.textSecondary, 14);
    english.set_name("kivo_sentence_counterpart");
    card.pack_start(english, Gtk::PACK_SHRINK);
  }
  return card;
}

// Returns one of three layouts: a table when there are parts of speech, a plain column when there
// are none, or a single line when filtering leaves no items. All three carry the same widget name,
// so a lookup by name works for each. Without any text the result is null.
Gtk::Widget* buildChoiceMeanings(QuestionCardContext& context, const KivoState& state) {
  const auto palette = context.palette();
  const auto filtered = state.word ? question::filteredMeaningsOf(*state.word) : question::FilteredMeanings{};
  // The sizes depend on how many meanings there are, so they are settled once, before the first
  // label is made.
  const auto sizes = question::choiceMeaningSizes(filtered.items.size());
  // Adding 0.5 rounds to the nearest whole pixel: 2.5 becomes 3, where the cast alone would cut it
  // to 2.
  const int gap = static_cast<int>(sizes.gap + 0.5);
  auto meaningLabel = [&](const std::string& text) -> Gtk::Label& {
    auto& l = questionText(text, palette.textPrimary, sizes.meaning, 600, Gtk::JUSTIFY_LEFT);
    l.set_name("kivo_choice_meaning");
    l.set_margin_top(gap);
    l.set_margin_bottom(gap);
    return l;
  };
  if (filtered.items.empty()) {
    // With no filtered items the word's whole meaning string is the fallback. A missing word
    // passes nullopt, so getMeaningStr is not reached without one.
    const std::string text = question::cleanMeaning(state.word ? std::optional(getMeaningStr(*state.word)) : std::nullopt);
    // Returning before a label is made leaves no managed widget without a parent.
    if (text.empty()) return nullptr;
    auto& line = meaningLabel(text);
    line.set_halign(Gtk::ALIGN_START);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    box->set_name("kivo_choice_meanings");
    box->pack_start(line, Gtk::PACK_SHRINK);
    return box;
  }
  if (filtered.hasPartsOfSpeech) {
    auto* table = Gtk::make_managed<Gtk::Grid>();
    table->set_name("kivo_choice_meanings");
    table->set_column_spacing(8);
    table->set_halign(Gtk::ALIGN_CENTER);
    // The row number is the item's index. An item without a part of speech still gets an empty
    // first cell, which keeps its meaning in the second column.
    for (std::size_t i = 0; i < filtered.items.size(); ++i) {
      const auto& item = filtered.items[i];
      auto& pos = questionText(text::trim(item.ciXing.value_or("")), palette.textNeutral(), sizes.partOfSpeech, 400,
                               Gtk::JUSTIFY_LEFT);
      pos.set_line_wrap(false);
      pos.set_name("kivo_choice_pos");
      drawTextUnhinted(pos);
      // The text is escaped because characters such as an ampersand or an angle bracket would
      // otherwise be read as markup and could make the parsing fail.
      pos.set_markup("<i>" + Glib::Markup::escape_text(pos.get_text()) + "</i>");
      // Both cells of a row align on the baseline, since the two labels take separate font sizes
      // and would not sit on one line if merely centred.
      pos.set_valign(Gtk::ALIGN_BASELINE);
      table->attach(pos, 0, static_cast<int>(i));
      auto& meaning = meaningLabel(question::cleanMeaning(item.meaning));
      meaning.set_valign(Gtk::ALIGN_BASELINE);
      meaning.set_hexpand(true);
      table->attach(meaning, 1, static_cast<int>(i));
    }
    return table;
  }
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("kivo_choice_meanings");
  column->set_halign(Gtk::ALIGN_CENTER);
  // Without parts of speech a grid would keep an empty first column and its spacing, so the
  // meanings are simply stacked.
  for (const auto& item : filtered.items) column->pack_start(meaningLabel(question::cleanMeaning(item.meaning)), Gtk::PACK_SHRINK);
  return column;
}

}  // namespace vokra
