/*
 * Builds the desk panel and keeps it in step with the list of books being learned. A new list
 * starts an asynchronous load through the service; its result replaces the figures, and update()
 * then rebuilds the cards below the progress bar. Since the section may be destroyed or handed a
 * newer list in the meantime, the load checks both before it stores anything. Taps on the book
 * chooser and changes on a card end in the reload callback, by which the owner can supply a new
 * list. The painter at the end draws the ring that each card shows.
 */
#include "app/page/word_lists/desk_section.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/logger.h"
#include "app/widget/cairo_text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/dict_book_icon.h"
#include "app/widget/flat_button.h"
#include "engine/async/runtime.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

// The frosted card as a panel of the page: as wide as its column.
Gtk::Box& deskCard(const AppThemeConfig& palette, const std::string& name) {
  auto& card = frostedCard(palette, -1, name);
  card.set_margin_start(0);
  card.set_margin_end(0);
  return card;
}

constexpr double kRingGrowthMs = 800;

bool deskDarkStyle() {
  const auto style = DarkMode::instance().themeStyle();
  return style == AppThemeStyle::midnight || style == AppThemeStyle::twilight;
}

// Cairo takes channels from 0 to 1, so 0..255 is divided down: 51 becomes 0.2. The opacity already
// has that range.
void deskSetSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

std::string deskHex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red(), c.green(), c.blue());
  return buf;
}

Gtk::Label& deskLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_xalign(0);
  return l;
}

Gtk::Widget& thinDivider(int indent) {
  auto* sep = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  sep->set_margin_start(indent);
  setWidgetCss(*sep, deskDarkStyle() ? "background-color: rgba(255,255,255,0.08);" : "background-color: rgba(0,0,0,0.06);");
  return *sep;
}

// Reports an error that escaped a tap handler the way the app reports uncaught ones.
void deskDetach(Task<void> task) {
  engine::startTask(std::move(task), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
}

}  // namespace

// ---- the section

MyDeskSection::MyDeskSection(std::shared_ptr<DeskService> service, DeskActions actions, std::function<void()> onReload)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      _service(std::move(service)),
      _actions(std::move(actions)),
      _onReload(std::move(onReload)) {
  set_name("e2e_desk_section");
  const auto palette = currentPalette();
  auto& card = deskCard(palette, "e2e_desk_card");
  card.set_hexpand(true);
  pack_start(card, false, false);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  inner->set_margin_start(14);
  inner->set_margin_end(14);
  inner->set_margin_top(12);
  inner->set_margin_bottom(12);
  card.pack_start(*inner, true, true);

  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  head->pack_start(deskLabel("我的书桌", "font-weight: bold; font-size: 16px; color: " + deskHex(palette.textPrimary) + ";"),
                   false, false);
  auto* help = Gtk::make_managed<Gtk::Button>();
  help->set_name("e2e_desk_help");
  help->set_relief(Gtk::RELIEF_NONE);
  help->add(cssLabel("?", "font-size: 10px; font-weight: bold; padding: 0 4px; border-radius: 8px; color: " +
                              deskHex(palette.textMuted) + "; border: 1px solid " + deskHex(palette.textMuted) + ";"));
  help->signal_clicked().connect([] { PrivilegedDictExplanationDialog::show(); });
  head->pack_start(*help, false, false);
  auto* choose = Gtk::make_managed<Gtk::Button>();
  choose->set_name("e2e_desk_select_book");
  choose->set_relief(Gtk::RELIEF_NONE);
  auto* chooseBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  chooseBox->pack_start(deskLabel("选词书", "color: " + deskHex(palette.primary) + ";"), false, false);
  chooseBox->pack_start(tintedIcon("go-next-symbolic", 14, palette.primary), false, false);
  choose->add(*chooseBox);
  choose->signal_clicked().connect([this] {
    if (!_actions.openBookChooser) return;
    // The section and its token are passed as parameters, not captured: parameters are kept in the
    // coroutine's frame, while captures would die with this temporary lambda at the first
    // suspension. After the chooser closes, alive is tested before self is touched.
    deskDetach([](MyDeskSection* self, engine::Lifetime::Token alive) -> Task<void> {
      co_await self->_actions.openBookChooser();
      if (alive && self->_onReload) self->_onReload();
    }(this, _lifetime.token()));
  });
  head->pack_end(*choose, false, false);
  for (Gtk::Button* b : {help, choose}) keepFlatLook(*b, cssOf(palette.primary.withOpacity(0.08)));
  inner->pack_start(*head, false, false);

  auto* progressRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  progressRow->pack_start(deskLabel("学习总进度", "color: " + deskHex(palette.textSecondary) + ";"), false, false);
  _progress = &deskLabel(DeskData{}.progressText(), "color: " + deskHex(palette.textSecondary) + ";", "e2e_desk_progress");
  progressRow->pack_end(*_progress, false, false);
  inner->pack_start(*progressRow, false, false);
  _bar = Gtk::make_managed<Gtk::DrawingArea>();
  _bar->set_name("e2e_desk_bar");
  _bar->set_size_request(-1, 4);
  _bar->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = _bar->get_allocated_width(), h = 3.5;
    const auto p = currentPalette();
    auto pill = [&](double width, Color c) {
      if (width <= 0) return;
      const double r = h / 2;
      cr->begin_new_sub_path();
      cr->arc(r, r, r, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
      // The right cap never moves left of the first one, so a tiny share still shows as a full
      // dot. With r = 1.75 and a width of 2, the centre would be at 0.25 but is held at 1.75.
      cr->arc(std::max(r, width - r), r, r, -std::numbers::pi / 2, std::numbers::pi / 2);
      cr->close_path();
      deskSetSource(cr, c);
      cr->fill();
    };
    // The order matters: all three pills start at the left edge, so the track goes first and the
    // mastered pill last, on top of the taken one.
    pill(w, deskDarkStyle() ? Color(0x1FFFFFFF) : Color(0x0F000000));
    const double taken = _data ? std::min(_data->takenShare(), 1.0) : 0;
    const double mastered = _data ? std::min(_data->masteredShare(), 1.0) : 0;
    pill(w * taken, p.primary.withOpacity(0.6));
    pill(w * mastered, p.primary);
    return true;
  });
  inner->pack_start(*_bar, false, false);
  inner->pack_start(thinDivider(0), false, false);
  _content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  _content->set_name("e2e_desk_content");
  inner->pack_start(*_content, false, false);
  show_all();
  update();
}

MyDeskSection::~MyDeskSection() = default;

// Lists are compared by pointer, not by content, so a changed list must come as a new object.
// Handing over the same one again costs nothing, which lets the page call this on every update.
void MyDeskSection::setLearningDicts(std::shared_ptr<const std::vector<LearningDict>> rows) {
  if (rows == _rows) return;
  // Stored before the load starts, because load() compares its own list with _rows to find out
  // whether it is still the latest.
  _rows = rows;
  deskDetach(load(std::move(rows)));
}

Task<void> MyDeskSection::load(std::shared_ptr<const std::vector<LearningDict>> rows) {
  const auto alive = _lifetime.token();
  auto service = _service;
  auto data = co_await service->load(rows ? *rows : std::vector<LearningDict>{});
  if (!alive || rows != _rows) co_return;  // gone, or a newer list is loading
  _data = std::move(data);
  ++_loadsFinished;
  update();
}

void MyDeskSection::update() {
  _progress->set_text(_data ? _data->progressText() : DeskData{}.progressText());
  _bar->queue_draw();
  // Destroys the old cards, and _cards must be emptied with them, as it holds plain pointers. The
  // new cards start again from zero counts, with their own loads and ring entrances.
  clearChildren(*_content);
  _cards.clear();
  const auto palette = currentPalette();
  if (!_data) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_desk_spinner");
    spinner->start();
    _content->pack_start(*spinner, false, false, 12);
  } else if (_data->items.empty()) {
    auto& empty = cssLabel("暂无词书", "color: " + deskHex(palette.textMuted) + ";", "e2e_desk_empty");
    empty.set_margin_top(12);
    empty.set_margin_bottom(12);
    _content->pack_start(empty, false, false);
  } else {
    for (std::size_t i = 0; i < _data->items.size(); ++i) {
      if (i > 0) _content->pack_start(thinDivider(52), false, false);
      auto* card = Gtk::make_managed<DictCard>(_service, _actions, _data->items[i], [this, alive = _lifetime.token()] {
        if (alive && _onReload) _onReload();
      });
      _cards.push_back(card);
      _content->pack_start(*card, false, false);
    }
  }
  _content->show_all();
}

// ---- the ring

void ThreeSegmentProgressPainter::paint(const Cairo::RefPtr<Cairo::Context>& cr, double side) const {
  // The radius runs to the middle of the stroke, so its outer edge just touches the square: side
  // 40 and stroke 3.2 give c = 20 and r = 18.4.
  const double c = side / 2, r = (side - strokeWidth) / 2, top = -std::numbers::pi / 2, full = 2 * std::numbers::pi;
  cr->save();
  cr->set_line_width(strokeWidth);
  cr->set_line_cap(Cairo::LINE_CAP_BUTT);
  auto arc = [&](double from, double sweep, Color color) {
    cr->begin_new_path();
    cr->arc(c, c, r, from, from + sweep);
    deskSetSource(cr, color);
    cr->stroke();
  };
  arc(0, full, track);
  // The taken arc starts where the mastered one ends. With 0.25 and 0.6 it starts at three
  // o'clock, angle 0, and sweeps 0.35 of the circle, or 126 degrees.
  if (takenFraction > masteredFraction)
    arc(masteredFraction * full + top, (takenFraction - masteredFraction) * full, taken);
  if (masteredFraction > 0) arc(top, masteredFraction * full, mastered);
  // A cut is a short radial line across the ring. At 4.2 it is longer than the default stroke of
  // 3.2 and so divides it fully.
  auto cut = [&](double angle) {
    cr->begin_new_path();
    cr->set_line_width(1.5);
    cr->move_to(c + (r - 2.1) * std::cos(angle), c + (r - 2.1) * std::sin(angle));
    cr->line_to(c + (r + 2.1) * std::cos(angle), c + (r + 2.1) * std::sin(angle));
    deskSetSource(cr, separator);
    cr->stroke();
  };
  // Cuts fall where one segment meets the next. A fraction of 0 or 1 ends at twelve o'clock and
  // gets none, and with equal fractions there is no taken arc to divide off.
  if (masteredFraction > 0 && masteredFraction < 1 && takenFraction > masteredFraction)
    cut(masteredFraction * full + top);
  if (takenFraction > 0 && takenFraction < 1 && takenFraction != masteredFraction) cut(takenFraction * full + top);
  cr->restore();
}

}  // namespace vokra
