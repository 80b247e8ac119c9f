#pragma once
// Draws meaning runs (app/services/meaning/meaning_render_util.h) with Pango: texts in their looks,
// slots and dots as inline boxes of their own width, wrapping at the allocated width except inside a
// group kept together. Also the answer puzzle's rows and its match score label.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <vector>

#include "app/services/meaning/meaning_render_util.h"

namespace vokra {

class MeaningRunsView : public Gtk::DrawingArea {
 public:
  explicit MeaningRunsView(std::vector<MeaningRun> runs = {});
  void setRuns(std::vector<MeaningRun> runs);
  // The lines `lineHeight` times the font size apart (0: the font's own) and the letters
  // `letterSpacing` pixels apart, over all the runs.
  void setSpacing(double lineHeight, double letterSpacing);
  const std::vector<MeaningRun>& runs() const { return _runs; }

  // Lays the runs out `width` wide and paints them at the context's origin; the height used.
  int paint(const Cairo::RefPtr<Cairo::Context>& cr, int width);
  int heightForWidth(int width);
  // The text layout that paint() draws at `width` (the inline boxes as placeholders).
  Glib::RefPtr<Pango::Layout> laidOut(int width) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct Box {
    int byteIndex;
    const MeaningRun* run;
  };
  Glib::RefPtr<Pango::Layout> layout(int width, std::vector<Box>& boxes) const;

  std::vector<MeaningRun> _runs;
  double _lineHeight = 0;
  double _letterSpacing = 0;
};

// The puzzle rows in a column: the AI chip ("e2e_meaning_ai_chip"), then one runs view per item.
Gtk::Box& makeMeaningPuzzle(const std::vector<PuzzleRow>& rows);
// The score label, or an empty box of zero size.
Gtk::Widget& makeMatchScore(const ScoreLabel& label);

}  // namespace vokra
