/*
 * Builds the card that shows a word's meanings: a grid with one row per meaning, followed by a
 * cloze sentence and a picture strip when there is something to show. buildMeaningStepCard works
 * out the filter, the font sizes and the use of dots once for the whole list, so all rows agree.
 * The helpers for the two optional parts return null to be left out. The picture callbacks keep a
 * reference to the context, so it must outlive the strip.
 */
#include "app/page/kivo/widgets/meaning_step_card.h"

#include "app/db/tables/users.h"
#include "app/page/kivo/widgets/question_area_kit.h"
#include "app/services/meaning/meaning_render_util.h"
#include "app/services/study/study_config.h"
#include "app/services/word/word_meanings.h"
#include "app/state/kivo/models/question_cards.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/meaning/meaning_runs_view.h"

namespace vokra {

namespace {

Gtk::Widget* picturesStrip(QuestionCardContext& context, const KivoState& state) {
  const auto& result = state.currentGetWordResult;
  const auto user = context.notifier().currentUser();
  // A missing user and a missing flag both count as not being an admin.
  const bool admin = user && user->isAdmin.value_or(false);
  // The result must be set whenever the context has pictures. showsWordImages also has to refuse
  // absent images, because they are dereferenced below.
  if (!context.pictures() || !question::showsWordImages(StudyConfig::fromCurrentUser().enableWordImage, admin, result->images))
    return nullptr;
  // The callbacks hold the result weakly, so an open preview does not keep an old word's result
  // alive; once it is gone, a delete does nothing.
  std::weak_ptr<GetWordResult> weak = result;
  auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  holder->set_name("kivo_meaning_pictures");
  holder->set_margin_top(10);
  auto& strip = context.pictures().make(
      *result->images,
      [&context, holder, weak](const WordImageVo& image) {
        // The id is copied because the delete callback may run after the image reference has
        // ended.
        context.pictures().preview(*holder, image, [&context, weak, id = image.id] {
          auto result = weak.lock();
          if (!result) return;
          // The image leaves the shared list before the update is requested, so a rebuild no
          // longer finds it there.
          question::removeImage(result->images, id);
          context.updateUI("img-delete", [&context] { context.rebuildHere(); });
        });
      },
      2);
  holder->pack_start(strip, Gtk::PACK_SHRINK);
  return holder;
}

}  // namespace

Gtk::Widget& buildMeaningStepCard(QuestionCardContext& context, const KivoState& state) {
  const auto palette = context.palette();
  // Dereferenced without a check: the caller must make sure the state has a question word.
  const WordVo& word = *question::questionWordOf(state);
  const auto filtered = question::filteredMeaningsOf(word);
  const auto sizes = question::meaningCardSizes(filtered.items.size());
  const bool dots = question::showsPopularityDots(filtered.items);
  const Color meaningColor = state.isLatestAnswerWrongToday ? kWrongRed : palette.textPrimary;
  const TextLook look{.color = meaningColor, .fontSize = sizes.meaning, .fontWeight = 600};

  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  card->set_name("kivo_meaning_step_card");
  card->set_margin_start(20);
  card->set_margin_end(20);

  auto* table = Gtk::make_managed<Gtk::Grid>();
  table->set_name("kivo_meaning_table");
  // Without parts of speech nothing is attached to column 0, so no space is kept beside the
  // meanings.
  table->set_column_spacing(filtered.hasPartsOfSpeech ? 8 : 0);
  for (std::size_t i = 0; i < filtered.items.size(); ++i) {
    const auto& item = filtered.items[i];
    const int row = static_cast<int>(i);
    // Rounded to whole pixels and applied above and below each row, so a gap of 4 puts 8 px
    // between two meanings.
    const int gap = static_cast<int>(sizes.gap + 0.5);
    if (filtered.hasPartsOfSpeech) {
      auto& pos = questionText(text::trim(item.ciXing.value_or("")), palette.textNeutral(), sizes.partOfSpeech, 400,
                               Gtk::JUSTIFY_LEFT);
      pos.set_line_wrap(false);
      pos.set_name("kivo_meaning_pos");
      drawTextUnhinted(pos);
      // Held at the top, so the offset below still counts from the first line when a meaning
      // wraps. Sizes of 20 and 15, for example, add (20 - 15) * 0.8 + 0.5 = 4.5, cut to 4 px.
      pos.set_valign(Gtk::ALIGN_START);
      // Lowers the smaller part of speech onto the meaning's first baseline.
      pos.set_margin_top(gap + static_cast<int>((sizes.meaning - sizes.partOfSpeech) * 0.8 + 0.5));
      pos.set_margin_bottom(gap);
      table->attach(pos, 0, row);
    }
    auto* runs = Gtk::make_managed<MeaningRunsView>(MeaningRenderUtil::buildMeaningSpans(
        meaningColor, item, look, dots, [](const std::string& t) { return KivoNotifier::hideParenthesesContent(t); }));
    runs->set_hexpand(true);
    runs->set_margin_top(gap);
    runs->set_margin_bottom(gap);
    table->attach(*runs, 1, row);
  }
  card->pack_start(*table, Gtk::PACK_SHRINK);

  if (auto* cloze = buildClozeSentenceRow(context, state)) card->pack_start(*cloze, Gtk::PACK_SHRINK);
  if (auto* pictures = picturesStrip(context, state)) card->pack_start(*pictures, Gtk::PACK_SHRINK);
  return *card;
}

Gtk::Widget* buildClozeSentenceRow(QuestionCardContext& context, const KivoState& state) {
  const WordVo* found = question::questionWordOf(state);
  if (!found) return nullptr;
  const WordVo& word = *found;
  // Sentences come from the state's word when there is one, otherwise from the question word, but
  // the spelling to look for is the question word's in both cases.
  const auto sentences = state.word ? loadedSentences(*state.word) : loadedSentences(word);
  const auto cloze = question::clozeSentence(sentences, word.spell);
  if (!cloze) return nullptr;
  auto& line = questionText(*cloze, context.palette().textSecondary, 14, 400, Gtk::JUSTIFY_LEFT);
  line.set_name("ch2en_cloze_sentence");
  line.set_hexpand(true);
  line.set_margin_top(12);
  return &line;
}

}  // namespace vokra
