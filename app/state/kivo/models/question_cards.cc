/*
 * Turns the session state, a word's data and the playback status into plain values for the
 * question cards to lay out. The functions keep nothing between calls, and removeImage alone
 * changes its argument in place. Meanings pass from a word through merging and the part-of-speech
 * filter, and an item count then selects the sizes. Absent data gives an empty result, such as
 * null, Card::none or no notice.
 */
#include "app/state/kivo/models/question_cards.h"

#include <algorithm>

#include "app/services/meaning/meaning_render_util.h"
#include "app/services/word/word_meanings.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/sentence_text.h"
#include "app/util/text.h"

namespace vokra::question {

const WordVo* questionWordOf(const KivoState& state) {
  if (!state.currentGetWordResult || !state.currentGetWordResult->learningWord) return nullptr;
  const WordVo& own = state.currentGetWordResult->learningWord->word;
  // Without a session word the learning word's copy is returned even when its spelling is empty,
  // so a non-null result may still have no spelling. The pointer refers to data held through the
  // state and must not outlive it.
  return own.spell.empty() && state.word ? state.word.get() : &own;
}

Card cardFor(const KivoState& state) {
  if (!state.currentGetWordResult || !state.currentGetWordResult->learningWord) return Card::none;
  const std::string step = state.studyStep.value_or("");
  if (step == "En2Ch" || step == "List") return Card::word;
  if (step == "Ch2En") return Card::meaning;
  if (step == "EnSentence2Ch") return Card::enSentence;
  if (step == "ChSentence2En") return Card::chSentence;
  return Card::none;
}

bool showsStandaloneLines(const std::optional<std::string>& step) { return step == "List"; }

PhoneticLine phoneticLine(const WordPronounce& pronounce) {
  PhoneticLine line{.badgeLabel = pronounce.label, .badgeFallback = pronounce.isFallback};
  if (!pronounce.phonetic.empty()) line.bracketed = "[" + pronounce.phonetic + "]";
  return line;
}

std::optional<PlaybackNotice> playbackNotice(const AudioPlaybackStatus& status, std::string_view spell) {
  if (status.fallbackType == AudioFallbackType::none) return std::nullopt;
  // A notice that carries no text applies to whichever word is on screen.
  if (!status.fallbackText.empty() && !text::equalsIgnoreCase(status.fallbackText, spell)) return std::nullopt;
  switch (status.fallbackType) {
    case AudioFallbackType::failed:
      return PlaybackNotice{.text = status.label.empty() ? "网络不佳" : status.label, .failed = true};
    case AudioFallbackType::ttsFallback: return PlaybackNotice{.text = "系统朗读"};
    default: return PlaybackNotice{.text = "备用发音"};
  }
}

bool masksSentenceWordMeaning(const KivoState& state) {
  return state.studyStep == "En2Ch" && !state.hasFinishedAnswering && !state.showSentenceWordMeaning;
}

FilteredMeanings filterByPartOfSpeech(std::vector<MeaningItemVo> merged) {
  auto hasPos = [](const MeaningItemVo& m) { return m.ciXing && !text::trim(*m.ciXing).empty(); };
  FilteredMeanings out;
  out.hasPartsOfSpeech = std::any_of(merged.begin(), merged.end(), hasPos);
  // Decided over the whole list before anything is erased: "n.", blank and "v." leave two items,
  // while three blank ones all stay, so the filter never empties a list that had items.
  if (out.hasPartsOfSpeech) std::erase_if(merged, [&](const MeaningItemVo& m) { return !hasPos(m); });
  out.items = std::move(merged);
  return out;
}

FilteredMeanings filteredMeaningsOf(const WordVo& word) { return filterByPartOfSpeech(getMergedMeaningItems(word)); }

MeaningSizes meaningCardSizes(std::size_t count) {
  if (count <= 1) return {15.5, 12.5, 3};
  if (count == 2) return {14.5, 12, 3};
  return {13.5, 11.5, 2.5};
}

MeaningSizes choiceMeaningSizes(std::size_t count) {
  if (count >= 2) return {18, 13.5, 5};
  return {22, 15, 4};
}

bool showsPopularityDots(const std::vector<MeaningItemVo>& items) {
  std::size_t parts = 0;
  // Parts are added up across the items, so one item with two parts is enough, and so are two
  // items with one part each.
  for (const auto& item : items) parts += MeaningRenderUtil::resolveParts(item).size();
  return parts > 1;
}

std::optional<std::string> clozeSentence(const std::vector<SentenceVo>& sentences, std::string_view spell) {
  for (const auto& s : sentences) {
    if (!s.english || text::trim(*s.english).empty()) continue;
    // A sentence in which the word cannot be masked is passed over and the search goes on with the
    // next.
    if (auto masked = sentence::maskWordInSentence(*s.english, spell)) return masked;
  }
  return std::nullopt;
}

std::string cleanMeaning(const std::optional<std::string>& meaning) {
  if (!meaning) return "";
  std::string out = text::trim(KivoNotifier::hideParenthesesContent(*meaning));
  // Each pass drops one separator and trims again, because that can bare another: "好； ，" becomes
  // "好；" and then "好". The loop ends since every further pass shortens the text, and a meaning
  // made only of separators ends up empty.
  for (;;) {
    bool dropped = false;
    for (std::string_view tail : {";", "；", ",", "，", "。"}) {
      if (out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0) {
        out = text::trim(std::string_view(out).substr(0, out.size() - tail.size()));
        dropped = true;
        break;
      }
    }
    if (!dropped) return out;
  }
}

bool showsWordImages(bool enableWordImage, bool isAdmin, const std::optional<std::vector<WordImageVo>>& images) {
  return enableWordImage && isAdmin && images && !images->empty();
}

void removeImage(std::optional<std::vector<WordImageVo>>& images, const std::string& id) {
  // An absent list stays absent. One that loses its last picture stays present but empty, which
  // showsWordImages also treats as nothing to show.
  if (images) std::erase_if(*images, [&](const WordImageVo& i) { return i.id == id; });
}

}  // namespace vokra::question
