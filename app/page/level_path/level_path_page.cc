/*
 * Builds a timeline of levels under a summary card from a level index and an optional word count.
 * The constructor clamps the index and works out the star count once, then hands the same values
 * to the header and to each row, so the two cannot disagree. The widgets are managed, so the
 * containers they are packed into own them. Scrolling starts in stages: the first draw sets a
 * zero-delay timer, that timer measures the list, and a periodic timer then moves the adjustment
 * along an eased curve until it arrives.
 */
#include "app/page/level_path/level_path_page.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/services/progression/level_util.h"
#include "app/theme/app_theme_context.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/page_back_button.h"

namespace vokra {

namespace {

std::string pathRgba(Color c, double opacity) { return cssColor(c.withOpacity(opacity)); }
std::string pathInk(Color c) { return "color: " + cssColor(c) + ";"; }

// Five stars as markup: `filled` in one colour, the rest hollow in another.
Gtk::Label& pathStarRow(int filled, Color on, Color off, int px, const std::string& name) {
  // The text is cut below by bytes, at n * 3, which relies on five stars of three UTF-8 bytes
  // each. With two filled stars the cut falls after byte 6. A glyph of another length would be
  // split in the middle and make the markup invalid.
  const std::string text = LevelUtil::starsText(filled);
  // Keeps the cut inside the five stars even when the caller passes a count outside 0..5.
  const int n = std::clamp(filled, 0, 5);
  // The mask drops the alpha byte, since the colour is written as six hex digits. Opacity travels
  // separately in the span's alpha attribute.
  auto escapeColour = [](Color c) { return Glib::ustring::sprintf("#%06x", c.argb & 0xFFFFFF); };
  // Pango takes both numbers in 1024ths, so 13 gives a size of 13312 and a letter spacing of 3328,
  // a quarter of the size.
  std::string markup = "<span size='" + std::to_string(px * 1024) + "' letter_spacing='" + std::to_string(px * 256) + "'>";
  // Integer division turns an alpha byte of 56 into 21%. Bytes 1 and 2 would come out as 0, which
  // is outside the range Pango accepts, so the floor is 1%.
  markup += "<span foreground='" + escapeColour(on) + "' alpha='" + std::to_string(std::max(1, on.alpha() * 100 / 255)) +
            "%'>" + text.substr(0, n * 3) + "</span>";
  markup += "<span foreground='" + escapeColour(off) + "' alpha='" + std::to_string(std::max(1, off.alpha() * 100 / 255)) +
            "%'>" + text.substr(n * 3) + "</span></span>";
  auto& label = *Gtk::make_managed<Gtk::Label>();
  label.set_markup(markup);
  label.set_name(name);
  label.set_halign(Gtk::ALIGN_START);
  return label;
}

// Ellipsizing lets a label shrink below its natural width. The list never scrolls sideways, so
// without it a long name or quote would widen the whole page.
Gtk::Label& pathLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_halign(Gtk::ALIGN_START);
  l.set_ellipsize(Pango::ELLIPSIZE_END);
  return l;
}

// Expects an index already within 0..kTopIndex, as the constructor passes it. Without a count the
// card keeps the name, level and stars, but drops the word total and the progress part.
Gtk::Widget& pathHeaderCard(int index, std::optional<std::int64_t> count, int stars, const AppThemeContext& t) {
  const Level& current = LevelUtil::getTitle(index);
  const auto& p = t.themeConfig();
  auto& card = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card.set_name("e2e_level_path_header");
  setWidgetCss(card, "background-color: " + cssColor(t.cardBg()) + "; border-radius: 20px; padding: 16px; " +
                         (t.isDarkMode() ? "border: 0.8px solid " + cssColor(p.cardBorder) + ";" : std::string()) + " ");
  auto& top = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  top.pack_start(cssLabel(std::string(current.emoji), "font-size: 34px; "), Gtk::PACK_SHRINK);
  auto& middle = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto& nameLine = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  nameLine.pack_start(pathLabel(std::string(current.name), "font-size: 18px; font-weight: bold; " + pathInk(p.textPrimary),
                                "e2e_level_path_name"),
                      Gtk::PACK_SHRINK);
  nameLine.pack_start(cssLabel("LV." + std::to_string(current.index),
                               "font-size: 11px; padding: 1px 8px; border-radius: 10px; color: " + cssColor(p.primary) +
                                   "; background-color: " + pathRgba(p.primary, 0.12) + "; "),
                      Gtk::PACK_SHRINK);
  middle.pack_start(nameLine, Gtk::PACK_SHRINK);
  // The index starts at 0, so the first level already counts as one reached.
  middle.pack_start(pathLabel("已达成 " + std::to_string(index + 1) + " / " + std::to_string(LevelUtil::kLevelCount) + " 个段位",
                              "font-size: 12px; " + pathInk(p.textSecondary), "e2e_level_path_reached"),
                    Gtk::PACK_SHRINK);
  middle.pack_start(pathStarRow(stars, p.primary, p.primary.withOpacity(0.22), 13, "e2e_level_path_stars"), Gtk::PACK_SHRINK);
  top.pack_start(middle, Gtk::PACK_EXPAND_WIDGET);
  if (count) {
    auto& right = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    right.pack_start(cssLabel(std::to_string(*count), "font-size: 26px; font-weight: bold; " + pathInk(p.primary) + " ",
                              "e2e_level_path_count"),
                     Gtk::PACK_SHRINK);
    right.pack_start(cssLabel("已掌握词汇", "font-size: 11px; " + pathInk(p.textSecondary) + " "), Gtk::PACK_SHRINK);
    top.pack_end(right, Gtk::PACK_SHRINK);
  }
  card.pack_start(top, Gtk::PACK_SHRINK);
  // The top level has no successor, so this test must come before the lookup of index + 1.
  if (count && index < LevelUtil::kTopIndex) {
    const Level& next = LevelUtil::getTitle(index + 1);
    // The difference is the divisor of the fraction below. Two levels with the same lower bound
    // would divide by zero, so they get no bar and no remaining line.
    if (next.minWords > current.minWords) {
      auto& bar = *Gtk::make_managed<Gtk::ProgressBar>();
      bar.set_name("e2e_level_path_bar");
      // With bounds of 100 and 200, a count of 150 fills half the bar. The index and the count
      // arrive as separate inputs and need not match, so a count below this level or beyond the
      // next is held at 0 or 1.
      bar.set_fraction(std::clamp(static_cast<double>(*count - current.minWords) / (next.minWords - current.minWords), 0.0, 1.0));
      auto barCss = Gtk::CssProvider::create();
      // A progress bar paints through its inner trough and progress nodes, so the height and
      // colours are set on those nodes and not on the widget itself.
      barCss->load_from_data("trough { min-height: 4px; border-radius: 2px; border: none; background-color: " +
                             pathRgba(p.primary, 0.12) + "; } progress { min-height: 4px; border-radius: 2px; border: none; "
                             "background-color: " + cssColor(p.primary) + "; }");
      bar.get_style_context()->add_provider(barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      card.pack_start(bar, Gtk::PACK_SHRINK);
      auto& line = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      line.pack_start(pathLabel("距下一级「" + std::string(next.name) + "」", "font-size: 12px; " + pathInk(p.textSecondary)),
                      Gtk::PACK_SHRINK);
      // With a next level at 200, a count of 150 leaves 50 words. A count of 200 or more gives 0,
      // which switches the label to its about-to-advance text, and a negative count cannot ask for
      // more than 200.
      const std::int64_t n = std::clamp<std::int64_t>(next.minWords - *count, 0, next.minWords);
      line.pack_end(pathLabel(n == 0 ? "即将晋升" : "还需掌握 " + std::to_string(n) + " 词",
                              "font-size: 12px; font-weight: bold; " + pathInk(p.primary), "e2e_level_path_remaining"),
                    Gtk::PACK_SHRINK);
      card.pack_start(line, Gtk::PACK_SHRINK);
    }
  }
  return card;
}

// A rail column (connector lines and the indicator) painted for one row.
Gtk::DrawingArea& pathRail(bool first, bool last, bool reached, bool isCurrent, const AppThemeContext& t) {
  // Only the width is fixed. The height follows the row, so the connector lines reach from edge to
  // edge and meet those of the neighbouring rows.
  auto& rail = *Gtk::make_managed<Gtk::DrawingArea>();
  rail.set_size_request(28, -1);
  const Color primary = t.primaryColor();
  const bool dark = t.isDarkMode();
  // The flags and colours are copied because the handler outlives this call. The rail itself is
  // taken by reference, which holds because the handler hangs on the rail's own signal.
  rail.signal_draw().connect([=, &rail](const Cairo::RefPtr<Cairo::Context>& cr) {
    // The indicator sits at a fixed 34 px from the top and not at the middle of the row. The lines
    // stop 10 px above and below it, at 24 and 44, which leaves room for the largest indicator, of
    // radius 10.
    const double w = rail.get_allocated_width(), h = rail.get_allocated_height(), cx = w / 2, cy = 34;
    auto set = [&](Color c) { cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity()); };
    // The tone depends on this row alone, so the lower line of the current row still has the
    // reached colour and the change shows at the border with the next row.
    const Color line = reached ? primary.withOpacity(0.28) : Color(dark ? 0x14FFFFFF : 0x0F000000);
    set(line);
    cr->set_line_width(2);
    if (!first) {
      cr->move_to(cx, 0);
      cr->line_to(cx, cy - 10);
      cr->stroke();
    }
    if (!last) {
      cr->move_to(cx, cy + 10);
      cr->line_to(cx, h);
      cr->stroke();
    }
    // The pale halo of radius 10 is filled first and the solid dot of radius 5 goes on top. In the
    // other order the halo would tint the dot.
    if (isCurrent) {
      set(primary.withOpacity(0.20));
      cr->arc(cx, cy, 10, 0, 2 * M_PI);
      cr->fill();
      set(primary);
      cr->arc(cx, cy, 5, 0, 2 * M_PI);
      cr->fill();
    } else if (reached) {
      set(primary.withOpacity(0.75));
      cr->arc(cx, cy, 6, 0, 2 * M_PI);
      cr->fill();
    } else {
      set(Color(dark ? 0x33FFFFFF : 0x26000000));
      cr->set_line_width(1.5);
      cr->arc(cx, cy, 5, 0, 2 * M_PI);
      cr->stroke();
    }
    return true;
  });
  return rail;
}

// Builds one row, the rail on the left and the card on the right, from the row's level and the
// learner's index.
Gtk::Widget& pathRow(const Level& l, int index, int currentStars, const AppThemeContext& t) {
  const auto& p = t.themeConfig();
  const bool reached = l.index <= index, isCurrent = l.index == index;
  // With the learner at index 3, rows 0 to 2 show five stars, row 3 shows the count worked out for
  // the page, and later rows show none.
  const int stars = isCurrent ? currentStars : reached ? 5 : 0;
  const std::string id = std::to_string(l.index);
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row.set_name("e2e_level_row_" + id);
  // This height has to match the step used by scrollTarget. It is only a minimum, so content
  // needing more than 115 px makes the row taller and the computed scroll distance falls short.
  row.set_size_request(-1, static_cast<int>(LevelPathPage::kRowExtent));
  row.pack_start(pathRail(l.index == 0, l.index == LevelUtil::kTopIndex, reached, isCurrent, t), Gtk::PACK_SHRINK);
  auto& card = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  // The gap between cards is a margin inside the row, not spacing between rows, so the rail runs
  // through it and the timeline stays unbroken.
  card.set_margin_bottom(10);
  const std::string edge = isCurrent ? "border: 1.2px solid " + pathRgba(p.primary, 0.35) + ";"
                           : t.isDarkMode() ? "border: 0.8px solid " + cssColor(p.cardBorder) + ";"
                                            : std::string();
  setWidgetCss(card, "background-color: " + cssColor(t.cardBg()) + "; border-radius: 16px; padding: 10px 14px; " + edge + " ");
  auto& top = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  top.pack_start(cssLabel(std::string(l.emoji), "font-size: 26px; "), Gtk::PACK_SHRINK);
  auto& texts = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& nameLine = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  nameLine.pack_start(pathLabel(std::string(l.name), "font-weight: bold; " + pathInk(p.textPrimary)), Gtk::PACK_SHRINK);
  nameLine.pack_start(pathLabel("LV." + id, "font-size: 11px; " + pathInk(reached ? p.primary : p.textSecondary)), Gtk::PACK_SHRINK);
  texts.pack_start(nameLine, Gtk::PACK_SHRINK);
  auto& rangeLine = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // An upper bound above 1000000 is treated as open-ended, and only the lower bound is printed,
  // with a ≥ sign.
  const std::string range = l.maxWords <= 1000000 ? std::to_string(l.minWords) + " - " + std::to_string(l.maxWords) + " 词"
                                                  : "≥ " + std::to_string(l.minWords) + " 词";
  rangeLine.pack_start(pathLabel(range, "font-size: 11px; " + pathInk(p.textSecondary), "e2e_level_row_range_" + id),
                       Gtk::PACK_SHRINK);
  rangeLine.pack_start(pathStarRow(stars, reached ? p.primary : p.textSecondary.withOpacity(0.5),
                                   p.textSecondary.withOpacity(0.2), 11, "e2e_level_row_stars_" + id),
                       Gtk::PACK_SHRINK);
  texts.pack_start(rangeLine, Gtk::PACK_SHRINK);
  top.pack_start(texts, Gtk::PACK_EXPAND_WIDGET);
  if (isCurrent) {
    auto& pill = cssLabel("当前段位", "font-size: 11px; padding: 2px 8px; border-radius: 10px; color: white; background-color: " +
                                          cssColor(p.primary) + "; ",
                          "e2e_level_row_current");
    pill.set_valign(Gtk::ALIGN_CENTER);
    top.pack_end(pill, Gtk::PACK_SHRINK);
  } else if (!reached) {
    top.pack_end(tintedIcon("changes-prevent-symbolic", 16, p.textSecondary), Gtk::PACK_SHRINK);
  }
  card.pack_start(top, Gtk::PACK_SHRINK);
  // front() on an empty list is undefined, so a level without quotes simply gets a shorter card.
  if (!l.quotes.empty()) {
    auto& q = pathLabel("“" + std::string(l.quotes.front()) + "”",
                        "font-size: 12px; color: " + (reached ? pathRgba(p.textPrimary, 0.72) : pathRgba(p.textSecondary, 0.6)) + ";");
    card.pack_start(q, Gtk::PACK_SHRINK);
  }
  row.pack_start(card, Gtk::PACK_EXPAND_WIDGET);
  // The opacity applies to the whole row, so the rail, the lock icon and the texts fade together
  // on top of their own paler colours.
  if (!reached) row.set_opacity(0.55);
  return row;
}

}  // namespace

// Index 5 gives 4 × 115 = 460. Indexes 0 and 1 both give 0, which startScroll takes as nothing to
// do, and values outside the level range are clamped first.
double LevelPathPage::scrollTarget(int levelIndex) {
  const int i = std::clamp(levelIndex, 0, LevelUtil::kTopIndex);
  return i > 1 ? (i - 1) * kRowExtent : 0;
}

Gtk::Widget* LevelPathPage::create(int levelIndex, std::optional<std::int64_t> masteredCount) {
  return Gtk::make_managed<LevelPathPage>(levelIndex, masteredCount);
}

LevelPathPage::LevelPathPage(int levelIndex, std::optional<std::int64_t> masteredCount)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _index(std::clamp(levelIndex, 0, LevelUtil::kTopIndex)), _count(masteredCount) {
  set_name("e2e_level_path_page");
  const AppThemeContext theme(DarkMode::instance(), 400, 800);
  const auto& p = theme.themeConfig();
  auto& header = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  header.set_size_request(-1, 48);
  header.pack_start(*Gtk::make_managed<PageBackButton>(p.textPrimary, 20), Gtk::PACK_SHRINK);
  auto& title = cssLabel("成长之路", "font-size: 17px; font-weight: bold; " + pathInk(p.textPrimary) + " ", "e2e_level_path_title");
  header.set_center_widget(title);
  pack_start(header, Gtk::PACK_SHRINK);

  const Level& current = LevelUtil::getTitle(_index);
  // Without a count the position inside the level is unknown, so the current level shows all five
  // stars.
  const int stars = _count ? LevelUtil::getStarsInLevel(current, *_count) : 5;
  // Zero spacing keeps the rails of neighbouring rows touching and each row exactly one scroll
  // step from the next.
  auto& content = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  content.set_margin_start(16);
  content.set_margin_end(16);
  content.set_margin_bottom(24);
  auto& headerCard = pathHeaderCard(_index, _count, stars, theme);
  headerCard.set_margin_bottom(16);
  content.pack_start(headerCard, Gtk::PACK_SHRINK);
  for (const Level& l : LevelUtil::levels()) content.pack_start(pathRow(l, _index, stars, theme), Gtk::PACK_SHRINK);
  // With horizontal scrolling off, the content takes the width of the page and only the height can
  // overflow.
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_name("e2e_level_path_list");
  _scroller.add(content);
  pack_start(_scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all();

  // The handler has to disconnect itself, but its connection exists only once connect() has
  // returned. The shared holder is captured first and filled afterwards.
  auto firstDraw = std::make_shared<sigc::connection>();
  *firstDraw = signal_draw().connect(
      [this, firstDraw](const Cairo::RefPtr<Cairo::Context>&) {
        // Disconnecting makes this run for the first frame only; later redraws must not start the
        // scroll again. By the first draw the list has been laid out, so its adjustment has real
        // extents.
        firstDraw->disconnect();
        // The zero delay moves the start out of the draw handler, so the adjustment is not changed
        // while the frame is being painted. Returning false lets normal drawing go on.
        _scrollStart = engine::Timer::once(std::chrono::milliseconds(0), [this] { startScroll(); });
        return false;
      },
      false);
}

// Needs a finished layout, because the limit comes from the adjustment's current extents.
void LevelPathPage::startScroll() {
  const double target = scrollTarget(_index);
  if (target <= 0) return;
  auto adj = _scroller.get_vadjustment();
  const double from = adj->get_value();
  // The target can lie past the end of the list. With an extent of 2300 and a page of 700 the
  // limit is 1600, so a target of 1840 stops there. The inner max keeps the upper bound from going
  // negative when the whole list fits.
  const double to = std::clamp(target, 0.0, std::max(0.0, adj->get_upper() - adj->get_page_size()));
  _scrollStartUs = g_get_monotonic_time();
  _scroll = engine::Timer::periodic(std::chrono::milliseconds(16), [this, adj, from, to] {
    // Progress comes from the clock and not from the number of ticks, so late ticks make larger
    // steps and the scroll still takes 350 ms. After 175 ms t is 0.5, and the cubic ease-out has
    // covered 0.875 of the distance.
    const double t = std::min(1.0, (g_get_monotonic_time() - _scrollStartUs) / (kScrollMs * 1000.0));
    const double eased = 1 - std::pow(1 - t, 3);
    adj->set_value(from + (to - from) * eased);
    // t is capped at 1, so the last step lands exactly on the end value before the timer stops.
    if (t >= 1) _scroll.cancel();
  });
}

}  // namespace vokra
