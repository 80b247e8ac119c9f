#pragma once
// The drawn parts of the study statistics: the bar chart of the chosen window, whose columns take a
// tap, and the square cells of the heat map.

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <vector>

#include "app/state/study_stats/study_stats_figures.h"
#include "app/theme/app_theme.h"

namespace vokra {

class StatsBarChart : public Gtk::DrawingArea {
 public:
  static constexpr int kBarsHeight = 110;  // the bars; the captions stand under them
  static constexpr int kCaptionHeight = 20;

  explicit StatsBarChart(std::function<void(std::size_t)> onTap);

  void show(std::vector<ChartBarItem> bars, std::optional<std::size_t> selected, const AppThemeConfig& palette);
  const std::vector<ChartBarItem>& bars() const { return _bars; }
  // The column under x, none outside the bars.
  std::optional<std::size_t> columnAt(double x) const;
  // The left edge and width of a column's bar, in the widget's coordinates.
  std::pair<double, double> barSpan(std::size_t index) const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<void(std::size_t)> _onTap;
  std::vector<ChartBarItem> _bars;
  std::optional<std::size_t> _selected;
  AppThemeConfig _palette;
};

// A heat-map cell: a label as tall as it is wide.
class SquareCell : public Gtk::Label {
 public:
  SquareCell() { set_justify(Gtk::JUSTIFY_CENTER); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
};

}  // namespace vokra
