#pragma once
// The rules of the study screen's question cards, without a toolkit: which card a step shows, the
// phonetic line, the playback notice beside the word's sound icon, the masking of the sentence
// translation, the part-of-speech filter and sizes of the meaning blocks, the cloze sentence and the
// cleaning of compact meanings. The GTK cards (app/page/kivo/widgets/) only lay these out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/services/word/word_pronounce.h"

namespace vokra {

struct KivoState;

namespace question {

enum class Card { none, word, meaning, enSentence, chSentence };

// "En2Ch" and "List": the word; "Ch2En": the meanings; the two sentence steps their sentence cards.
// None for any other step and without a learning word.
// The word the question shows: the learning word's own copy, or the session's word when that copy
// carries only the word's id; null without a learning word.
const WordVo* questionWordOf(const KivoState& state);
Card cardFor(const KivoState& state);
// The standalone phonetic and first-sentence lines under the card: only for "List".
bool showsStandaloneLines(const std::optional<std::string>& step);

// The phonetic line: the badge (none for an empty label) and the bracketed phonetic (none when empty).
struct PhoneticLine {
  std::string badgeLabel;
  bool badgeFallback = false;
  std::optional<std::string> bracketed;
};
PhoneticLine phoneticLine(const WordPronounce& pronounce);

// The small tag beside the word's sound icon.
struct PlaybackNotice {
  std::string text;
  bool failed = false;  // red; otherwise amber
};
// None for no notice, or for a notice about another spelling (case ignored).
std::optional<PlaybackNotice> playbackNotice(const AudioPlaybackStatus& status, std::string_view spell);

// The word's meaning inside the revealed translation is hidden exactly while an En2Ch answer is open
// and the learner has not uncovered it.
bool masksSentenceWordMeaning(const KivoState& state);

// The merged meaning items after the part-of-speech filter: when any item has a non-blank part of
// speech only those remain.
struct FilteredMeanings {
  std::vector<MeaningItemVo> items;
  bool hasPartsOfSpeech = false;
};
FilteredMeanings filterByPartOfSpeech(std::vector<MeaningItemVo> merged);
FilteredMeanings filteredMeaningsOf(const WordVo& word);

struct MeaningSizes {
  double meaning;
  double partOfSpeech;
  double gap;  // above and below each row
};
// The meaning step card's sizes by item count.
MeaningSizes meaningCardSizes(std::size_t count);
// The compact block's sizes by item count.
MeaningSizes choiceMeaningSizes(std::size_t count);
// Popularity dots when the items have more than one meaning part in all.
bool showsPopularityDots(const std::vector<MeaningItemVo>& items);

// The first sentence (in order, blank English skipped) in which a form of the word could be gapped.
std::optional<std::string> clozeSentence(const std::vector<SentenceVo>& sentences, std::string_view spell);

// Parenthesised runs shortened to "(...)", trimmed, trailing separators dropped; "" for none.
std::string cleanMeaning(const std::optional<std::string>& meaning);

// Pictures on the meaning card: only for an administrator with word pictures switched on.
bool showsWordImages(bool enableWordImage, bool isAdmin, const std::optional<std::vector<WordImageVo>>& images);
// The list without every picture of that id.
void removeImage(std::optional<std::vector<WordImageVo>>& images, const std::string& id);

}  // namespace question
}  // namespace vokra
