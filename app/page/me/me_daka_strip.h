#pragma once
// The Me page's record of the last 30 days: three rows of ten cells, oldest first, today last with
// "今天" in it.

#include <gtkmm/drawingarea.h>

#include <string>
#include <vector>

#include "app/theme/app_theme.h"

namespace vokra {

class MeDakaStrip : public Gtk::DrawingArea {
 public:
  static constexpr int kColumns = 10;
  static constexpr double kGap = 4;
  static constexpr double kRadius = 6;

  MeDakaStrip();
  // `darkSetting` is the page's dark-mode setting (the cell borders); the palette gives the fills.
  void show(std::vector<std::string> statuses, const AppThemeConfig& palette, bool darkStyle, bool darkSetting);

  // (W − 36) / 10 wide and 0.9 of that high.
  static double cellWidth(double width) { return (width - (kColumns - 1) * kGap) / kColumns; }
  static double cellHeight(double width) { return cellWidth(width) * 0.9; }
  static int rowsFor(std::size_t count) { return static_cast<int>((count + kColumns - 1) / kColumns); }

  std::size_t cellCount() const { return _statuses.size(); }
  // Cell `i` at the current width, in the widget's coordinates.
  Gdk::Rectangle cellRect(std::size_t i) const;
  Color cellFill(std::size_t i) const;
  bool cellHasBorder(std::size_t i) const;
  // The colour of "今天" in the last cell.
  Color todayInk() const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double heightFor(double width) const;
  bool marked(std::size_t i) const;

  std::vector<std::string> _statuses;
  AppThemeConfig _palette;
  bool _darkStyle = false;
  bool _darkSetting = false;
};

}  // namespace vokra
