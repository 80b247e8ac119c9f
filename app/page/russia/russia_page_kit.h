#pragma once
// Small pieces the undersea duel's layers are made of: styled labels, buttons, painted widgets
// without a window of their own (so taps fall through them to the scene) and the page's CSS.

#include <gtkmm.h>

#include <functional>
#include <string>

namespace vokra::russia_ui {

// A widget that only paints: it has no window, so it never takes a tap.
class PaintLayer : public Gtk::Widget {
 public:
  using Painter = std::function<void(const Cairo::RefPtr<Cairo::Context>&, double w, double h)>;
  explicit PaintLayer(Painter painter, int width = -1, int height = -1);
  Painter painter;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& min, int& nat) const override;
  void get_preferred_height_vfunc(int& min, int& nat) const override;

 private:
  int _w, _h;
};

// A label of `text` in `px` pixels, colour "#rrggbb" (alpha allowed: "#rrggbbaa") and weight.
Gtk::Label& rpText(const std::string& text, double px, const std::string& color, int weight = 400,
                 const std::string& name = {});
// A button of `label` with the page's `cssClass` ("rp-primary", "rp-outline", "rp-text", ...).
Gtk::Button& rpButton(const std::string& label, const std::string& cssClass, const std::string& name,
                    std::function<void()> onClick);
// A box of `orientation` with `spacing`, styled by `cssClass` when given.
Gtk::Box& rpBox(Gtk::Orientation orientation, int spacing, const std::string& cssClass = {});
void rpClass(Gtk::Widget& w, const std::string& cssClass);
// Icons drawn in the source colour into the square of `size` at (x, y): a cup on a stand, and a
// mortarboard with its tassel.
void paintTrophyIcon(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size);
void paintSchoolIcon(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size);
// The page's styles, once per screen.
void installCss();

std::string markupEscape(const std::string& s);

}  // namespace vokra::russia_ui
