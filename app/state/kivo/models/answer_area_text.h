#pragma once
// The texts of the study screen's answer card, worked out without a display: the header prompt, the
// choice options' meaning lines, the meaning count under the write page and the pieces of the answer
// revealed once it passed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/state/kivo/models/answer_mode.h"

namespace vokra {

class WordWrapper;

// The steps that get answer-mode pages.
bool isAnswerableStep(std::optional<std::string_view> step);

// The header prompt for a mode on a step; none in choose mode.
std::optional<std::string> answerPromptLabel(AnswerMode mode, std::optional<std::string_view> step);

// One line of a meaning text as an option shows it: the part of speech ("" when none) and the meaning.
struct MeaningLine {
  std::string partOfSpeech;
  std::string meaning;
  bool operator==(const MeaningLine&) const = default;
};

// The lines of a meaning text, split on "\n", blanks dropped. A line that starts with lower-case
// letters, dots and blanks (holding a dot) has that run as its part of speech. On a "Ch2En" step every
// occurrence of the word's spelling in a meaning becomes "___", so an option does not give the answer
// away. Trailing ";", "；", ",", "，" and "。" are dropped.
std::vector<MeaningLine> parseMeaningLines(std::string_view text, std::optional<std::string_view> step,
                                           std::string_view currentSpelling);

// "已答对 m/r · 还差 k 个即可通过", or before the first match "<verb>对 r 个释义即可通过".
std::string meaningProgressText(int matched, int required, std::string_view verb);

// One piece of the revealed answer: a meaning part (the first of an item led by its part of speech)
// or, on "Ch2En", the spelling.
struct RevealedPiece {
  std::string text;
  bool matched = false;
  std::optional<std::int64_t> popularityPercent;
  bool operator==(const RevealedPiece&) const = default;
};

// The pieces of the revealed answer on "En2Ch" (every meaning part, matched when the learner named it)
// or "Ch2En" (the spelling, matched); trailing separators are cut and pieces left empty dropped.
std::vector<RevealedPiece> revealedAnswerPieces(const WordVo& word, const WordWrapper* wrapper,
                                                std::optional<std::string_view> step);

}  // namespace vokra
