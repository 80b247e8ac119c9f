/*
 * Turns a list of runs into one Pango layout, so that texts and inline boxes wrap together as one
 * paragraph. layout() builds it anew for every measurement and every drawing from the current runs
 * and spacing; no layout is kept, so the setters need only queue a resize. A slot or dot enters
 * the text as one placeholder character shaped to the box's size, and paint() then asks the layout
 * where each placeholder landed and draws the box there. The free functions at the end assemble
 * the puzzle column and the score label from managed widgets.
 */
#include "app/widget/meaning/meaning_runs_view.h"

#include <gtkmm.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr const char* kObject = "\xEF\xBF\xBC";  // U+FFFC, the place of an inline box

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, Color c, double opacity = 1) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity() * opacity);
}

// Applies one look to the bytes [start, end); Pango counts in UTF-8 bytes, not characters. The
// list takes ownership of each inserted attribute.
void addLook(PangoAttrList* list, const TextLook& look, guint start, guint end) {
  auto add = [&](PangoAttribute* a) {
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
  };
  // Pango colours have 16 bits a channel: 255 * 257 = 65535, so full intensity stays full.
  add(pango_attr_foreground_new(look.color.red() * 257, look.color.green() * 257, look.color.blue() * 257));
  add(pango_attr_foreground_alpha_new(static_cast<guint16>(look.color.alpha() * 257)));
  add(pango_attr_size_new_absolute(pangoPx(look.fontSize)));
  add(pango_attr_weight_new(static_cast<PangoWeight>(look.fontWeight)));
  if (!look.fontFamily.empty()) add(pango_attr_family_new(look.fontFamily.c_str()));
}

// The spaces around a dot belong to its box, so paint() has to add spaceBefore again to find the
// dot itself.
double boxWidth(const MeaningRun& r) {
  return r.kind == MeaningRun::Kind::slot ? r.width : r.spaceBefore + r.dot.diameter + r.spaceAfter;
}

}  // namespace

MeaningRunsView::MeaningRunsView(std::vector<MeaningRun> runs) : _runs(std::move(runs)) {
  set_name("e2e_meaning_runs");
  // Parts of speech such as "vt." lead the runs: a grid-fitted "t" covers the dot after it.
  drawTextUnhinted(*this);
}

void MeaningRunsView::setRuns(std::vector<MeaningRun> runs) {
  _runs = std::move(runs);
  queue_resize();
}

void MeaningRunsView::setSpacing(double lineHeight, double letterSpacing) {
  _lineHeight = lineHeight;
  _letterSpacing = letterSpacing;
  queue_resize();
}

// Fills `boxes` with the start byte of each placeholder and a pointer into `_runs`, so the boxes
// must not outlive a change of the runs. A width of 0 or less means no wrapping.
Glib::RefPtr<Pango::Layout> MeaningRunsView::layout(int width, std::vector<Box>& boxes) const {
  auto layout = const_cast<MeaningRunsView*>(this)->create_pango_layout("");
  std::string text;
  PangoAttrList* list = pango_attr_list_new();
  std::optional<guint> groupStart;
  for (const MeaningRun& r : _runs) {
    const auto start = static_cast<guint>(text.size());
    if (r.kind == MeaningRun::Kind::text) {
      text += r.text;
    } else {
      boxes.push_back({static_cast<int>(start), &r});
      text += kObject;
      // Rounded up, so the reserved place is never narrower than the box drawn in it.
      const int w = static_cast<int>(std::ceil(boxWidth(r) * PANGO_SCALE));
      const int h = static_cast<int>((r.boxHeight > 0 ? r.boxHeight : textPx(r.look.fontSize)) * PANGO_SCALE);
      // The shape's y is measured from the baseline, negative upwards: a box 20 pixels high
      // reaches 16 above the baseline and 4 below it.
      PangoRectangle rect{0, -h * 4 / 5, w, h};
      PangoAttribute* shape = pango_attr_shape_new(&rect, &rect);
      shape->start_index = start;
      shape->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(list, shape);
    }
    addLook(list, r.look, start, static_cast<guint>(text.size()));
    // A multiple of the run's own size, as the line height is meant; Pango's factor would multiply
    // the font's line box, which a CJK face already makes half again as tall as its size.
    if (_lineHeight > 0) {
      PangoAttribute* height =
          pango_attr_line_height_new_absolute(static_cast<int>(std::lround(_lineHeight * pangoPx(r.look.fontSize))));
      height->start_index = start;
      height->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(list, height);
    }
    // A group opens at the first run that keeps with the next and closes with the first that
    // doesn't, which is still part of it. Flags true, true, false give one unbreakable range over
    // all three runs.
    if (r.keepWithNext && !groupStart) groupStart = start;
    if (!r.keepWithNext && groupStart) {
      PangoAttribute* keep = pango_attr_allow_breaks_new(false);
      keep->start_index = *groupStart;
      keep->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(list, keep);
      groupStart.reset();
    }
  }
  // Without start and end set, a new attribute covers the whole text, so this one spacing applies
  // to all the runs.
  if (_letterSpacing != 0)
    pango_attr_list_insert_before(list, pango_attr_letter_spacing_new(static_cast<int>(_letterSpacing * PANGO_SCALE)));
  layout->set_text(text);
  pango_layout_set_attributes(layout->gobj(), list);
  // The layout holds its own reference to the list, so only the one made here is dropped.
  pango_attr_list_unref(list);
  layout->set_wrap(Pango::WRAP_WORD_CHAR);
  layout->set_width(width > 0 ? width * PANGO_SCALE : -1);
  return layout;
}

Glib::RefPtr<Pango::Layout> MeaningRunsView::laidOut(int width) const {
  std::vector<Box> boxes;
  return layout(width, boxes);
}

int MeaningRunsView::heightForWidth(int width) {
  std::vector<Box> boxes;
  int w = 0, h = 0;
  layout(width, boxes)->get_pixel_size(w, h);
  return h;
}

// Draws in two passes: the whole text first, then the boxes over the gaps that their placeholders
// left. The width must be the one the height was measured at, or the lines break elsewhere.
int MeaningRunsView::paint(const Cairo::RefPtr<Cairo::Context>& cr, int width) {
  std::vector<Box> boxes;
  auto l = layout(width, boxes);
  cr->move_to(0, 0);
  l->show_in_cairo_context(cr);
  for (const Box& b : boxes) {
    // The position comes in Pango units relative to the layout's origin, which is also the
    // context's origin here, so dividing by PANGO_SCALE gives drawing coordinates.
    const Pango::Rectangle at = l->index_to_pos(b.byteIndex);
    const double x = at.get_x() / double(PANGO_SCALE);
    const double y = at.get_y() / double(PANGO_SCALE);
    const double h = at.get_height() / double(PANGO_SCALE);
    const MeaningRun& r = *b.run;
    if (r.kind == MeaningRun::Kind::dot) {
      setColour(cr, r.dot.color, r.dot.opacity);
      cr->arc(x + r.spaceBefore + r.dot.diameter / 2, y + h / 2, r.dot.diameter / 2, 0, 2 * M_PI);
      cr->fill();
    } else {
      // A slot's text is not in the main layout, where only its width counts. It gets a small
      // layout of its own, centred in the box: a 30 pixel text in a 50 pixel slot starts 10 pixels
      // in.
      auto slot = create_pango_layout(r.text);
      PangoAttrList* list = pango_attr_list_new();
      addLook(list, r.look, 0, static_cast<guint>(r.text.size()));
      pango_layout_set_attributes(slot->gobj(), list);
      pango_attr_list_unref(list);
      int sw = 0, sh = 0;
      slot->get_pixel_size(sw, sh);
      cr->move_to(x + (r.width - sw) / 2, y + (h - sh) / 2);
      slot->show_in_cairo_context(cr);
    }
  }
  int w = 0, h = 0;
  l->get_pixel_size(w, h);
  return h;
}

Gtk::SizeRequestMode MeaningRunsView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The natural width is that of the unwrapped text. The minimum is at most 60 pixels, so a narrow
// parent can shrink the view and make it wrap.
void MeaningRunsView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  std::vector<Box> boxes;
  int w = 0, h = 0;
  layout(-1, boxes)->get_pixel_size(w, h);
  minimum = std::min(w, 60);
  natural = w;
}

void MeaningRunsView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = const_cast<MeaningRunsView*>(this)->heightForWidth(width);
}

// With no width given, this is the height of the unwrapped text.
void MeaningRunsView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = const_cast<MeaningRunsView*>(this)->heightForWidth(-1);
}

bool MeaningRunsView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paint(cr, get_allocated_width());
  return true;
}

// The returned column is managed: the container it is added to owns it, and the column owns its
// rows.
Gtk::Box& makeMeaningPuzzle(const std::vector<PuzzleRow>& rows) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_name("e2e_meaning_puzzle");
  for (const PuzzleRow& row : rows) {
    if (row.kind == PuzzleRow::Kind::aiChip) {
      auto* chip = Gtk::make_managed<Gtk::Label>("✨ " + row.chipText);
      chip->set_name("e2e_meaning_ai_chip");
      chip->set_ellipsize(Pango::ELLIPSIZE_END);
      chip->set_lines(1);
      chip->set_halign(Gtk::ALIGN_START);
      setWidgetCss(*chip, "color: " + cssColor(row.chipColor) + "; background-color: " +
                              cssColor(row.chipBackground) + "; border-radius: 8px; padding: 2px 8px;");
      column->pack_start(*chip, Gtk::PACK_SHRINK);
    } else {
      auto* view = Gtk::make_managed<MeaningRunsView>(row.runs);
      view->set_valign(Gtk::ALIGN_END);
      column->pack_start(*view, Gtk::PACK_SHRINK);
    }
  }
  return *column;
}

Gtk::Widget& makeMatchScore(const ScoreLabel& label) {
  // An empty score still yields a widget, so the caller can add the result without a check.
  if (label.empty) {
    auto* none = Gtk::make_managed<Gtk::Box>();
    none->set_size_request(0, 0);
    return *none;
  }
  auto* l = Gtk::make_managed<Gtk::Label>(label.text);
  l->set_name("e2e_meaning_match_score");
  l->set_ellipsize(Pango::ELLIPSIZE_END);
  l->set_lines(1);
  setWidgetCss(*l, "color: " + cssColor(label.look.color) + "; " + fontSizeCss(label.look.fontSize) + " font-weight: " + std::to_string(label.look.fontWeight) + ";");
  return *l;
}

}  // namespace vokra
