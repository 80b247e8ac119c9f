/*
 * Shows how many words fall into each review bucket, as summary figures, a legend and tappable
 * bars, all read from one ReviewDistributionState. The constructor builds the widgets once,
 * subscribes update() to the state and starts the first load; later notifications refresh the
 * figures in place. Rows are rebuilt only when the bars, the new-word count or the maximum differ
 * from what was last shown. Taps on the rows go back to the state, which opens the word lists,
 * while pulling past the top leads to reload(). The destructor has to cut the subscription before
 * the state is disposed.
 */
#include "app/page/study_stats/review_distribution_page.h"

#include <algorithm>

#include "app/router/app_router.h"
#include "app/theme/theme_css.h"
#include "app/widget/cairo_text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "app/widget/tap_area.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using ReviewCategory = ReviewDistributionPage::Category;

// Minimum width in pixels of a row's caption. With one width for the rows, the tracks start at the
// same x and their lengths can be compared.
constexpr int kLabelColumn = 80;

// Builds the inline style for a text label. For example 13 px with bold set ends in "font-size:
// 13px; font-weight: bold;", and without bold the last part is simply left out.
std::string reviewInk(Color c, int px, bool bold = false) {
  return "color: " + cssColor(c) + "; font-size: " + std::to_string(px) + "px;" + (bold ? " font-weight: bold;" : "");
}

// Clears the side margins of the frosted card, because the page's column already insets its
// children by 16 px. The cards then line up with the summary, which is not made through
// frostedCard.
Gtk::Box& reviewCard(const AppThemeConfig& palette, const std::string& name) {
  auto& card = frostedCard(palette, -1, name);
  card.set_margin_start(0);
  card.set_margin_end(0);
  return card;
}

// A card's heading: emoji and title on the left, a muted note on the right.
Gtk::Box& cardHeading(const std::string& emoji, const std::string& title, const std::string& note,
                      const AppThemeConfig& palette) {
  // Emoji and title are joined into one label with nothing between them, so callers supply the gap
  // themselves, as in "📦 ".
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->pack_start(cssLabel(emoji + title, reviewInk(palette.textPrimary, 15, true)), false, false);
  row->pack_end(cssLabel(note, reviewInk(palette.textMuted, 12)), false, false);
  return *row;
}

// Text placed inside Pango markup must be escaped, since a stray ampersand or less-than sign would
// make the whole string invalid.
std::string reviewEscape(const std::string& s) { return Glib::Markup::escape_text(s); }

// "<b>head</b>text" lines, each head in its colour.
std::string bulletMarkup(const std::vector<std::tuple<std::string, std::string, Color>>& lines) {
  std::string out;
  for (const auto& [head, text, colour] : lines) {
    // The break goes in front of each line but the first, so the text has no trailing newline that
    // would add an empty line to the label.
    if (!out.empty()) out += "\n";
    // The alpha is forced to 255 so that a head stays fully opaque even when its palette colour is
    // translucent. Only the head sits inside the span; the text after it keeps the label's own
    // colour.
    out += "<span weight=\"bold\" foreground=\"" + cssColor(colour.withAlpha(255)) + "\">" + reviewEscape(head) +
           "</span>" + reviewEscape(text);
  }
  return out;
}

}  // namespace

// ---- the bar

ReviewBarTrack::ReviewBarTrack(std::int64_t count, std::int64_t maxCount, Color colour, double fromOpacity,
                               double toOpacity, Color track, bool glow)
    : _count(count), _max(maxCount), _colour(colour), _track(track), _from(fromOpacity), _to(toOpacity), _glow(glow) {
  // These are minimums: barRow packs the track to expand, so it normally grows wider than 40.
  // Centring it vertically keeps it at its 12 px height instead of stretching to the height of the
  // row.
  set_size_request(40, 12);
  set_valign(Gtk::ALIGN_CENTER);
}

// The track is the row's available width less the count and chevron: this area's own width.
double ReviewBarTrack::fillWidth() const {
  // barFill is given a row width, while the allocation covers the track alone, so the reserve is
  // added back first. Reading the current allocation makes the length follow a resize without any
  // stored width.
  return review_distribution::barFill(_count, _max, get_allocated_width() + review_distribution::kRowReserve);
}

// Paints from back to front: the full track, then the optional glow, then the gradient fill.
// Returning true ends the handling of the draw signal.
bool ReviewBarTrack::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const double w = get_allocated_width(), h = get_allocated_height();
  setCairoColor(cr, _track);
  cairoRoundedRect(cr, 0, 0, w, h, h / 2);
  cairo_fill(cr);
  // The clamp keeps the fill inside the track whatever barFill returns.
  const double fill = std::min(fillWidth(), w);
  // With nothing to fill, only the empty track is painted; the gradient and the rounded shape
  // below need a positive width.
  if (fill <= 0) return true;
  if (_glow) {
    setCairoColor(cr, _colour.withOpacity(0.25));
    // The glow is one pixel larger on each side and is painted first, so that it lies beneath the
    // fill. A fill of 60 by 12 gives a glow of 62 by 14 starting at (-1, -1), with the radius
    // going from 6 to 7 to keep the curves parallel.
    cairoRoundedRect(cr, -1, -1, fill + 2, h + 2, h / 2 + 1);
    cairo_fill(cr);
  }
  // The gradient spans the filled part and not the whole track, so a short bar also runs through
  // the full change from the first opacity to the last.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, fill, 0);
  auto stop = [&](double at, double opacity) {
    const Color c = _colour.withOpacity(opacity);
    cairo_pattern_add_color_stop_rgba(gradient, at, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
  };
  stop(0, _from);
  stop(1, _to);
  cairo_set_source(cr, gradient);
  // The radius may not exceed half of either side. At a height of 12, a fill of 4 gets radius 2,
  // where 6 would make the corner arcs overlap.
  cairoRoundedRect(cr, 0, 0, fill, h, std::min(h / 2, fill / 2));
  cairo_fill(cr);
  // The context holds its own reference to the source pattern, so this releases only the one taken
  // at creation; without it each repaint would leak a pattern.
  cairo_pattern_destroy(gradient);
  return true;
}

// ---- the page

Color ReviewDistributionPage::categoryColor(Category c, const AppThemeConfig& palette, bool darkStyle) {
  // The one source of category colours, shared by the legend, the bars and the explanation dialog,
  // so a colour changed here stays consistent among them. Today follows the theme's primary
  // colour; the other three are fixed pairs, the lighter one for the dark style.
  switch (c) {
    case ReviewCategory::today: return palette.primary;
    case ReviewCategory::overdue: return Color(darkStyle ? 0xFFFB7185 : 0xFFF43F5E);
    case ReviewCategory::future: return Color(darkStyle ? 0xFF38BDF8 : 0xFF0284C7);
    case ReviewCategory::newWords: return Color(darkStyle ? 0xFFA78BFA : 0xFF8B5CF6);
  }
  // Reached only by a value outside the enumeration, as the switch returns for the four
  // categories.
  return palette.primary;
}

// The state is created inside the builder, so each page that is built gets its own state, which
// that page disposes of when it is destroyed.
void ReviewDistributionPage::push(AppRouter& router) {
  router.pushPage("复习分布图", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<ReviewDistributionPage>(
                        ReviewDistributionState::create(ReviewDistributionState::Collaborators::app()));
                  }));
}

// Palette and dark flag are read from the holder once, here, and reused for later row rebuilds and
// for the dialog. The members that update() dereferences must be set before it is first called, so
// the building steps come first and the subscription and load come last.
ReviewDistributionPage::ReviewDistributionPage(std::shared_ptr<ReviewDistributionState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _state(std::move(state)),
      _holder(holder),
      _palette(AppThemeConfig::of(holder.themeStyle())),
      _darkStyle(holder.isDarkMode()) {
  set_name("e2e_review_distribution_page");
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_review_loading");
  spinner->set_size_request(32, 32);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();

  _chip = &cssLabel("", "color: #FFFFFF; font-size: 12px; font-weight: bold; padding: 3px 10px; border-radius: 999px; "
                        "background-color: rgba(255,255,255,0.22);",
                    "e2e_review_total_chip");
  _chip->set_valign(Gtk::ALIGN_CENTER);
  // Keeps the show_all() below from revealing an empty chip; update() shows it once there is a
  // total to display.
  _chip->set_no_show_all(true);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  column->pack_start(buildSummary(), false, false);
  column->pack_start(buildLegend(), false, false);

  _newCard = &reviewCard(_palette, "e2e_review_new_card");
  _newCard->pack_start(cardHeading("📦 ", "待学习 (新词储备池)", "未开始初记", _palette), false, false);
  // A slot of its own lets rebuildRows() replace the new-word row without touching the card's
  // heading.
  _newRowSlot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _newCard->pack_start(*_newRowSlot, false, false);
  // The children are shown one by one before the card opts out of show_all(), because that call
  // skips such a widget together with its contents. Later, set_visible() on the card is enough to
  // reveal everything in it.
  for (auto* child : _newCard->get_children()) child->show_all();
  _newCard->set_no_show_all(true);  // shown only while there are new words
  column->pack_start(*_newCard, false, false);

  auto& distribution = reviewCard(_palette, "e2e_review_distribution_card");
  distribution.pack_start(cardHeading("⏳ ", "待复习时间分布", "点击查看单词列表", _palette), false, false);
  _rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  _rows->set_name("e2e_review_rows");
  distribution.pack_start(*_rows, false, false);
  column->pack_start(distribution, false, false);

  _scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  _scroller->set_name("e2e_review_list");
  // Always scrollable, so that a short list can still be pulled past its top.
  _scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  _scroller->add(*column);
  // A touchpad or smooth wheel pulls past the top with resistance; a plain wheel's notches stop at the
  // top, so a notch upwards while the list already rests there is the pull.
  _scroller->signal_edge_overshot().connect([this](Gtk::PositionType edge) {
    // Only the top edge counts; running past the bottom of the list does not reload.
    if (edge == Gtk::POS_TOP) reload();
  });
  _scroller->signal_scroll_event().connect(
      [this](GdkEventScroll* event) {
        // Connected ahead of the default handler, which would otherwise consume the event, so the
        // position read here is the one before this notch. With the list at 30 and a notch moving
        // it by 50, the first notch only scrolls to 0 and the next one reloads. Returning false
        // leaves the scrolling itself to the default handler.
        auto adjustment = _scroller->get_vadjustment();
        if (event->direction == GDK_SCROLL_UP && adjustment->get_value() <= adjustment->get_lower()) reload();
        return false;
      },
      false);

  _stack.add(*spinner, "loading");
  _stack.add(*_scroller, "content");
  auto* bar = Gtk::make_managed<AppAppBar>("复习分布图", std::vector<Gtk::Widget*>{_chip});
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = &_stack}, holder), true, true);
  // Has to come before update(), since a Gtk::Stack ignores a request to switch to a child that is
  // not visible.
  show_all();

  // Listening starts before the load, so that no notification from it is missed. The direct
  // update() call puts the page into its loading look without waiting for one.
  _stateSub = _state->listen([this] { update(); });
  update();
  engine::detach(_state->loadData());
}

ReviewDistributionPage::~ReviewDistributionPage() {
  // The listener holds a bare pointer to this page, so it goes first, before anything below can
  // cause a notification. The dialog sits on a separate overlay and would not disappear along with
  // the page's own widgets, so it is closed explicitly.
  _stateSub.reset();
  if (_dialog) _dialog->close();
  _state->dispose();
}

void ReviewDistributionPage::reload() {
  // One pull can report the overshoot several times, and a wheel can add more notches; requests
  // that arrive during a load are dropped, so they do not pile up.
  if (_state->isLoading()) return;
  engine::detach(_state->loadData());
}

Gtk::Widget& ReviewDistributionPage::buildSummary() {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name("e2e_review_summary");
  // The first two colours are used, so the theme's gradient must supply at least two.
  const auto gradient = _palette.appBarGradient();
  setWidgetCss(*card, "border-radius: 22px; padding: 18px; background-image: linear-gradient(135deg, " +
                          cssColor(gradient[0]) + ", " + cssColor(gradient[1]) + ");");
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  top->pack_start(cssLabel("📊 FSRS 记忆曲线调度",
                           "color: #FFFFFF; font-size: 13px; font-weight: bold; padding: 4px 10px; border-radius: "
                           "999px; background-color: rgba(255,255,255,0.18);"),
                  false, false);
  auto* link = Gtk::make_managed<Gtk::Button>();
  link->set_name("e2e_review_explain");
  link->set_relief(Gtk::RELIEF_NONE);
  auto* linkBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  linkBox->pack_start(cssLabel("图表说明", "color: rgba(255,255,255,0.92); font-size: 13px;"), false, false);
  // The alpha 0xEB is 235 of 255, about 0.92, which matches the opacity of the caption beside the
  // arrow.
  linkBox->pack_start(tintedIcon("go-next-symbolic", 12, Color(0xEBFFFFFF)), false, false);
  link->add(*linkBox);
  setWidgetCss(*link, "background-image: none; background-color: transparent; border: none; box-shadow: none; "
                      "padding: 2px 4px;");
  link->signal_clicked().connect([this] { showExplainDialog(); });
  top->pack_end(*link, false, false);
  card->pack_start(*top, false, false);

  auto* boxes = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  boxes->set_homogeneous(true);
  // Builds one figure with its caption and returns the value label, which the page keeps so that
  // update() can change the number without rebuilding the card. The "strong" flag gives a denser
  // background and is set for today's box alone. The initial "0" stays hidden behind the spinner
  // until the first load.
  auto heroBox = [&](const std::string& caption, const std::string& key, Color value, bool strong) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    box->set_name("e2e_review_box_" + key);
    setWidgetCss(*box, std::string("border-radius: 14px; padding: 10px 4px; background-color: ") +
                           (strong ? "rgba(255,255,255,0.26);" : "rgba(255,255,255,0.12);"));
    auto& v = cssLabel("0", "font-size: 22px; font-weight: bold; color: " + cssColor(value) + ";",
                       "e2e_review_value_" + key);
    box->pack_start(v, false, false);
    box->pack_start(cssLabel(caption, "font-size: 12px; color: rgba(255,255,255,0.85);"), false, false);
    boxes->pack_start(*box, true, true);
    return &v;
  };
  _totalBox = heroBox("学习池总词", "total", Color(0xFFFFFFFF), false);
  _todayBox = heroBox("今日待复习", "today", Color(0xFFFFFFFF), true);
  _overdueBox = heroBox("逾期未复习", "overdue", Color(0xFFFECDD3), false);
  _newBox = heroBox("新词待学习", "new", Color(0xFFDDD6FE), false);
  card->pack_start(*boxes, false, false);
  return *card;
}

Gtk::Widget& ReviewDistributionPage::buildLegend() {
  auto& card = reviewCard(_palette, "e2e_review_legend");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_homogeneous(true);
  // The first entry spells out std::pair so that the element type can be deduced from it; the bare
  // brace lists after it then convert to that type.
  for (const auto& [category, text] : {std::pair{ReviewCategory::today, "今日复习"}, {ReviewCategory::overdue, "已逾期"},
                                       {ReviewCategory::future, "未来复习"}, {ReviewCategory::newWords, "新词储备"}}) {
    auto* item = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    item->set_halign(Gtk::ALIGN_CENTER);
    auto* dot = Gtk::make_managed<Gtk::Box>();
    dot->set_size_request(10, 10);
    dot->set_valign(Gtk::ALIGN_CENTER);
    setWidgetCss(*dot, "border-radius: 5px; background-color: " +
                           cssColor(categoryColor(category, _palette, _darkStyle)) + ";");
    item->pack_start(*dot, false, false);
    item->pack_start(cssLabel(text, reviewInk(_palette.textSecondary, 12)), false, false);
    row->pack_start(*item, true, true);
  }
  card.pack_start(*row, false, false);
  return card;
}

// Builds one row from caption, track, count and arrow, and wraps it in a tap area that takes over
// the callback. The test names of the parts derive from the row's name, as in "_label", "_bar" and
// "_count". Today's row stands out by a bold caption, a glow and a tinted background; an overdue
// row has its caption in the category colour.
Gtk::Widget& ReviewDistributionPage::barRow(const std::string& name, const std::string& label, std::int64_t count,
                                            Category category, std::function<void()> onTap) {
  const Color colour = categoryColor(category, _palette, _darkStyle);
  const bool future = category == ReviewCategory::future;
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  line->set_margin_top(2);
  line->set_margin_bottom(2);
  auto& caption = cssLabel(label, reviewInk(category == ReviewCategory::overdue ? colour : _palette.textPrimary, 13,
                                            category == ReviewCategory::today),
                           name + "_label");
  caption.set_size_request(kLabelColumn, -1);
  caption.set_xalign(0);
  line->pack_start(caption, false, false);
  // The track copies the maximum as it is now, so a changed maximum alters the proportions of all
  // rows, even those whose count stayed the same. That is why update() compares it too. Future
  // bars run from 0.9 to 0.6 opacity, the others from 1.0 to 0.7.
  auto* track = Gtk::make_managed<ReviewBarTrack>(count, _state->distribution().maxCount, colour, future ? 0.9 : 1.0,
                                                  future ? 0.6 : 0.7, _palette.subtleBg, category == ReviewCategory::today);
  track->set_name(name + "_bar");
  line->pack_start(*track, true, true);
  auto& number = cssLabel(std::to_string(count), reviewInk(_palette.textPrimary, 13, true), name + "_count");
  number.set_xalign(1);
  // Tied to the same constant that fillWidth() adds back, so changing the reserve affects both the
  // column of counts and the length of the bars.
  number.set_size_request(static_cast<int>(review_distribution::kRowReserve) - 18, -1);
  line->pack_start(number, false, false);
  line->pack_start(tintedIcon("go-next-symbolic", 12, _palette.textMuted), false, false);
  auto* padded = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  padded->pack_start(*line, false, false);
  setWidgetCss(*padded, std::string("border-radius: 12px; padding: 8px 10px;") +
                            (category == ReviewCategory::today
                                 ? " background-color: " + cssColor(_palette.primary.withOpacity(0.08)) + ";"
                                 : ""));
  return tapArea(*padded, name, std::move(onTap));
}

void ReviewDistributionPage::rebuildRows() {
  const auto& d = _state->distribution();
  // The tap callbacks hold the state weakly, so a row does not keep it alive, and they do not
  // refer to the page at all.
  const auto token = std::weak_ptr<ReviewDistributionState>(_state);
  clearChildren(*_rows);
  for (const auto& bar : d.bars) {
    // Today is tested first and wins if both flags are set; a bar with neither flag counts as
    // future.
    const Category category = bar.isToday ? ReviewCategory::today : bar.isOverdue ? ReviewCategory::overdue : ReviewCategory::future;
    _rows->pack_start(barRow("e2e_review_bar_" + std::to_string(bar.dayOffset), bar.label, bar.count, category,
                             [token, bar] {
                               // The bar is captured by value because the tap comes long after
                               // this loop, when a reload may have replaced the list it came from.
                               // mounted() is asked as well as the lock, since another owner can
                               // keep the state alive after the page has disposed of it.
                               if (auto s = token.lock(); s && s->mounted()) engine::detach(s->openBar(bar));
                             }),
                      false, false);
  }
  _rows->show_all();
  // The new-word row is rebuilt even for a count of zero; update() hides the card around it in
  // that case.
  clearChildren(*_newRowSlot);
  _newRowSlot->pack_start(barRow("e2e_review_new_words", "新词储备", d.newWordsCount, ReviewCategory::newWords, [token] {
                            if (auto s = token.lock(); s && s->mounted()) engine::detach(s->openNewWords());
                          }),
                          false, false);
  _newRowSlot->show_all();
}

void ReviewDistributionPage::update() {
  // The spinner appears only until the first load has succeeded in setting loadedOnce(). During
  // later reloads the old content stays on screen, and the scroll position with it.
  const bool first = !_state->loadedOnce();
  _stack.set_visible_child(first ? "loading" : "content");
  _chip->set_visible(!first);
  if (first) return;
  const auto& d = _state->distribution();
  _chip->set_text(std::to_string(d.totalWords) + " 词");
  _totalBox->set_text(std::to_string(d.totalWords));
  _todayBox->set_text(std::to_string(d.todayReviewCount()));
  _overdueBox->set_text(std::to_string(d.overdueReviewCount()));
  _newBox->set_text(std::to_string(d.newWordsCount));
  // Without new words the reserve card disappears, while the summary box still shows the zero.
  _newCard->set_visible(d.newWordsCount > 0);
  // Unchanged data leaves the existing rows and their tap areas alone. The remembered counts start
  // at -1, so a first result of zero still differs and the rows are built once even for an empty
  // pool.
  if (d.bars != _shownBars || d.newWordsCount != _shownNew || d.maxCount != _shownMax) {
    _shownBars = d.bars;
    _shownNew = d.newWordsCount;
    _shownMax = d.maxCount;
    rebuildRows();
  }
}

void ReviewDistributionPage::showExplainDialog() {
  // A second click while the dialog is open does nothing. A closed dialog may still be held in
  // _dialog, hence the isOpen() test and not just a null check.
  if (_dialog && _dialog->isOpen()) return;
  Gtk::Overlay* host = DialogHost::current();
  // Checked before any widget is made, so nothing is left without a parent when there is no
  // overlay to show it on.
  if (!host) return;
  // Leaves 48 px of the host free in total, up to a cap of 420: a host 400 wide gives 352, one
  // 1000 wide gives 420.
  const int width = std::min(host->get_allocated_width() - 48, 420);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name("e2e_review_explain_dialog");
  card->set_size_request(width, -1);
  setWidgetCss(*card, "border-radius: 24px; padding: 22px; background-color: " +
                          std::string(_darkStyle ? "#1E293B" : "#FFFFFF") + "; box-shadow: 0 12px 32px rgba(0,0,0,0.22);");
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->pack_start(cssLabel("🧠 FSRS 自适应记忆算法", reviewInk(_palette.textPrimary, 17, true), "e2e_review_explain_title"),
                     false, false);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_review_explain_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_image(tintedIcon("window-close-symbolic", 16, _palette.textMuted));
  header->pack_end(*close, false, false);
  card->pack_start(*header, false, false);

  // Appends an icon badge with a heading and text to the card, so the order of the calls is the
  // order on screen. The text label is passed in ready-made because two of the sections fill
  // theirs with markup.
  auto section = [&](const char* icon, const std::string& title, Gtk::Label& text, Color tint) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto& badge = tintedIcon(icon, 18, tint);
    badge.set_valign(Gtk::ALIGN_START);
    badge.set_size_request(34, 34);
    setWidgetCss(badge, "border-radius: 10px; background-color: " + cssColor(tint.withOpacity(0.12)) + ";");
    row->pack_start(badge, false, false);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    auto& heading = cssLabel(title, reviewInk(_palette.textPrimary, 14, true));
    heading.set_xalign(0);
    texts->pack_start(heading, false, false);
    text.set_xalign(0);
    text.set_line_wrap(true);
    text.set_max_width_chars(1);  // wrap at the card's width rather than widen it
    texts->pack_start(text, false, false);
    row->pack_start(*texts, true, true);
    card->pack_start(*row, false, false);
  };
  const std::string body = reviewInk(_palette.textSecondary, 13);
  section("system-run-symbolic", "科学动态调度",
          cssLabel("FSRS（自由间隔重复算法）基于现代认知模型，根据每个单词的掌握反馈自适应预测最佳复习临界点。", body),
          _palette.primary);
  auto& dsr = cssLabel("", body);
  dsr.set_markup(bulletMarkup({{"• 稳定性 (S)：", "每次成功回忆，记忆稳固度成倍提升，复习间隔自动延长；", _palette.textPrimary},
                               {"• 难度 (D)：", "难词高频巩固，熟词快速通关；", _palette.textPrimary},
                               {"• 可提取性 (R)：", "始终在记忆即将遗忘的黄金临界点精准唤醒。", _palette.textPrimary}}));
  section("emblem-system-symbolic", "D-S-R 记忆模型", dsr, categoryColor(ReviewCategory::newWords, _palette, _darkStyle));
  auto& logic = cssLabel("", body);
  logic.set_markup(bulletMarkup({{"• 今日必复习：", "到达最佳复习窗口，效率最高；", categoryColor(ReviewCategory::today, _palette, _darkStyle)},
                                 {"• 已逾期：", "错过黄金复习点，建议优先消灭；", categoryColor(ReviewCategory::overdue, _palette, _darkStyle)},
                                 {"• 未来分布：", "科学平滑分散复习量，避免堆积。", categoryColor(ReviewCategory::future, _palette, _darkStyle)}}));
  section("x-office-calendar-symbolic", "分布调度逻辑", logic, categoryColor(ReviewCategory::future, _palette, _darkStyle));

  auto* ok = Gtk::make_managed<Gtk::Button>("我知道了");
  ok->set_name("e2e_review_explain_ok");
  ok->set_halign(Gtk::ALIGN_END);
  setWidgetCss(*ok, "background-image: none; border: none; box-shadow: none; border-radius: 12px; padding: 8px 18px; "
                    "color: #FFFFFF; font-weight: bold; background-color: " + cssColor(_palette.primary) + ";");
  card->pack_start(*ok, false, false);
  card->show_all();

  _dialog = GeneralDialog::open(*card, {.barrierLabel = "FSRS 自适应记忆算法说明",
                                        .barrierOpacity = _darkStyle ? 0.4 : 0.18,
                                        .barrierDismissible = true,
                                        .transition = std::chrono::milliseconds(200)},
                                host);
  // open() can yield no dialog; the buttons are wired only once there is one for them to close.
  if (!_dialog) return;
  // The buttons belong to the dialog's own content, so their handlers hold it weakly; a shared
  // pointer there could keep the dialog alive through its own buttons.
  std::weak_ptr<GeneralDialog> weak = _dialog;
  auto closeIt = [weak] {
    if (auto d = weak.lock()) d->close();
  };
  close->signal_clicked().connect(closeIt);
  ok->signal_clicked().connect(closeIt);
}

}  // namespace vokra
