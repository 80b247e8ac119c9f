#pragma once
// The rules of one row card of the word list, without drawing it: where a row stands in a grouped
// card and which headings stand above it, the badge's number size and ring fill, the card's corners,
// borders, margins and highlight, the divider, the wrong-count chip, the audio indicator and how far
// the slide actions open. The GTK row (app/page/word_list/widgets/) draws what these answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/word_list_providers/words_provider.h"
#include "app/theme/app_theme.h"

namespace vokra {

enum class GroupCardPosition { single, top, middle, bottom };
std::string toString(GroupCardPosition position);  // "GroupCardPosition.top"

// One row of the loaded window in its list.
struct RowPlacement {
  int group = 0;  // 0 = a card of its own
  bool startsGroup = false;
  bool endsGroup = false;
  GroupCardPosition position = GroupCardPosition::single;
  WordRow heading;                 // the root-family heading row above the row; null for none
  double spacingAbove = 0;         // 14 at a group's start (not for the window's first row)
  std::optional<std::int64_t> unitHeading;  // "第 <unit> 单元" above everything else
};

struct WordRowLayout {
  static constexpr double kGroupSpacing = 14;
  static constexpr double kBadgeColumnWidth = 44;
  static constexpr double kRingBadgeSize = 25;
  static constexpr double kSelectionBadgeSize = 23;
  static constexpr double kCornerRadius = 16;
  static constexpr int kWrongChipFrom = 3;

  // Row `i` of `words`, the window starting at the list's position `baseIndex`; `total` the list's
  // length (-1 unknown). Neighbours outside the window are asked from the source by position.
  static RowPlacement place(const WordsProvider& source, const std::vector<WordRow>& words, int i, int baseIndex,
                            std::int64_t total);

  // The 1-based number in the whole list and its size: 9.5 below 100, 8.5 below 1000, else 7.5.
  static int rowNumber(int baseIndex, int index) { return baseIndex + index + 1; }
  static double rowNumberFontSize(int number);
  // 1 mastered; else progress / max with the progress shown and a maximum above 0 (none counts as
  // 0 and 100); else 0.5 learning; else 0.
  static double ringFill(LearningStatus status, bool showWordProgress, std::optional<double> progress,
                         std::optional<double> progressMax);

  struct Shape {
    bool topCorners = true, bottomCorners = true;
    bool topBorder = true, bottomBorder = true;  // the sides are always drawn
    double marginLeft = 10, marginTop = 4, marginRight = 10, marginBottom = 4;
  };
  static Shape shapeOf(GroupCardPosition position);
  // The hairline under the content; only bottom cards and cards with their own content omit it.
  static bool drawsDivider(GroupCardPosition position, bool customContent) {
    return !customContent && position != GroupCardPosition::bottom;
  }

  struct Look {
    Color background;
    Color border;
    double borderWidth = 1.0;
    std::optional<BoxShadow> glow;  // before the card shadow; highlighted cards only
  };
  // Highlighted = current or selected; only the current row's border is 1.2 wide.
  static Look lookOf(const AppThemeConfig& palette, Color cardBg, bool isCurrent, bool isSelected);

  // "错<n>次" from 3 wrong answers.
  static std::optional<std::string> wrongChip(std::optional<std::int64_t> wrongCount);

  struct AudioIndicator {
    enum class Kind { levelBar, nothing, score } kind = Kind::nothing;
    std::string text;
    bool green = false;  // from 60; orange below
  };
  static AudioIndicator audioIndicator(bool isCurrent, std::optional<double> matchScore);

  // The open pane's share of the row: a quarter per action, at most three quarters.
  static double slideOpenFraction(int actions);
};

// The empty list: a filtered message with "显示全部", else "词单暂无单词".
struct EmptyListView {
  std::string message;
  bool showAll = false;
  double fontSize = 16;
  static EmptyListView of(bool hideStatusFilter, const WordStatusFilter& filter,
                          const std::optional<WordStatusCounts>& counts);
};

}  // namespace vokra
