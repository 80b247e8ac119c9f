/*
 * Turns meaning items into flat lists of text, slot and dot runs. Both the word list and the
 * answer puzzle start from getMergedMeaningItems, cut each item with resolveParts and ask
 * hasMultipleMeanings once per word whether dots are drawn. The puzzle then picks the look of a
 * part by its address, the pair of item index and part index. These addresses hold only while the
 * item order and the cutting in resolveParts stay the same as where the matched and revealed lists
 * were made. The functions keep no state between calls.
 */
#include "app/services/meaning/meaning_render_util.h"

#include <algorithm>

#include "app/services/word/word_meanings.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr double kDotSpaceBefore = 4;
constexpr double kDotSpaceAfter = 7;
constexpr double kDotBoxHeight = 17;
constexpr double kSlotWidth = 15;
constexpr double kPartFontSize = 14;

bool isTrailingSeparator(char32_t c) { return c == U';' || c == U'；' || c == U',' || c == U'，' || c == U'。'; }
// Both ends are included. Digits, Latin letters, punctuation and characters outside this block do
// not count, so the puzzle leaves them readable.
bool isCjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) text::appendUtf8(out, c);
  return out;
}

// Trimmed, without trailing separators (trimmed again after each).
std::string cutTrailing(std::string_view piece) {
  // Works on code points because a separator such as "；" takes several bytes in UTF-8. "美好， ；"
  // loses "；", then the space, then "，", and ends as "美好".
  std::u32string s = text::toCodePoints(text::trim(piece));
  while (!s.empty() && isTrailingSeparator(s.back())) s = text::toCodePoints(text::trim(utf8(s.substr(0, s.size() - 1))));
  return utf8(s);
}

// The pieces between ";" and "；", empty ones included.
std::vector<std::string> splitSemicolons(std::string_view meaning) {
  // Starts with one empty piece, so the result is never empty: "" gives one piece and "a；b" gives
  // two.
  std::vector<std::string> pieces(1);
  for (char32_t c : text::toCodePoints(meaning)) {
    if (c == U';' || c == U'；') {
      pieces.emplace_back();
    } else {
      text::appendUtf8(pieces.back(), c);
    }
  }
  return pieces;
}

// `kept` is the number of parts already accepted, so the first part gets 65, then 25, then 10, and
// each later one 5. In buildDotCircle these fall into the first, second, third and again third
// size.
std::int64_t derivedPopularity(std::size_t kept) {
  static constexpr std::int64_t kByRank[] = {65, 25, 10};
  return kept < 3 ? kByRank[kept] : 5;
}

MeaningRun textRun(std::string text, TextLook look) {
  MeaningRun r;
  r.text = std::move(text);
  r.look = std::move(look);
  return r;
}

// The last dot has no space after it, so a line does not end in a gap.
MeaningRun dotRun(Color color, std::optional<std::int64_t> popularity, bool last, double boxHeight) {
  MeaningRun r;
  r.kind = MeaningRun::Kind::dot;
  r.dot = MeaningRenderUtil::buildDotCircle(color, popularity);
  r.spaceBefore = kDotSpaceBefore;
  r.spaceAfter = last ? 0 : kDotSpaceAfter;
  r.boxHeight = boxHeight;
  return r;
}

bool contains(const std::vector<MeaningPartAddress>& pairs, MeaningPartAddress a) {
  return std::find(pairs.begin(), pairs.end(), a) != pairs.end();
}

Color plainColor(bool isDark) { return isDark ? Color(0xFFFFFFFF) : Color(0xFF000000); }

// The masked part: blanks for its Chinese characters, the first `hintCount` of them shown again.
void appendMasked(std::vector<MeaningRun>& out, const std::string& part, int hintCount, bool isDark,
                  MeaningPartAddress address) {
  const TextLook grey{puzzleMaskColor(isDark), kPartFontSize};
  // Marks where this part begins in `out`, which may already hold the runs of earlier parts.
  const std::size_t first = out.size();
  int blanks = 0;
  for (char32_t c : text::toCodePoints(part)) {
    std::string ch;
    text::appendUtf8(ch, c);
    // `blanks` grows only for Chinese characters, because && stops before the increment for
    // others. For "美丽的" with a hintCount of 1, 美 compares 0 with 1 and is shown, while 丽 and 的
    // become slots.
    if (isCjk(c) && blanks++ >= hintCount) {
      MeaningRun slot = textRun("＿", {puzzleSlotColor(isDark), kPartFontSize});
      slot.kind = MeaningRun::Kind::slot;
      slot.width = kSlotWidth;
      out.push_back(std::move(slot));
    } else if (!out.empty() && out.size() > first && out.back().kind == MeaningRun::Kind::text) {
      out.back().text += ch;  // neighbouring shown characters share one run
    } else {
      out.push_back(textRun(ch, grey));
    }
    out.back().part = address;
  }
  // Ties every run of this part to the next except the last, so a line can break after the part
  // but not inside it.
  for (std::size_t i = first; i + 1 < out.size(); ++i) out[i].keepWithNext = true;
}

}  // namespace

Color puzzleMatchedColor(bool isDark) { return isDark ? Color(0xFF4ADE80) : Color(0xFF16A34A); }
Color puzzleMaskColor(bool isDark) { return isDark ? Color(0xFFD1D5DB) : Color(0xFF374151); }
Color puzzleSlotColor(bool isDark) {
  return isDark ? Color(0xFFFFFFFF).withOpacity(0.54) : Color(0xFF000000).withOpacity(0.38);
}

std::vector<MeaningPartVo> MeaningRenderUtil::resolveParts(const MeaningItemVo& item) {
  // Stored parts are returned as they are, without trimming or new percentages; an empty list
  // counts as none.
  if (item.parts && !item.parts->empty()) return *item.parts;
  const std::vector<std::string> pieces = splitSemicolons(item.meaning.value_or(""));
  std::vector<MeaningPartVo> parts;
  for (const std::string& piece : pieces) {
    std::string t = cutTrailing(piece);
    if (t.empty()) continue;
    // A percentage on the item goes to all its parts. Otherwise the rank counts kept parts, not
    // pieces: "a；；b" drops the empty middle and gives 65 and 25, while a lone "a" gives 100.
    const std::int64_t popularity =
        item.popularityPercent ? *item.popularityPercent : pieces.size() >= 2 ? derivedPopularity(parts.size()) : 100;
    parts.push_back({std::move(t), popularity});
  }
  return parts;
}

// Counts parts over all items, so two items of one part each are enough, and stops at the second
// part.
bool MeaningRenderUtil::hasMultipleMeanings(const std::vector<MeaningItemVo>& items) {
  std::size_t sum = 0;
  for (const MeaningItemVo& item : items) {
    sum += resolveParts(item).size();
    if (sum >= 2) return true;
  }
  return false;
}

// The limits are inclusive, and a missing popularity counts as 0 and gets the smallest, faintest
// dot.
PopularityDot MeaningRenderUtil::buildDotCircle(Color color, std::optional<std::int64_t> popularity) {
  const std::int64_t p = popularity.value_or(0);
  if (p >= 60) return {color, 0.88, 6.0};
  if (p >= 25) return {color, 0.65, 4.5};
  if (p >= 5) return {color, 0.45, 3.2};
  return {color, 0.28, 2.2};
}

MeaningRun MeaningRenderUtil::buildDotWidget(Color color, std::optional<std::int64_t> popularity) {
  // Passing true for `last` drops the space after the dot; the space before it is cleared below,
  // so the surrounding layout sets the distances.
  MeaningRun r = dotRun(color, popularity, true, kDotBoxHeight);
  r.spaceBefore = 0;
  return r;
}

std::vector<MeaningRun> MeaningRenderUtil::buildMeaningSpans(Color dotColor, const MeaningItemVo& item,
                                                             const TextLook& look, bool showDots,
                                                             std::function<std::string(const std::string&)> transform) {
  const std::vector<MeaningPartVo> parts = resolveParts(item);
  // One empty run instead of none, so callers get at least one run for each item.
  if (parts.empty()) return {textRun("", look)};
  std::vector<MeaningRun> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string t = text::trim(parts[i].text);
    if (transform) t = text::trim(transform(t));
    // Cut again because stored parts were never cut, and a transform can leave a separator at the
    // end.
    out.push_back(textRun(cutTrailing(t), look));
    const bool last = i + 1 == parts.size();
    // A dot follows every part, the last one too, since it shows that part's popularity; "；" only
    // stands between parts.
    if (showDots) {
      out.push_back(dotRun(dotColor, parts[i].popularityPercent, last, 0));
    } else if (!last) {
      out.push_back(textRun("；", look));
    }
  }
  return out;
}

std::vector<MeaningRun> MeaningRenderUtil::buildInlineMeaningSpans(Color dotColor, const TextLook& meaningLook,
                                                                   const TextLook& partOfSpeechLook,
                                                                   const WordVo& word) {
  const std::vector<MeaningItemVo> items = getMergedMeaningItems(word);
  if (items.empty()) {
    const std::string shown = getMeaningStr(word);
    return {textRun(shown.empty() ? "（暂无释义）" : shown, meaningLook)};
  }
  // Decided for the whole word, so an item with a single part also gets its dot when another item
  // has one.
  const bool dots = hasMultipleMeanings(items);
  std::vector<MeaningRun> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string pos = text::trim(items[i].ciXing.value_or(""));
    if (!pos.empty()) out.push_back(textRun(pos + " ", partOfSpeechLook));
    for (MeaningRun& r : buildMeaningSpans(dotColor, items[i], meaningLook, dots)) out.push_back(std::move(r));
    if (i + 1 < items.size()) out.push_back(textRun("  ", meaningLook));
  }
  return out;
}

std::vector<MeaningRun> renderMeaningItemParts(const MeaningItemVo& item, int itemIndex, int hintCount,
                                               const std::vector<MeaningPartAddress>& matched,
                                               const std::vector<MeaningPartAddress>& revealed, Color dotColor,
                                               bool isDark, bool showDots) {
  const std::vector<MeaningPartVo> parts = MeaningRenderUtil::resolveParts(item);
  std::vector<MeaningRun> out;
  for (std::size_t j = 0; j < parts.size(); ++j) {
    const MeaningPartAddress address{itemIndex, static_cast<int>(j)};
    if (contains(matched, address) || contains(revealed, address)) {
      // Matched wins over revealed: a part in both lists is drawn green.
      const Color c = contains(matched, address) ? puzzleMatchedColor(isDark) : plainColor(isDark);
      out.push_back(textRun(parts[j].text, {c, kPartFontSize}));
      out.back().part = address;
    } else {
      appendMasked(out, parts[j].text, hintCount, isDark, address);
    }
    // Without dots nothing separates the parts. renderAsrMeaningItems passes false only when the
    // word has fewer than two parts in all.
    if (showDots) out.push_back(dotRun(dotColor, parts[j].popularityPercent, j + 1 == parts.size(), kDotBoxHeight));
  }
  return out;
}

// With an AI chip the rows are shifted by one against the items, so a row number is not an item
// index.
std::vector<PuzzleRow> renderAsrMeaningItems(const WordVo& word, const MeaningAnswerState& state, bool isDark) {
  std::vector<PuzzleRow> rows;
  if (!state.aiAcceptedMeaning.empty()) {
    PuzzleRow chip;
    chip.kind = PuzzleRow::Kind::aiChip;
    chip.chipText = "AI 认可: \"" + state.aiAcceptedMeaning + "\"";
    chip.chipColor = isDark ? Color(0xFFA78BFA) : Color(0xFF7C3AED);
    chip.chipBackground = chip.chipColor.withOpacity(0.14);
    rows.push_back(std::move(chip));
  }
  const std::vector<MeaningItemVo> items = getMergedMeaningItems(word);
  const bool dots = MeaningRenderUtil::hasMultipleMeanings(items);
  const Color grey = puzzleMaskColor(isDark);
  for (std::size_t i = 0; i < items.size(); ++i) {
    PuzzleRow row;
    const std::string pos = text::trim(items[i].ciXing.value_or(""));
    if (!pos.empty()) row.runs.push_back(textRun(pos + " ", {grey, 13, 400, "Roboto"}));
    // `i` counts merged items and becomes the first half of each part's address.
    for (MeaningRun& r : renderMeaningItemParts(items[i], static_cast<int>(i), state.hintCount,
                                                state.matchedMeaningParts, state.revealedMeaningParts, grey, isDark,
                                                dots))
      row.runs.push_back(std::move(r));
    rows.push_back(std::move(row));
  }
  return rows;
}

ScoreLabel buildAsrMatchScore(std::optional<int> score) {
  // Only a missing score leaves the label empty; a score of 0 is drawn.
  if (!score) return {};
  return {false, "匹配度 " + std::to_string(*score), {Color(0xFFF97316), 10, 600}};
}

}  // namespace vokra
