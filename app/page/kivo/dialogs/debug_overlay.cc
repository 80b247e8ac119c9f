/*
 * Shows a debug view of the day's word pipeline as a modal card over a blurred, dimmed picture of
 * the page. The entry functions gather the data, build the model and hand it to an OverlayView,
 * which takes the picture, lays out title, legend and batch grids, and runs a 300 ms entry
 * animation. Cells and column headers are drawn by hand with Cairo, the rest is GTK widgets styled
 * by CSS. The view is owned by a handler on its own layer, so it lives as long as that layer is on
 * screen. Taking the picture must come before adding the layer, or the overlay would appear in its
 * own background.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/dialogs/debug_overlay.h"

#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/easing.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Duration of the entry; the opacity, blur and dimming all run on this one clock.
constexpr auto kEntry = std::chrono::milliseconds(300);
// The blur and the dimming of the page reach these values at the end of the entry and stay there
// until the overlay closes.
constexpr double kMaxSigma = 5;
constexpr double kBarrierOpacity = 0.54;
// The grid's measures: the first column holds the row labels, the first row the turned spellings.
// A batch of n words is 82 + 30 × n pixels wide.
constexpr int kLabelWidth = 82;
constexpr int kCellWidth = 30;
constexpr int kColumnHeaderHeight = 70;
constexpr int kCellHeight = 22;
constexpr int kBodyWidth = 400;
constexpr int kBodyHeight = 520;
// What the body keeps when the window is short: the card shrinks its body first.
constexpr int kBodyMinHeight = 96;
// The card's distance to the window's edges.
constexpr int kWindowMargin = 16;

const Color kGreen(0xFF22C55E);
const Color kOrange(0xFFF59E0B);
const Color kBlue(0xFF3B82F6);

// Asked for at each draw instead of being a constant like the colours above, as it depends on the
// theme in force.
Color grey() { return DarkMode::instance().isDarkMode() ? Color(0xFF475569) : Color(0xFFCBD5E1); }

// A 14-pixel square (or the faint dot of a step the word's track lacks), centred in its area.
class CellView : public Gtk::DrawingArea {
 public:
  CellView(const DebugCell& cell, int width, int height) : _cell(cell) {
    set_size_request(width, height);
    auto ctx = get_style_context();
    // The classes only mirror the cell's flags on the widget; on_draw() paints from `_cell` and
    // does not read them.
    if (cell.hasStep) ctx->add_class(cell.filled ? "filled" : "empty");
    if (cell.current) ctx->add_class("current");
    if (cell.next) ctx->add_class("next");
    if (cell.squareCorners) ctx->add_class("square");
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
    // A missing step ends here, so its other flags have no effect on the drawing.
    if (!_cell.hasStep) {
      frame::setSource(cr, grey().withOpacity(0.6));
      cr->arc(cx, cy, 2, 0, 2 * M_PI);
      cr->fill();
      return true;
    }
    // In a grid cell of 30 × 22 the centre is (15, 11), so the square spans x from 8 to 22 and y
    // from 4 to 18.
    const double s = 14;
    frame::roundedRect(cr, cx - s / 2, cy - s / 2, s, s, _cell.squareCorners ? 1 : 4);
    frame::setSource(cr, _cell.filled ? kGreen : grey());
    if (_cell.current || _cell.next) {
      // The path is kept so that the outline follows the same shape. The 2-pixel line is centred
      // on the edge and reaches one pixel outside the square. When a cell is both current and
      // next, the current colour wins.
      cr->fill_preserve();
      frame::setSource(cr, _cell.current ? kBlue : kOrange);
      cr->set_line_width(2);
      cr->stroke();
    } else {
      cr->fill();
    }
    return true;
  }

 private:
  DebugCell _cell;
};

// A legend swatch: the cell look of a learned, mastered, current or next step.
Gtk::Widget& legendItem(bool learned, bool mastered, const std::string& label, bool current = false, bool next = false) {
  // Reuses CellView, so the legend cannot drift from the look of the grid. Learned maps to the
  // filled colour and mastered to the square corners; a mastered step is therefore passed as
  // learned too.
  DebugCell cell{.hasStep = true, .filled = learned, .current = current, .next = next, .squareCorners = mastered};
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  box->pack_start(*Gtk::make_managed<CellView>(cell, 18, 18), Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  setWidgetCss(*text, fontSizeCss(12) + " color: " + cssColor(currentPalette().textSecondary) + ";");
  box->pack_start(*text, Gtk::PACK_SHRINK);
  return *box;
}

// A legend entry without a swatch: the text's own colour is what it explains, matching the colours
// of the row labels in the grid.
Gtk::Widget& legendCaption(const std::string& label, Color color, bool bold) {
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  setWidgetCss(*text, fontSizeCss(12) + " color: " + cssColor(color) + ";" + (bold ? " font-weight: 700;" : ""));
  return *text;
}

// A column header: the spelling turned a quarter turn to read upwards, from the bottom, cut with an ellipsis.
class HeaderView : public Gtk::DrawingArea {
 public:
  HeaderView(std::string spelling, Color color, bool bold) : _spelling(std::move(spelling)), _color(color), _bold(bold) {
    set_size_request(kCellWidth, kColumnHeaderHeight);
    // The full spelling stays reachable here when the drawn one is cut.
    set_tooltip_text(_spelling);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    auto layout = create_pango_layout(_spelling);
    Pango::FontDescription font;
    font.set_absolute_size(pangoPx(11));
    font.set_weight(_bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
    layout->set_font_description(font);
    // The layout is measured before it is turned, so its width is the header's height: 70 less 2
    // pixels at either end, or 66. Pango needs this width set for the ellipsis to take effect.
    layout->set_width((kColumnHeaderHeight - 4) * PANGO_SCALE);
    layout->set_ellipsize(Pango::ELLIPSIZE_END);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    cr->translate(get_allocated_width() / 2.0 - h / 2.0, get_allocated_height() - 2);
    cr->rotate(-M_PI / 2);
    frame::setSource(cr, _color);
    layout->show_in_cairo_context(cr);
    return true;
  }

 private:
  std::string _spelling;
  Color _color;
  bool _bold;
};

// One batch as a grid: words across, the pipeline's rows down, with the cell of row r and word c
// at column c + 1, row r + 1. `batch.cells` is indexed unchecked and must hold an entry for each
// row of the pipeline and each word of the batch.
Gtk::Widget& batchCard(const DebugPipeline& pipeline, const DebugBatchCard& batch) {
  const auto p = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->set_name("e2e_debug_batch_" + std::to_string(batch.number));
  if (batch.holdsCurrent) card->get_style_context()->add_class("current");
  setWidgetCss(*card, "padding: 8px; border-radius: 10px; border: " +
                          (batch.holdsCurrent ? "2px solid " + cssColor(kBlue)
                                              : "1px solid " + cssColor(p.textSecondary.withOpacity(0.25))) +
                          ";");
  auto* title = Gtk::make_managed<Gtk::Label>("Batch " + std::to_string(batch.number));
  title->set_xalign(0);
  setWidgetCss(*title, fontSizeCss(13) + " font-weight: 700; color: " + cssColor(p.textPrimary) + ";");
  card->pack_start(*title, Gtk::PACK_SHRINK);

  auto* grid = Gtk::make_managed<Gtk::Grid>();
  // Reserves the top left corner, so the headers start to the right of the labels even in a batch
  // without rows.
  auto* corner = Gtk::make_managed<Gtk::Box>();
  corner->set_size_request(kLabelWidth, kColumnHeaderHeight);
  grid->attach(*corner, 0, 0);
  for (std::size_t c = 0; c < batch.words.size(); ++c) {
    const auto& w = batch.words[c];
    // Being current outranks the kind of word: a current word is blue whether new or old.
    // Otherwise old words are orange and new ones green.
    const Color color = w.isCurrent ? kBlue : !w.isNew ? kOrange : kGreen;
    auto* header = Gtk::make_managed<HeaderView>(w.spelling, color, w.isCurrent);
    header->set_name("e2e_debug_header_" + w.wordId);
    grid->attach(*header, static_cast<int>(c) + 1, 0);
  }
  for (std::size_t r = 0; r < pipeline.rows.size(); ++r) {
    const auto& row = pipeline.rows[r];
    auto* label = Gtk::make_managed<Gtk::Label>(row.label);
    label->set_size_request(kLabelWidth, kCellHeight);
    // Keeps a long label from widening the first column: its natural width is held down, so the
    // size request of 82 decides, and the ellipsis cuts the rest.
    label->set_max_width_chars(1);
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_tooltip_text(row.label);
    // A row whose track is neither "new" nor "review" takes the ordinary text colour, which the
    // legend shows as the shared kind.
    const Color color = row.trackType == "new" ? kGreen : row.trackType == "review" ? kOrange : p.textPrimary;
    setWidgetCss(*label, fontSizeCss(11) + " color: " + cssColor(color) + ";");
    grid->attach(*label, 0, static_cast<int>(r) + 1);
    for (std::size_t c = 0; c < batch.words.size(); ++c) {
      auto* cell = Gtk::make_managed<CellView>(batch.cells[r][c], kCellWidth, kCellHeight);
      cell->set_name("e2e_debug_cell_" + batch.words[c].wordId + "_" + std::to_string(r));
      grid->attach(*cell, static_cast<int>(c) + 1, static_cast<int>(r) + 1);
    }
  }
  auto* sideways = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Each batch scrolls sideways by itself, while vertical scrolling is left to the body. Twelve
  // words need 82 + 12 × 30 = 442 pixels, more than the body's 400, and would otherwise widen the
  // whole card.
  sideways->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  sideways->set_propagate_natural_height(true);
  sideways->add(*grid);
  card->pack_start(*sideways, Gtk::PACK_SHRINK);
  return *card;
}

// The body: 400 × 520 when there is room, down to kBodyMinHeight in a short window, scrolling inside.
class BodyScroller : public Gtk::ScrolledWindow {
 public:
  BodyScroller() {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_size_request(kBodyWidth, -1);
  }

 protected:
  // The heights are fixed instead of taken from the content, so a long list cannot stretch the
  // card and an empty one still asks for 520. The low minimum is what lets fitCard() shrink the
  // card in a short window.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = kBodyMinHeight;
    natural = kBodyHeight;
  }
  // GTK may ask for the height with or without a width; both must give the same answer, or the
  // card would be measured one way and laid out another.
  void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override {
    get_preferred_height_vfunc(minimum, natural);
  }
};

// The card at its natural size, centred, but no taller than the window less its margins (the body
// scrolls instead) and never below its minimum.
Gdk::Rectangle fitCard(Gtk::Widget& card, int width, int height) {
  int minW = 0, natW = 0;
  card.get_preferred_width(minW, natW);
  // For a window of 1000 × 600 and a card of natural size 440 × 700 with a minimum height of 270,
  // the width is 440 and the height min(700, 568) = 568, placed at (280, 16). In a window only 250
  // high the minimum wins, and the card sticks out by 10 pixels above and below.
  const int w = std::max(minW, std::min(natW, width - 2 * kWindowMargin));
  int minH = 0, natH = 0;
  card.get_preferred_height_for_width(w, minH, natH);
  const int h = std::max(minH, std::min(natH, height - 2 * kWindowMargin));
  return Gdk::Rectangle((width - w) / 2, (height - h) / 2, w, h);
}

// Two passes of a 3 × 3 box average over premultiplied ARGB: enough on a shrunken copy.
void boxBlur(const Cairo::RefPtr<Cairo::ImageSurface>& s) {
  // Cairo must finish pending drawing before the bytes are touched directly, and must be told
  // afterwards through mark_dirty() that they have changed.
  s->flush();
  const int w = s->get_width(), h = s->get_height(), stride = s->get_stride();
  unsigned char* data = s->get_data();
  // Each pass reads from the copy and writes to the surface. Averaging in place would mix already
  // blurred neighbours into the pixels still to come.
  std::vector<unsigned char> copy(data, data + static_cast<std::size_t>(stride) * h);
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          int sum = 0, n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              // Coordinates past the border repeat the nearest edge pixel, so `n` is 9 everywhere
              // and the edges do not darken.
              const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
              sum += copy[static_cast<std::size_t>(yy) * stride + xx * 4 + ch];
              ++n;
            }
          data[static_cast<std::size_t>(y) * stride + x * 4 + ch] = static_cast<unsigned char>(sum / n);
        }
      }
    }
    // The second pass starts from the result of the first. A lone byte of 90 among zeros becomes
    // 10 in its 3 × 3 block after one pass, and after two it has spread over 5 × 5.
    std::copy(data, data + static_cast<std::size_t>(stride) * h, copy.begin());
  }
  s->mark_dirty();
}

// The page as it was when the overlay opened, blurred by `sigma` and dimmed.
class BlurredBackdrop : public Gtk::DrawingArea {
 public:
  explicit BlurredBackdrop(Cairo::RefPtr<Cairo::ImageSurface> page) : _page(std::move(page)) {}
  // Sets how far the entry has come, from 0 for the sharp, undimmed page to 1 for the full effect.
  // The small copy is made anew from the original picture at each step, so blur does not build up
  // from one frame to the next.
  void setProgress(double t) {
    _t = std::clamp(t, 0.0, 1.0);
    const double sigma = kMaxSigma * _t;
    // Shrinking by 1 + sigma and smoothing approximates a Gaussian of that sigma once drawn back up.
    _factor = 1 + sigma;
    // At full progress sigma is 5 and the factor 6, so a page of 1200 × 900 shrinks to 200 × 150.
    // Below the threshold the page is drawn as it is, which spares a copy that would look the
    // same.
    if (_page && sigma > 0.05) {
      const int w = std::max(1, static_cast<int>(_page->get_width() / _factor));
      const int h = std::max(1, static_cast<int>(_page->get_height() / _factor));
      _small = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
      auto cr = Cairo::Context::create(_small);
      // The scale uses the rounded size, not `_factor`, so the page fills the small surface
      // exactly; on_draw() applies the inverse and gets the original size back.
      cr->scale(static_cast<double>(w) / _page->get_width(), static_cast<double>(h) / _page->get_height());
      cr->set_source(_page, 0, 0);
      cr->paint();
      boxBlur(_small);
    } else {
      _small.clear();
    }
    queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (_page) {
      cr->save();
      if (_small) {
        cr->scale(static_cast<double>(_page->get_width()) / _small->get_width(),
                  static_cast<double>(_page->get_height()) / _small->get_height());
        auto pattern = Cairo::SurfacePattern::create(_small);
        // Interpolating between the few pixels while enlarging gives the smooth look; without it
        // the small copy would show as blocks.
        pattern->set_filter(Cairo::FILTER_BILINEAR);
        cr->set_source(pattern);
      } else {
        cr->set_source(_page, 0, 0);
      }
      cr->paint();
      cr->restore();
    }
    // The dimming grows with the progress, 0.27 at half way, and is painted even when there is no
    // picture of the page.
    cr->set_source_rgba(0, 0, 0, kBarrierOpacity * _t);
    cr->paint();
    return true;
  }

 private:
  Cairo::RefPtr<Cairo::ImageSurface> _page;
  Cairo::RefPtr<Cairo::ImageSurface> _small;
  double _t = 0;
  double _factor = 1;
};

// The widgets are raw pointers owned by GTK. `layer` doubles as the sign that the overlay is still
// up: it is null before open() and again once the layer is gone, and the other pointers may be
// used only while it is set.
struct OverlayView : std::enable_shared_from_this<OverlayView> {
  Gtk::Overlay* host = nullptr;
  Gtk::EventBox* layer = nullptr;
  BlurredBackdrop* backdrop = nullptr;
  Gtk::Widget* card = nullptr;
  engine::Timer animation;

  void close() {
    animation.cancel();
    if (!layer) return;
    // Hidden at once but destroyed later, because close() runs inside the click handler of a
    // button that belongs to the layer. The deferred step holds the view alive and checks `layer`
    // again, so a second close, or a window that went away meanwhile, leaves it nothing to
    // destroy.
    layer->hide();
    auto self = shared_from_this();
    runBeforeNextFrame([self] {
      if (self->layer) destroyWidget(*self->layer);
      self->layer = nullptr;
    });
  }

  static Cairo::RefPtr<Cairo::ImageSurface> snapshot(Gtk::Widget* page) {
    // A missing page, or one not yet given a size, yields a null picture, and the backdrop then
    // only dims.
    if (!page || page->get_allocated_width() < 1 || page->get_allocated_height() < 1) return {};
    auto surface =
        Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, page->get_allocated_width(), page->get_allocated_height());
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(page->gobj(), cr->cobj());
    surface->flush();
    return surface;
  }

  Gtk::Widget& buildCard(const DebugPipeline& pipeline) {
    const auto p = currentPalette();
    auto& box = frostedCard(p, kBodyWidth + 40, "e2e_debug_overlay");
    // fitCard() already keeps the distance to the window's edges, so margins on the card itself
    // would be counted twice.
    box.set_margin_start(0);
    box.set_margin_end(0);
    box.set_spacing(10);
    box.set_halign(Gtk::ALIGN_CENTER);
    box.set_valign(Gtk::ALIGN_CENTER);

    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("utilities-system-monitor-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    setWidgetCss(*icon, "color: " + cssColor(p.primary) + ";");
    title->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* name = Gtk::make_managed<Gtk::Label>("今日取词流水线");
    name->set_name("e2e_dialog_title");
    name->set_xalign(0);
    setWidgetCss(*name, fontSizeCss(17) + " font-weight: 700; color: " + cssColor(p.textPrimary) + ";");
    auto* sub = Gtk::make_managed<Gtk::Label>("实时调度状态可视化");
    sub->set_xalign(0);
    setWidgetCss(*sub, fontSizeCss(12) + " color: " + cssColor(p.textSecondary) + ";");
    texts->pack_start(*name, Gtk::PACK_SHRINK);
    texts->pack_start(*sub, Gtk::PACK_SHRINK);
    title->pack_start(*texts, Gtk::PACK_SHRINK);
    box.pack_start(*title, Gtk::PACK_SHRINK);

    auto* legend = Gtk::make_managed<Gtk::FlowBox>();
    legend->set_name("e2e_debug_legend");
    legend->set_selection_mode(Gtk::SELECTION_NONE);
    legend->set_halign(Gtk::ALIGN_CENTER);
    // Five to a line puts the five swatches in the first row and the three captions in the second.
    legend->set_min_children_per_line(5);
    legend->set_max_children_per_line(5);
    legend->set_column_spacing(8);
    legend->add(legendItem(true, false, "学过"));
    legend->add(legendItem(false, false, "未学"));
    legend->add(legendItem(true, true, "已掌握"));
    legend->add(legendItem(true, false, "当前", true));
    legend->add(legendItem(false, false, "下一个", false, true));
    legend->add(legendCaption("新词", kGreen, false));
    legend->add(legendCaption("旧词", kOrange, false));
    legend->add(legendCaption("公用", p.textPrimary, true));
    box.pack_start(*legend, Gtk::PACK_SHRINK);
    box.pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), Gtk::PACK_SHRINK);

    auto* body = Gtk::make_managed<BodyScroller>();
    body->set_name("e2e_debug_body");
    body->set_halign(Gtk::ALIGN_CENTER);
    if (pipeline.batches.empty()) {
      auto* empty = Gtk::make_managed<Gtk::Label>("今日还没有学习单词");
      empty->set_name("e2e_debug_empty");
      setWidgetCss(*empty, fontSizeCss(14) + " color: " + cssColor(p.textSecondary) + ";");
      body->add(*empty);
    } else {
      auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
      for (const auto& batch : pipeline.batches) list->pack_start(batchCard(pipeline, batch), Gtk::PACK_SHRINK);
      body->add(*list);
    }
    // The body takes what the window lacks; title, legend and "我知道了" always show.
    box.pack_start(*body, Gtk::PACK_EXPAND_WIDGET);

    auto* ok = Gtk::make_managed<Gtk::Button>("我知道了");
    ok->set_name("e2e_debug_close");
    setWidgetCss(*ok, "background-image: none; background-color: " + cssColor(p.primary) +
                          "; color: white; font-weight: 700; border-radius: 12px; min-height: 40px; border: none;");
    // A weak pointer suffices here: the view is kept alive by the layer this button sits in.
    std::weak_ptr<OverlayView> weak = weak_from_this();
    ok->signal_clicked().connect([weak] {
      if (auto s = weak.lock()) s->close();
    });
    box.pack_start(*ok, Gtk::PACK_SHRINK);
    return box;
  }

  void open(Gtk::Widget* page, const DebugPipeline& pipeline) {
    auto picture = snapshot(page);
    layer = Gtk::make_managed<Gtk::EventBox>();
    layer->set_name("Debug");
    layer->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    layer->signal_button_press_event().connect([](GdkEventButton*) { return true; });  // a tap outside stays
    auto* stack = Gtk::make_managed<Gtk::Overlay>();
    backdrop = Gtk::make_managed<BlurredBackdrop>(picture);
    backdrop->set_name("e2e_debug_backdrop");
    stack->add(*backdrop);
    card = &buildCard(pipeline);
    card->set_opacity(0);
    stack->add_overlay(*card);
    // Connected ahead of the default handler, as the trailing `false` asks. The overlay's own
    // placement claims every child and ends the emission, so a handler after it would not be
    // called. Children other than the card are left to that default.
    stack->signal_get_child_position().connect(
        [this, stack](Gtk::Widget* child, Gdk::Rectangle& at) {
          if (child != card) return false;
          at = fitCard(*card, stack->get_allocated_width(), stack->get_allocated_height());
          return true;
        },
        false);
    layer->add(*stack);
    host->add_overlay(*layer);
    layer->show_all();
    // Fades in and blurs the page behind it over the entry.
    const auto start = std::chrono::steady_clock::now();
    std::weak_ptr<OverlayView> weak = weak_from_this();
    // Progress comes from the clock, not from a count of ticks, so a slow frame skips ahead
    // instead of lengthening the entry. With only a weak pointer and the check on `layer`, a late
    // tick after closing does nothing.
    auto step = [weak, start] {
      auto s = weak.lock();
      if (!s || !s->layer) return;
      const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(kEntry.count());
      // `t` can overshoot: a tick at 309 ms gives 1.03. GTK clamps the opacity itself, and the
      // backdrop gets the capped value.
      s->card->set_opacity(easeOutCubic(t));
      s->backdrop->setProgress(std::min(t, 1.0));
      if (t >= 1) s->animation.cancel();
    };
    // Run once by hand so that the first frame already has its opacity and backdrop set, without
    // waiting 16 ms for the timer.
    step();
    animation = engine::Timer::periodic(std::chrono::milliseconds(16), step);
    // This handler holds the owning reference that outlasts the function that opened the overlay.
    // Destroying the layer drops the handler and with it the view.
    auto keep = shared_from_this();
    // Gone with its window (also when the host goes first): the pending removal then has nothing to do.
    layer->signal_unrealize().connect([keep] {
      keep->animation.cancel();
      keep->layer = nullptr;
    });
  }
};

}  // namespace

// Copies the current word's id out of the notifier's state before anything suspends, as that state
// may change while the data is gathered. With no result or no learning word the id stays empty.
Task<void> _showDebugOverlay(KivoNotifier& notifier, DebugOverlayHooks hooks) {
  std::optional<std::string> current;
  if (const auto& r = notifier.state().currentGetWordResult; r && r->learningWord) current = r->learningWord->word.id;
  co_await _showDebugOverlay(notifier.database(), notifier.currentUser(), std::move(current), std::move(hooks));
}

// Completes once the overlay is open, not when it is closed. The database, user and hooks are held
// by value, so they survive the wait for the data; without a user or a database nothing is shown.
Task<void> _showDebugOverlay(std::shared_ptr<MyDatabase> db, std::shared_ptr<User> user,
                             std::optional<std::string> current, DebugOverlayHooks hooks) {
  if (!user || !db) co_return;
  const auto input = co_await DebugPipelineModel::gather(*db, user->id, current,
                                                         hooks.sources ? *hooks.sources : DebugPipelineModel::appSources());
  // The caller may have gone away during the wait, so this is checked only now, and the host is
  // looked up after it for the same reason.
  if (hooks.mounted && !*hooks.mounted) co_return;
  Gtk::Overlay* host = hooks.host ? hooks.host : DialogHost::current();
  if (!host) co_return;
  auto view = std::make_shared<OverlayView>();
  view->host = host;
  // The picture is taken of the given page or, failing that, of the host's main child, which
  // leaves out other overlays lying on the host.
  view->open(hooks.page ? hooks.page : host->get_child(), DebugPipelineModel::build(input));
}

}  // namespace vokra
