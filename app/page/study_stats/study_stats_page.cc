/*
 * Lays two cards over a state object and keeps them in step with it. Building and filling are
 * separate: buildContent() creates the widgets and stores raw pointers to them, while update()
 * reads the state and writes texts, colours and bars through those pointers. A rebuild is
 * therefore followed by an update(), or the new labels stay empty. Clicks on segments and bars go
 * to the state alone, and the page redraws when its subscription calls update(). One stack holds
 * the spinner and the content under the names "loading" and "content", by which they are found
 * again.
 */
#include "app/page/study_stats/study_stats_page.h"

#include "app/page/study_stats/study_stats_widgets.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/look_follower.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The key becomes part of a widget's name and is kept apart from the visible label: allTime gives
// "all", so its button is named "e2e_stats_dim_all".
const char* dimensionKey(TimeDimension d) {
  switch (d) {
    case TimeDimension::today: return "today";
    case TimeDimension::week: return "week";
    case TimeDimension::month: return "month";
    case TimeDimension::year: return "year";
    case TimeDimension::allTime: return "all";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, a
  // compiler can warn when a new enumerator is not handled.
  return "";
}

const char* modeKey(HeatmapDisplayMode m) {
  switch (m) {
    case HeatmapDisplayMode::date: return "date";
    case HeatmapDisplayMode::time: return "time";
    case HeatmapDisplayMode::count: return "count";
  }
  return "";
}

// The frosted card as a panel of the page: as wide as its column.
Gtk::Box& statsCard(const AppThemeConfig& palette, const std::string& name) {
  auto& card = frostedCard(palette, -1, name);
  // The column already keeps 16 px free at each side, and a margin of the card's own would add to
  // that.
  card.set_margin_start(0);
  card.set_margin_end(0);
  return card;
}

// The bold part is appended straight after the size, so fontSizeCss() has to end its declaration
// with a semicolon.
std::string statsTextCss(Color c, int px, bool bold = false) {
  return "color: " + cssColor(c) + "; " + fontSizeCss(px) + (bold ? " font-weight: bold;" : "");
}

}  // namespace

// The comparison is exact, and a status other than these two, the empty one included, gets the
// faint fill: 8 % white in a dark look, a pale solid colour in a light one. Cells and legend both
// take their colour here, so they agree.
Color StudyStatsPage::dakaStatusColor(const std::string& status, const AppThemeConfig& palette, bool darkStyle) {
  if (status == "DAKAED") return palette.primary;
  if (status == "STUDIED") return palette.dakaStudiedColor();
  return darkStyle ? Color(0xFFFFFFFF).withOpacity(0.08) : Color(0xFFF1F5F9);
}

// The palette and the dark flag are copies taken from the holder, so they go stale when the look
// changes until the look callback below refreshes them. The holder itself is kept by reference and
// must outlive the page.
StudyStatsPage::StudyStatsPage(std::shared_ptr<StudyStatsPageState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _state(std::move(state)),
      _holder(holder),
      _palette(AppThemeConfig::of(holder.themeStyle())),
      _darkStyle(holder.isDarkMode()) {
  set_name("e2e_study_stats_page");
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_stats_loading");
  spinner->set_size_request(32, 32);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();

  _stack.add(*spinner, "loading");
  buildContent();
  pack_start(*Gtk::make_managed<AppScaffold>(
                 AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>("学习统计与时光馆"), .body = &_stack}, holder),
             true, true);
  show_all();

  // Subscribed only after buildContent() has set the label and button pointers, because update()
  // dereferences them as soon as loading is over.
  _stateSub = _state->listen([this] { update(); });
  // The cards take their colours and text sizes when they are built.
  _look = std::make_unique<LookFollower>(
      [this] {
        // Both copies are renewed first because buildContent() writes them into the widgets' CSS.
        _palette = AppThemeConfig::of(_holder.themeStyle());
        _darkStyle = _holder.isDarkMode();
        buildContent();
        update();
      },
      _holder);
  // Puts the stack on the side that fits the state before the load starts. The load is detached,
  // so nothing here waits for it; what it brings is shown through the subscription above.
  update();
  engine::detach(_state->loadData());
}

StudyStatsPage::~StudyStatsPage() {
  // Both callbacks capture this page. They are dropped before the state is disposed, so a
  // notification sent from there cannot run update() on a page being destroyed.
  _stateSub.reset();
  _look.reset();
  _state->dispose();
}

// Replaces the whole content and leaves the spinner in the stack. On the first call there is no
// child named "content", so old is null and nothing is destroyed or made visible.
void StudyStatsPage::buildContent() {
  auto* old = dynamic_cast<Gtk::ScrolledWindow*>(_stack.get_child_by_name("content"));
  // The scroll position and whether the content was on view are taken while the old scroller still
  // exists. A look change during loading finds showing false and leaves the spinner up.
  const ScrollPlace place(old);
  const bool showing = old && _stack.get_visible_child() == old;
  if (old) destroyWidget(*old);
  // Cells are appended, so without this the vector would begin with pointers to destroyed widgets.
  // The other pointers are simply overwritten by the build.
  _cells.clear();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  column->pack_start(buildTimeCard(), false, false);
  column->pack_start(buildHeatmapCard(), false, false);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_name("e2e_stats_content");
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*column);
  _stack.add(*scroller, "content");
  // GtkStack does not switch to a child that is itself hidden, so the new scroller is shown before
  // it is made the visible child.
  scroller->show_all();
  if (showing) _stack.set_visible_child(*scroller);
  place.restoreOn(*scroller);
}

// The image, shadow and border are reset because a theme's button style would otherwise cover or
// frame the flat fill. An unselected segment is transparent and lets the selector's tray show
// through.
void StudyStatsPage::styleSegment(Gtk::Button& b, bool selected, int size) {
  setWidgetCss(b, "background-image: none; box-shadow: none; border: none; border-radius: 10px; padding: 6px 4px; "
                  "min-height: 0; " + fontSizeCss(size) + " background-color: " +
                      (selected ? cssColor(_palette.primary) : std::string("transparent")) + "; color: " +
                      (selected ? std::string("#FFFFFF") : cssColor(_palette.textSecondary)) + ";" +
                      (selected ? " font-weight: bold;" : ""));
}

// Hands both labels back through its reference parameters, so the caller's members point at them.
// The name "average" gives "e2e_stats_average" and "e2e_stats_average_caption". Both start empty.
Gtk::Box& StudyStatsPage::figure(Gtk::Label*& value, Gtk::Label*& caption, const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  value = &cssLabel("", statsTextCss(_palette.textPrimary, 17, true), "e2e_stats_" + name);
  caption = &cssLabel("", statsTextCss(_palette.textMuted, 12), "e2e_stats_" + name + "_caption");
  box->pack_start(*value, false, false);
  box->pack_start(*caption, false, false);
  return *box;
}

Gtk::Widget& StudyStatsPage::buildTimeCard() {
  auto& card = statsCard(_palette, "e2e_stats_time_card");
  auto* selector = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  selector->set_homogeneous(true);
  setWidgetCss(*selector, "background-color: " + cssColor(_palette.subtleBg) + "; border-radius: 12px; padding: 3px;");
  // Button i belongs to kTimeDimensions[i], and update() relies on that pairing. The table needs
  // exactly as many entries as the array's five slots: more would write past its end, fewer would
  // leave null buttons for update() to style.
  for (std::size_t i = 0; i < std::size(kTimeDimensions); ++i) {
    const TimeDimension d = kTimeDimensions[i];
    auto* b = Gtk::make_managed<Gtk::Button>(std::string(labelOf(d)));
    b->set_name(std::string("e2e_stats_dim_") + dimensionKey(d));
    b->set_relief(Gtk::RELIEF_NONE);
    // The click does not restyle the button; the highlight moves when update() compares each entry
    // with the state's dimension.
    b->signal_clicked().connect([this, d] { _state->selectTimeDimension(d); });
    selector->pack_start(*b, true, true);
    _dimensions[i] = b;
  }
  card.pack_start(*selector, false, false);

  auto* totalRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _total = &cssLabel("", statsTextCss(_palette.textPrimary, 34, true), "e2e_stats_total");
  totalRow->pack_start(*_total, false, false);
  auto& totalCaption = cssLabel("总专注时长", statsTextCss(_palette.textSecondary, 13));
  // Bottom alignment with an 8 px lift sets the 13 px caption near the foot of the 34 px number
  // instead of at the middle of the row.
  totalCaption.set_valign(Gtk::ALIGN_END);
  totalCaption.set_margin_bottom(8);
  totalRow->pack_start(totalCaption, false, false);
  card.pack_start(*totalRow, false, false);

  _milestone = &cssLabel("", "", "e2e_stats_milestone");
  // Aligned to the start so that the tinted pill is as wide as its text and not as the card. Its
  // style comes from update().
  _milestone->set_halign(Gtk::ALIGN_START);
  _milestone->set_line_wrap(true);
  card.pack_start(*_milestone, false, false);

  auto* figures = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // Packs a line at the moment it is called, so its place among the figure() calls is its place on
  // screen.
  auto divider = [&] {
    auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL);
    line->set_margin_top(6);
    line->set_margin_bottom(6);
    setWidgetCss(*line, "background-color: " + cssColor(_palette.textMuted.withOpacity(0.25)) + "; min-width: 1px;");
    figures->pack_start(*line, false, false);
  };
  figures->pack_start(figure(_average, _averageCaption, "average"), true, true);
  divider();
  figures->pack_start(figure(_days, _daysCaption, "days"), true, true);
  divider();
  figures->pack_start(figure(_change, _changeCaption, "change"), true, true);
  // These two captions hold for every window. The one for the change depends on the chosen
  // dimension and is set in update().
  _averageCaption->set_text("日均专注");
  _daysCaption->set_text("专注天数");
  card.pack_start(*figures, false, false);

  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _chartTitle = &cssLabel("", statsTextCss(_palette.textPrimary, 14, true), "e2e_stats_chart_title");
  titleRow->pack_start(*_chartTitle, false, false);
  _selected = &cssLabel("", statsTextCss(_palette.primary, 12, true), "e2e_stats_selected");
  titleRow->pack_end(*_selected, false, false);
  card.pack_start(*titleRow, false, false);

  _chart = Gtk::make_managed<StatsBarChart>([this](std::size_t i) { _state->tapBar(i); });
  card.pack_start(*_chart, false, false);
  return card;
}

Gtk::Widget& StudyStatsPage::buildHeatmapCard() {
  auto& card = statsCard(_palette, "e2e_stats_heatmap_card");
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->pack_start(cssLabel("30 天习惯热力图", statsTextCss(_palette.textPrimary, 16, true), "e2e_stats_heatmap_title"),
                     false, false);
  auto* toggle = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  setWidgetCss(*toggle, "background-color: " + cssColor(_palette.subtleBg) + "; border-radius: 10px; padding: 2px;");
  // The same pairing by index as for the time dimensions, here with three slots.
  for (std::size_t i = 0; i < std::size(kHeatmapDisplayModes); ++i) {
    const HeatmapDisplayMode m = kHeatmapDisplayModes[i];
    auto* b = Gtk::make_managed<Gtk::Button>(std::string(labelOf(m)));
    b->set_name(std::string("e2e_stats_heat_") + modeKey(m));
    b->set_relief(Gtk::RELIEF_NONE);
    b->signal_clicked().connect([this, m] { _state->selectHeatmapMode(m); });
    toggle->pack_start(*b, false, false);
    _modes[i] = b;
  }
  header->pack_end(*toggle, false, false);
  card.pack_start(*header, false, false);

  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_name("e2e_stats_heatmap");
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(5);
  grid->set_row_spacing(5);
  // Cells fill the grid row by row, seven to a row: index 9 lands in column 2 of row 1. The index
  // is also the position in the state's heatmap() list.
  for (int i = 0; i < study_stats::kHeatmapDays; ++i) {
    auto* cell = Gtk::make_managed<SquareCell>();
    cell->set_name("e2e_stats_cell_" + std::to_string(i));
    grid->attach(*cell, i % 7, i / 7);
    _cells.push_back(cell);
  }
  card.pack_start(*grid, false, false);

  auto* legend = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  legend->set_name("e2e_stats_legend");
  legend->set_halign(Gtk::ALIGN_END);
  for (const auto& [status, text] : {std::pair{"DAKAED", "已打卡"}, {"STUDIED", "未打卡"}, {"NOT_LOGIN", "未学习"}}) {
    auto* item = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    auto* dot = Gtk::make_managed<Gtk::Box>();
    dot->set_size_request(12, 12);
    dot->set_valign(Gtk::ALIGN_CENTER);
    // The status is a const char* here, and wrapping it in a string makes == compare the text and
    // not the addresses. The faint fill of "NOT_LOGIN" gets an outline so that the dot can be seen
    // on the card.
    setWidgetCss(*dot, "border-radius: 3px; background-color: " +
                           cssColor(dakaStatusColor(status, _palette, _darkStyle)) + ";" +
                           (std::string(status) == "NOT_LOGIN" ? " border: 1px solid rgba(0,0,0,0.06);" : ""));
    item->pack_start(*dot, false, false);
    item->pack_start(cssLabel(text, statsTextCss(_palette.textSecondary, 12)), false, false);
    legend->pack_start(*item, false, false);
  }
  card.pack_start(*legend, false, false);
  return card;
}

// Rewrites everything from the state, so it can run at any time after a build and as often as
// needed. While loading it stops at the spinner and asks for neither figures nor heat map.
void StudyStatsPage::update() {
  if (_state->isLoading()) {
    _stack.set_visible_child("loading");
    return;
  }
  _stack.set_visible_child("content");
  for (std::size_t i = 0; i < _dimensions.size(); ++i)
    styleSegment(*_dimensions[i], kTimeDimensions[i] == _state->timeDimension(), 13);
  for (std::size_t i = 0; i < _modes.size(); ++i)
    styleSegment(*_modes[i], kHeatmapDisplayModes[i] == _state->heatmapMode(), 12);

  const auto d = _state->timeDimension();
  const auto f = _state->figures();
  _total->set_text(study_stats::formatDuration(f.totalSeconds));
  _milestone->set_text(study_stats::milestoneText(f.totalSeconds));
  setWidgetCss(*_milestone, "padding: 4px 12px; border-radius: 999px; " + fontSizeCss(12) + " color: " +
                                cssColor(_palette.primary) + "; background-color: " +
                                cssColor(_palette.primary.withOpacity(0.12)) + ";");
  _average->set_text(study_stats::formatMinutes(f.averageSeconds()));
  _days->set_text(std::to_string(f.focusDays) + " 天");
  _change->set_text(study_stats::changeText(f.changePercent));
  // A change that is neither up nor down keeps the normal text colour. The size 17 and the bold
  // repeat what figure() gives the other two numbers, so the three have to change together.
  const auto tone = study_stats::changeTone(f.changePercent);
  setWidgetCss(*_change, statsTextCss(tone == ChangeTone::up     ? _palette.primary
                                      : tone == ChangeTone::down ? Color(0xFFEF4444)
                                                                 : _palette.textPrimary,
                                      17, true));
  _changeCaption->set_text(study_stats::changeCaption(d));
  _chartTitle->set_text(study_stats::chartTitle(d));
  const auto selected = _state->selectedBarIndex();
  // The index is checked against the present bars: index 9 with seven bars gives an empty text.
  // The chart can take it unchecked, since it only compares it with the columns it draws.
  _selected->set_text(selected && *selected < f.bars.size() ? study_stats::selectedBarText(f.bars[*selected]) : "");
  _chart->show(f.bars, selected, _palette);

  const auto cells = _state->heatmap();
  // Bounded by both lists, so a shorter list from the state leaves the remaining cells as they
  // were.
  for (std::size_t i = 0; i < _cells.size() && i < cells.size(); ++i) {
    const auto& c = cells[i];
    _cells[i]->set_text(c.caption);
    std::string css = "border-radius: 8px; " + fontSizeCss(11) + " background-color: " +
                      cssColor(dakaStatusColor(c.status, _palette, _darkStyle)) + ";";
    // The transparent border takes the same 1 px as the visible one in the other branch, so the
    // captions have equal room in both kinds of cell.
    if (c.studied()) {
      css += " color: #FFFFFF; border: 1px solid transparent;";
    } else {
      css += std::string(" color: ") + (_darkStyle ? "#8EA8A3" : "#5A7570") + "; border: 1px solid " +
             (_darkStyle ? "rgba(255,255,255,0.10)" : "rgba(0,0,0,0.06)") + ";";
    }
    setWidgetCss(*_cells[i], css);
  }
}

// Each call of the builder makes a page with a state of its own and ignores the route's details.
// The page is a managed widget, owned by the container it is put in.
void registerStudyStatsPage() {
  ScreenRegistry::registerScreen("/study_stats", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<StudyStatsPage>(StudyStatsPageState::create(StudyStatsPageState::Collaborators::app()));
  });
}

}  // namespace vokra
