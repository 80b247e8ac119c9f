#pragma once
// The plan quick settings of the study tab: the words-per-day and batch-size sheets (modal bottom
// sheets of preset numbers) and the advanced settings dialog "高级学习设置" with the plan row, the
// date rules row and the page background. Views over TodayPlanPageState, which decides the lock, the
// options and what a choice does.

#include <functional>

namespace Gtk {
class Box;
class Widget;
}  // namespace Gtk

namespace vokra {

class TodayPlanPageState;

void showBatchSizeSheet(TodayPlanPageState& state);
void showWordsPerDaySheet(TodayPlanPageState& state);
void showAdvancedSettingsDialog(TodayPlanPageState& state);

}  // namespace vokra
