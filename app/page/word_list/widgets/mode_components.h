#pragma once
// The parts the mode rows share: the word header (spelling in the colour of today's result, scaled
// down to fit its one line, the wrong-count chip, the phonetic), the word's meanings, and the audio indicator under the badge.
// Also the unit heading and the empty list of the word-list view.

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "app/state/word_list/models/word_row_layout.h"
#include "app/theme/app_theme.h"

namespace vokra {

inline constexpr Color kTodayWrongRed{0xFFF44336};
inline constexpr Color kLaterWrongAmber{0xFFFFA000};
// The meaning lines: 1.45 times the font size apart, letters 0.15 px apart.
inline constexpr double kMeaningLineHeight = 1.45;
inline constexpr double kMeaningLetterSpacing = 0.15;

struct ModeComponents {
  // Without a palette, fixed colours of the same roles (one set for dark, one for light).
  static Gtk::Widget& buildWordHeader(const WordWrapper& row, bool isDark,
                                      const std::optional<AppThemeConfig>& themeConfig = std::nullopt);
  static Gtk::Widget& buildWordMeaning(const WordWrapper& row, bool isDark,
                                       const std::optional<AppThemeConfig>& themeConfig = std::nullopt);
  // 32 × 12: the live level bar on the current row, else the match score or nothing.
  static Gtk::Widget& buildAudioIndicator(const WordWrapper& row, bool isCurrent, Gtk::Widget* audioLevelBar);
};

// "第 <unit> 单元" on an accent tint with an accent bar on its left.
Gtk::Widget& buildUnitHeader(std::int64_t unit, const AppThemeConfig& palette);

// The empty list; "显示全部" runs `showAll`.
Gtk::Widget& buildEmptyState(const EmptyListView& view, const AppThemeConfig& palette, std::function<void()> showAll);

}  // namespace vokra
