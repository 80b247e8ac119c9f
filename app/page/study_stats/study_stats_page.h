#pragma once
// "学习统计与时光馆" ("/study_stats"): the focus time of a chosen window (total, milestone, daily
// average, focus days, change, a bar chart whose bars take a tap) and the 30-day heat map of
// check-in statuses with date, minute or word captions. Read-only; it loads once when built.

#include <gtkmm.h>

#include <array>
#include <memory>
#include <vector>

#include "app/state/study_stats/study_stats_state.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

class LookFollower;
class StatsBarChart;
class SquareCell;

class StudyStatsPage : public Gtk::Box {
 public:
  explicit StudyStatsPage(std::shared_ptr<StudyStatsPageState> state, DarkMode& holder = DarkMode::instance());
  ~StudyStatsPage() override;

  StudyStatsPageState& state() { return *_state; }
  StatsBarChart& chart() { return *_chart; }

  // The fill of a heat-map cell of this status.
  static Color dakaStatusColor(const std::string& status, const AppThemeConfig& palette, bool darkStyle);

 private:
  // The cards in the holder's look; a new look builds them again.
  void buildContent();
  Gtk::Widget& buildTimeCard();
  Gtk::Widget& buildHeatmapCard();
  Gtk::Box& figure(Gtk::Label*& value, Gtk::Label*& caption, const std::string& name);
  void update();
  void styleSegment(Gtk::Button& b, bool selected, int size);

  std::shared_ptr<StudyStatsPageState> _state;
  DarkMode& _holder;
  AppThemeConfig _palette;
  bool _darkStyle = false;
  Gtk::Stack _stack;
  std::array<Gtk::Button*, 5> _dimensions{};
  std::array<Gtk::Button*, 3> _modes{};
  Gtk::Label* _total = nullptr;
  Gtk::Label* _milestone = nullptr;
  Gtk::Label* _average = nullptr;
  Gtk::Label* _averageCaption = nullptr;
  Gtk::Label* _days = nullptr;
  Gtk::Label* _daysCaption = nullptr;
  Gtk::Label* _change = nullptr;
  Gtk::Label* _changeCaption = nullptr;
  Gtk::Label* _chartTitle = nullptr;
  Gtk::Label* _selected = nullptr;
  StatsBarChart* _chart = nullptr;
  std::vector<SquareCell*> _cells;
  engine::Subscription _stateSub;
  std::unique_ptr<LookFollower> _look;
};

void registerStudyStatsPage();

}  // namespace vokra
