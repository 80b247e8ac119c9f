/*
 * Draws a row of bars with Cairo and gives the heat map's cells their square shape. show() stores
 * the data and asks for a redraw; drawing and hit testing then both divide the current width
 * evenly among the bars, so a tap finds the column painted under it. No geometry is stored, and a
 * resize needs no extra step.
 */
#include "app/page/study_stats/study_stats_widgets.h"

#include <algorithm>

#include "app/theme/ui/text_size.h"
#include "app/widget/cairo_text.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

// A column 50 px wide gets a 36 px bar with 7 px free on either side.
constexpr double kColumnGap = 0.28;  // of a column's width, split around its bar

}  // namespace

// The callback is called without a check, so it must not be empty. The requested height is 110 +
// 20 = 130 px, and the width is left to the parent.
StatsBarChart::StatsBarChart(std::function<void(std::size_t)> onTap) : _onTap(std::move(onTap)) {
  set_name("e2e_stats_chart");
  set_size_request(-1, kBarsHeight + kCaptionHeight);
  // A drag across the bars is no tap on the one it ends over.
  onTapAt(*this, [this](double x, double) {
    // This tests whether there is a column at all, so column 0 counts as a hit.
    if (const auto i = columnAt(x)) _onTap(*i);
  });
}

// This overload hides Gtk::Widget's show() for calls made on a StatsBarChart.
void StatsBarChart::show(std::vector<ChartBarItem> bars, std::optional<std::size_t> selected,
                         const AppThemeConfig& palette) {
  _bars = std::move(bars);
  _selected = selected;
  _palette = palette;
  queue_draw();
}

// With 350 px and seven bars a column is 50 px, so x = 120 gives 2. Gaps count as part of their
// column. A width of 0 is turned away by the range test before the division, and min() catches
// rounding at the right edge.
std::optional<std::size_t> StatsBarChart::columnAt(double x) const {
  const double width = get_allocated_width();
  if (_bars.empty() || x < 0 || x >= width) return std::nullopt;
  return std::min(_bars.size() - 1, static_cast<std::size_t>(x / (width / _bars.size())));
}

// With the same 350 px and seven bars, index 2 starts at 100 + 7 = 107 and is 36 wide. The max()
// avoids dividing by zero when there are no bars.
std::pair<double, double> StatsBarChart::barSpan(std::size_t index) const {
  const double column = static_cast<double>(get_allocated_width()) / std::max<std::size_t>(_bars.size(), 1);
  const double bar = column * (1 - kColumnGap);
  return {column * index + (column - bar) / 2, bar};
}

// Bars are scaled to the largest one. As y grows downwards, a fraction of 0.5 gives a height of 55
// and a top edge at 55.
bool StatsBarChart::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  std::int64_t max = 0;
  for (const auto& b : _bars) max = std::max(max, b.seconds);
  const double column = static_cast<double>(get_allocated_width()) / std::max<std::size_t>(_bars.size(), 1);
  const bool dark = _palette.isDark;
  for (std::size_t i = 0; i < _bars.size(); ++i) {
    const auto& b = _bars[i];
    const bool selected = _selected == i;
    const auto [x, w] = barSpan(i);
    const double h = kBarsHeight * study_stats::barHeightFraction(b.seconds, max);
    const double y = kBarsHeight - h;
    // The order decides: a selected bar is in full colour even when it is also the current one or
    // has no seconds.
    Color fill = selected     ? _palette.primary
                 : b.isCurrent ? _palette.primary.withOpacity(0.85)
                 : b.seconds == 0 ? (dark ? Color(0xFFFFFFFF).withOpacity(0.06) : Color(0xFF000000).withOpacity(0.05))
                                  : (dark ? Color(0xFFFFFFFF).withOpacity(0.28) : Color(0xFF000000).withOpacity(0.22));
    const double radius = std::min(w / 2, 6.0);
    // Painted before the bar, which then covers all but the 1 px at the sides and the 2 px below.
    if (selected || b.isCurrent) {  // a soft shadow under the bar
      setCairoColor(cr, _palette.primary.withOpacity(0.25));
      cairoRoundedRect(cr, x - 1, y + 2, w + 2, h, radius);
      cairo_fill(cr);
    }
    setCairoColor(cr, fill);
    cairoRoundedRect(cr, x, y, w, h, radius);
    cairo_fill(cr);
    if (!b.label.empty()) {
      const bool strong = selected || b.isCurrent;
      drawCairoText(cr, b.label, column * i + column / 2, kBarsHeight + 4,
                    {.size = textPx(10), .weight = strong ? 700 : 400, .color = strong ? _palette.primary : _palette.textSecondary,
                     .align = CairoTextStyle::Align::center});
    }
  }
  return true;
}

// The caption plays no part in the width, so a long one cannot widen its column.
void SquareCell::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 20;
  natural = 44;
}

void SquareCell::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = width;
}

}  // namespace vokra
