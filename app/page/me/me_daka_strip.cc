#include "app/page/me/me_daka_strip.h"

#include <cmath>

#include "app/page/study_stats/study_stats_page.h"
#include "app/widget/cairo_text.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

}  // namespace

MeDakaStrip::MeDakaStrip() { set_name("e2e_me_daka_strip"); }

void MeDakaStrip::show(std::vector<std::string> statuses, const AppThemeConfig& palette, bool darkStyle,
                       bool darkSetting) {
  const bool resize = rowsFor(statuses.size()) != rowsFor(_statuses.size());
  _statuses = std::move(statuses);
  _palette = palette;
  _darkStyle = darkStyle;
  _darkSetting = darkSetting;
  if (resize) queue_resize();
  queue_draw();
}

double MeDakaStrip::heightFor(double width) const {
  const int rows = rowsFor(_statuses.size());
  if (rows == 0) return 0;
  return rows * cellHeight(width) + (rows - 1) * kGap;
}

void MeDakaStrip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 120;
  natural = 320;
}

void MeDakaStrip::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(heightFor(320)));
}

void MeDakaStrip::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(heightFor(width)));
}

Gdk::Rectangle MeDakaStrip::cellRect(std::size_t i) const {
  const double w = cellWidth(get_allocated_width()), h = cellHeight(get_allocated_width());
  const auto row = static_cast<int>(i / kColumns), col = static_cast<int>(i % kColumns);
  return Gdk::Rectangle(static_cast<int>(std::lround(col * (w + kGap))), static_cast<int>(std::lround(row * (h + kGap))),
                        static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

bool MeDakaStrip::marked(std::size_t i) const { return _statuses[i] == "DAKAED" || _statuses[i] == "STUDIED"; }

Color MeDakaStrip::cellFill(std::size_t i) const {
  return StudyStatsPage::dakaStatusColor(_statuses.at(i), _palette, _darkStyle);
}

bool MeDakaStrip::cellHasBorder(std::size_t i) const { return !marked(i); }

Color MeDakaStrip::todayInk() const {
  if (_statuses.empty()) return _palette.textSecondary;
  return marked(_statuses.size() - 1) ? Color(0xFFFFFFFF) : _palette.textSecondary;
}

bool MeDakaStrip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double w = cellWidth(width), h = cellHeight(width);
  if (w <= 0) return true;
  const Color border = _darkSetting ? Color(0xFFFFFFFF).withOpacity(0.12) : Color(0xFF000000).withOpacity(0.05);
  for (std::size_t i = 0; i < _statuses.size(); ++i) {
    const double x = (i % kColumns) * (w + kGap), y = static_cast<double>(i / kColumns) * (h + kGap);
    frame::roundedRect(cr, x, y, w, h, kRadius);
    setSource(cr, cellFill(i));
    cr->fill_preserve();
    if (cellHasBorder(i)) {
      cr->save();
      cr->begin_new_path();
      frame::roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, kRadius - 0.5);
      setSource(cr, border);
      cr->set_line_width(1);
      cr->stroke();
      cr->restore();
    }
    cr->begin_new_path();
    if (i + 1 == _statuses.size()) {
      const CairoTextStyle style{.size = 8, .weight = 700, .color = todayInk(), .align = CairoTextStyle::Align::center};
      const auto size = measureCairoText(cr->cobj(), "今天", style);
      drawCairoText(cr->cobj(), "今天", x + w / 2, y + (h - size.height) / 2, style);
    }
  }
  return true;
}

}  // namespace vokra
