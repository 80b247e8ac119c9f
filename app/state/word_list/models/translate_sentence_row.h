#pragma once
// What the translate-sentence row of the word list shows, toolkit-free: its rich sentence text (the
// "<b>…</b>" marks, any case, emphasised; every other tag dropped), which answer box stands under the
// sentence, and the colour of its score badge.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/study/word_wrapper.h"

namespace vokra::translate_row {

struct Piece {
  std::string text;
  bool emphasised = false;
  bool operator==(const Piece&) const = default;
};
// Never empty for a text with anything left once its tags are gone.
std::vector<Piece> richPieces(std::string_view text);

enum class AnswerBox { none, open, passed };
AnswerBox answerBox(const WordWrapper& row, bool isCurrent);

// The open box's utterance: the recognised text on the current row, none when empty.
std::optional<std::string> utterance(const WordWrapper& row, bool isCurrent);

enum class BadgeColour { green, orange };
// The open box: green only at 60 or more with the core keywords; the passed box: always green.
BadgeColour scoreBadgeColour(bool passedBox, int score, bool keywordsMatched);

// The Chinese the answer is judged against and the passed box shows: the sentence's, else the
// word's meaning text (may be empty).
std::string referenceChinese(const WordWrapper& row);

// The row's sentence: the chosen one when it has English, else the first loaded one with English
// (which becomes the chosen one), else none (the row loads them).
std::optional<SentenceVo> pickSentence(WordWrapper& row);

}  // namespace vokra::translate_row
