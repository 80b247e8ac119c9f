/*
 * Computes the placement, shape, colours and small labels of a word row, plus the message of an
 * empty list, as plain values without drawing. The place function comes first: it compares a row's
 * group with its neighbours' to find where a card begins and ends. The position it yields is what
 * shapeOf and drawsDivider take to join adjacent rows into one card. The functions keep no state,
 * so a row can be worked out again at any time.
 */
#include "app/state/word_list/models/word_row_layout.h"

#include <algorithm>
#include <any>
#include <cmath>

#include "app/api/vo/learning_vo.h"

namespace vokra {

namespace {

// The unit of a book row; none for any other row.
std::optional<std::int64_t> unitOf(const WordWrapper& row) {
  // The pointer form of any_cast gives null for another source type instead of throwing.
  if (const auto* item = std::any_cast<DictWordVo>(&row.source)) return item->unit;
  return std::nullopt;
}

Color blend(Color base, Color over, double opacity) {
  auto mix = [&](int b, int o) { return static_cast<uint32_t>(std::lround(b + (o - b) * opacity)); };
  // Keeps the base's alpha; the opacity only sets how far each channel moves. At 0.045 a channel
  // of 255 blended towards 55 becomes 246.
  return Color((static_cast<uint32_t>(base.alpha()) << 24) | (mix(base.red(), over.red()) << 16) |
               (mix(base.green(), over.green()) << 8) | mix(base.blue(), over.blue()));
}

}  // namespace

std::string toString(GroupCardPosition position) {
  switch (position) {
    case GroupCardPosition::single: return "GroupCardPosition.single";
    case GroupCardPosition::top: return "GroupCardPosition.top";
    case GroupCardPosition::middle: return "GroupCardPosition.middle";
    case GroupCardPosition::bottom: return "GroupCardPosition.bottom";
  }
  return "GroupCardPosition.single";
}

// The index i must be valid in words, and the row there and its direct neighbours must not be
// null.
RowPlacement WordRowLayout::place(const WordsProvider& source, const std::vector<WordRow>& words, int i,
                                  int baseIndex, std::int64_t total) {
  RowPlacement out;
  const auto& row = *words[i];
  const int a = baseIndex + i;
  const int n = static_cast<int>(words.size());
  out.group = source.groupOfWord(row, a);
  // A window starting at position 20 asks the source for position 19, so a group cut by the
  // window's edge does not start anew. The list's very first row gets 0, which differs from any
  // real group.
  const int previous = i >= 1 ? source.groupOfWord(*words[i - 1], a - 1) : (a >= 1 ? source.groupIndexOf(a - 1) : 0);
  // With an unknown total of -1 nothing past the window is asked, so next is 0 and the last loaded
  // row of a group ends its card.
  const int next = i + 1 < n ? source.groupOfWord(*words[i + 1], a + 1) : (a + 1 < total ? source.groupIndexOf(a + 1) : 0);
  out.startsGroup = out.group >= 1 && out.group != previous;
  out.endsGroup = out.group >= 1 && out.group != next;
  if (source.kind() == WordListSourceKind::rootFamily && out.startsGroup) out.heading = source.groupHeaderOf(row);

  using P = GroupCardPosition;
  // A heading forms the top of the card itself, so the row beneath it is a middle or bottom piece
  // even though it starts the group. When the source gives no heading, the row takes the top or
  // single shape.
  if (out.group <= 0)
    out.position = P::single;
  else if (out.heading)
    out.position = out.endsGroup ? P::bottom : P::middle;
  else if (out.startsGroup && out.endsGroup)
    out.position = P::single;
  else if (out.startsGroup)
    out.position = P::top;
  else if (out.endsGroup)
    out.position = P::bottom;
  else
    out.position = P::middle;

  if (i > 0 && (out.heading || out.startsGroup)) out.spacingAbove = kGroupSpacing;

  if (source.kind() == WordListSourceKind::dict) {
    const auto unit = unitOf(row);
    // Units 1, 1, 2 put headings on the first and third rows. The window's first row shows its
    // unit without looking at the row before the window; unit 0 gets no heading.
    if (unit && *unit != 0 && !(i > 0 && unitOf(*words[i - 1]) == unit)) out.unitHeading = unit;
  }
  return out;
}

double WordRowLayout::rowNumberFontSize(int number) {
  if (number < 100) return 9.5;
  if (number < 1000) return 8.5;
  return 7.5;
}

double WordRowLayout::ringFill(LearningStatus status, bool showWordProgress, std::optional<double> progress,
                               std::optional<double> progressMax) {
  // Mastered wins over any progress figure. Otherwise progress 30 of 120 fills 0.25, and a
  // learning row with progress shown but no value gets 0, not 0.5; the half ring is reached only
  // when progress is hidden or the maximum is not above 0.
  if (status == true) return 1;
  const double max = progressMax.value_or(100);
  if (showWordProgress && max > 0) return std::clamp(progress.value_or(0) / max, 0.0, 1.0);
  if (status == false) return 0.5;
  return 0;
}

WordRowLayout::Shape WordRowLayout::shapeOf(GroupCardPosition position) {
  Shape s;
  switch (position) {
    case GroupCardPosition::single: break;
    case GroupCardPosition::top:
      // A joined side loses its margin along with its border and corners, or a gap would split the
      // card between two rows.
      s.bottomCorners = s.bottomBorder = false;
      s.marginBottom = 0;
      break;
    case GroupCardPosition::middle:
      s.topCorners = s.bottomCorners = s.topBorder = s.bottomBorder = false;
      s.marginTop = s.marginBottom = 0;
      break;
    case GroupCardPosition::bottom:
      s.topCorners = s.topBorder = false;
      s.marginTop = 0;
      break;
  }
  return s;
}

WordRowLayout::Look WordRowLayout::lookOf(const AppThemeConfig& palette, Color cardBg, bool isCurrent,
                                          bool isSelected) {
  Look look;
  const bool dark = palette.isDark;
  const bool highlighted = isCurrent || isSelected;
  // The tint is mixed into the card colour rather than laid over it, so the background stays as
  // opaque as the card.
  look.background = highlighted ? blend(cardBg, palette.primary, dark ? 0.12 : 0.045) : cardBg;
  look.border = highlighted ? palette.primary.withOpacity(dark ? 0.6 : 0.45) : palette.cardBorder;
  look.borderWidth = isCurrent ? 1.2 : 1.0;
  if (highlighted)
    look.glow = BoxShadow{.color = palette.primary.withOpacity(dark ? 0.25 : 0.08), .dx = 0, .dy = 3, .blurRadius = 16};
  return look;
}

std::optional<std::string> WordRowLayout::wrongChip(std::optional<std::int64_t> wrongCount) {
  if (!wrongCount || *wrongCount < kWrongChipFrom) return std::nullopt;
  return "错" + std::to_string(*wrongCount) + "次";
}

WordRowLayout::AudioIndicator WordRowLayout::audioIndicator(bool isCurrent, std::optional<double> matchScore) {
  using K = AudioIndicator::Kind;
  if (isCurrent) return {.kind = K::levelBar};
  if (!matchScore || *matchScore <= 0) return {.kind = K::nothing};
  const auto score = static_cast<long long>(std::lround(*matchScore));
  // The text is rounded but the colour compares the raw score, so 59.6 reads "60" without being
  // green.
  return {.kind = K::score, .text = std::to_string(score), .green = *matchScore >= 60};
}

// Two actions open half the row, four stay at 0.75, and a negative count opens nothing.
double WordRowLayout::slideOpenFraction(int actions) { return std::min(0.75, 0.25 * std::max(actions, 0)); }

EmptyListView EmptyListView::of(bool hideStatusFilter, const WordStatusFilter& filter,
                                const std::optional<WordStatusCounts>& counts) {
  // The filter is named as the reason only when the counts are known and show that words exist;
  // otherwise the list itself is reported empty and there is nothing to show by clearing the
  // filter.
  const bool filtered = !hideStatusFilter && !filter.isAll() && counts &&
                        counts->total() > 0;
  if (!filtered) return {.message = "词单暂无单词", .showAll = false, .fontSize = 16};
  std::string message = "当前筛选下没有单词";
  // A filter on several statuses has no single one and keeps the general message.
  if (const auto single = filter.singleStatus()) {
    switch (*single) {
      case WordLearningStatus::unlearned: message = "这本词书的生词都已排进学习计划"; break;
      case WordLearningStatus::learning: message = "暂时没有正在学习的词"; break;
      case WordLearningStatus::mastered: message = "还没有已掌握的词"; break;
    }
  }
  return {.message = message, .showAll = true, .fontSize = 15};
}

}  // namespace vokra
