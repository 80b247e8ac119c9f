#pragma once
// How a word's Chinese meanings are drawn everywhere: part of speech, then the meaning parts, separated
// by "；" or, when the word has several meanings, by dots whose size and strength show how common each
// part is. And the answer puzzle of the study screen: parts already named in green, parts given away
// plain, the rest as blanks with only the hinted characters visible.
//
// The builders return a plain description (runs of text, slots and dots in rows) that tests read
// without a display; app/widget/meaning/meaning_runs_view.h draws it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/theme/app_theme.h"
#include "app/util/matching/word_util.h"

namespace vokra {

struct TextLook {
  Color color;
  double fontSize = 14;
  int fontWeight = 400;
  std::string fontFamily;  // empty: the theme's
  bool operator==(const TextLook&) const = default;
};

// A filled circle; opacity and diameter by the part's popularity.
struct PopularityDot {
  Color color;
  double opacity = 0;
  double diameter = 0;
  bool operator==(const PopularityDot&) const = default;
};

// One inline piece of a line.
struct MeaningRun {
  enum class Kind { text, slot, dot };
  Kind kind = Kind::text;
  std::string text;  // text; slot: what the slot holds ("＿")
  TextLook look;
  double width = 0;  // slot
  PopularityDot dot;
  double spaceBefore = 0;  // dot
  double spaceAfter = 0;   // dot
  double boxHeight = 0;    // dot: the box it is centred in; 0 centres it on the text line
  bool keepWithNext = false;                // no line break between this run and the next
  std::optional<MeaningPartAddress> part;  // the meaning part a puzzle run draws
};

// One row of the answer puzzle: the chip of an answer the AI referee accepted, or one meaning item.
struct PuzzleRow {
  enum class Kind { aiChip, item };
  Kind kind = Kind::item;
  std::string chipText;  // "AI 认可: "<answer>""
  Color chipColor;
  Color chipBackground;
  std::vector<MeaningRun> runs;  // item: the part of speech, then the parts
};

struct ScoreLabel {
  bool empty = true;  // nothing to draw, zero size
  std::string text;
  TextLook look;
};

// The per-word answer state the puzzle reads.
struct MeaningAnswerState {
  std::vector<MeaningPartAddress> matchedMeaningParts;
  std::vector<MeaningPartAddress> revealedMeaningParts;
  int hintCount = 0;
  std::string aiAcceptedMeaning;
};

class MeaningRenderUtil {
 public:
  // The item's stored parts, else parts cut from its meaning text.
  static std::vector<MeaningPartVo> resolveParts(const MeaningItemVo& item);
  static bool hasMultipleMeanings(const std::vector<MeaningItemVo>& items);
  static PopularityDot buildDotCircle(Color color, std::optional<std::int64_t> popularity);
  // The dot centred in a box 17 high, for placing between view elements.
  static MeaningRun buildDotWidget(Color color, std::optional<std::int64_t> popularity);
  static std::vector<MeaningRun> buildMeaningSpans(Color dotColor, const MeaningItemVo& item, const TextLook& look,
                                                   bool showDots,
                                                   std::function<std::string(const std::string&)> textTransformer = {});
  // The word's merged meanings in one flow, for word lists.
  static std::vector<MeaningRun> buildInlineMeaningSpans(Color dotColor, const TextLook& meaningLook,
                                                         const TextLook& partOfSpeechLook, const WordVo& word);
};

// The answer puzzle of a word: the AI chip when an answer was accepted, then one row per merged item.
std::vector<PuzzleRow> renderAsrMeaningItems(const WordVo& word, const MeaningAnswerState& state, bool isDark);
std::vector<MeaningRun> renderMeaningItemParts(const MeaningItemVo& item, int itemIndex, int hintCount,
                                               const std::vector<MeaningPartAddress>& matched,
                                               const std::vector<MeaningPartAddress>& revealed, Color dotColor,
                                               bool isDark, bool showDots);
ScoreLabel buildAsrMatchScore(std::optional<int> score);

// Colours that carry meaning in the puzzle.
Color puzzleMatchedColor(bool isDark);
Color puzzleMaskColor(bool isDark);  // characters around and inside blanks, and the dots
Color puzzleSlotColor(bool isDark);

}  // namespace vokra
