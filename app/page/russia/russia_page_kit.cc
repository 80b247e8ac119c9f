/*
 * Builds the small widgets, icons and styles the duel's layers are put together from. The rp
 * helpers return managed widgets by reference: the container they are packed into owns them, so
 * callers add them and do not delete them. Their looks come from CSS classes that take effect once
 * installCss() has run, except for rpText, which carries font and colour in its own markup.
 * PaintLayer leaves its drawing to a callback, and the icon functions can be called from such a
 * callback.
 */
#include "app/page/russia/russia_page_kit.h"

namespace vokra::russia_ui {

// The flag has to be set before the widget is realized. From then on it draws on its parent's
// window.
PaintLayer::PaintLayer(Painter p, int width, int height) : painter(std::move(p)), _w(width), _h(height) {
  set_has_window(false);
}

// GTK moves the origin to the widget's corner first, so the painter works from (0, 0) to the
// allocated size, which may be larger than the size asked for. An empty painter draws nothing, and
// false lets other draw handlers run.
bool PaintLayer::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (painter) painter(cr, get_allocated_width(), get_allocated_height());
  return false;
}

// The default of -1 becomes 0, which asks for no space and leaves the size to the parent; 40 makes
// both minimum and natural width 40.
void PaintLayer::get_preferred_width_vfunc(int& min, int& nat) const { min = nat = std::max(0, _w); }
void PaintLayer::get_preferred_height_vfunc(int& min, int& nat) const { min = nat = std::max(0, _h); }

// Drawn in a unit square that is scaled to `s`, so line widths scale too: 0.06 at size 50 is 3
// pixels. The save and restore pair keeps the scale and line width from the caller.
void paintTrophyIcon(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double s) {
  cr->save();
  cr->translate(x, y);
  cr->scale(s, s);
  cr->move_to(0.25, 0.2);
  cr->line_to(0.75, 0.2);
  // The curve's lowest point is at y = (0.2 + 3 * 0.6 + 3 * 0.6 + 0.2) / 8 = 0.5, exactly where
  // the stem starts.
  cr->curve_to(0.75, 0.6, 0.25, 0.6, 0.25, 0.2);
  cr->fill();
  cr->rectangle(0.45, 0.5, 0.1, 0.2);
  cr->rectangle(0.3, 0.7, 0.4, 0.1);
  cr->fill();
  cr->set_line_width(0.06);
  // `side` mirrors one curve about x = 0.5: the left handle starts at 0.25 and the right one at
  // 0.75, both on the rim's ends.
  for (double side : {-1.0, 1.0}) {  // the handles
    cr->move_to(0.5 + side * 0.25, 0.26);
    cr->curve_to(0.5 + side * 0.42, 0.26, 0.5 + side * 0.42, 0.46, 0.5 + side * 0.2, 0.46);
    cr->stroke();
  }
  cr->restore();
}

// Uses the same unit square as the trophy, with all parts in the caller's source colour.
void paintSchoolIcon(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double s) {
  cr->save();
  cr->translate(x, y);
  cr->scale(s, s);
  cr->move_to(0.5, 0.18);  // the board
  cr->line_to(0.96, 0.4);
  cr->line_to(0.5, 0.62);
  cr->line_to(0.04, 0.4);
  cr->close_path();
  cr->fill();
  // The cap's top edge runs a little below the board, 0.66 against 0.62 in the middle. That gap is
  // what tells the two shapes apart, as they share one colour.
  cr->move_to(0.24, 0.52);  // the cap under it
  cr->line_to(0.24, 0.7);
  cr->curve_to(0.36, 0.84, 0.64, 0.84, 0.76, 0.7);
  cr->line_to(0.76, 0.52);
  cr->line_to(0.5, 0.66);
  cr->close_path();
  cr->fill();
  cr->set_line_width(0.05);  // the tassel
  // Starts on the board's lower right edge, which is at about y = 0.44 for x = 0.88.
  cr->move_to(0.88, 0.44);
  cr->line_to(0.88, 0.72);
  cr->stroke();
  cr->restore();
}

std::string markupEscape(const std::string& s) { return Glib::Markup::escape_text(s); }

Gtk::Label& rpText(const std::string& t, double px, const std::string& color, int weight, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_markup("<span font_desc='Sans " + std::to_string(static_cast<int>(px + 0.5)) + "px' weight='" +
                std::to_string(weight) + "' foreground='" + color + "'>" + markupEscape(t) + "</span>");
  if (!name.empty()) l->set_name(name);
  return *l;
}

void rpClass(Gtk::Widget& w, const std::string& cssClass) {
  // Skipping the empty name lets rpBox pass its default straight through.
  if (!cssClass.empty()) w.get_style_context()->add_class(cssClass);
}

Gtk::Button& rpButton(const std::string& label, const std::string& cssClass, const std::string& name,
                    std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  rpClass(*b, cssClass);
  b->set_relief(Gtk::RELIEF_NONE);
  // The button's signal now owns the callback, so anything it captures must stay valid for as long
  // as the button can be clicked.
  b->signal_clicked().connect(std::move(onClick));
  return *b;
}

Gtk::Box& rpBox(Gtk::Orientation o, int spacing, const std::string& cssClass) {
  auto* b = Gtk::make_managed<Gtk::Box>(o, spacing);
  rpClass(*b, cssClass);
  return *b;
}

void installCss() {
  // Kept for the life of the process, so that every page can call this and only the first call
  // does the work.
  static Glib::RefPtr<Gtk::CssProvider> css;
  if (css) return;
  css = Gtk::CssProvider::create();
  // The button rules clear background-image because a theme's gradient would otherwise be painted
  // over the background colour.
  css->load_from_data(R"(
.rp-page { background-color: #03142B; }
.rp-card { background-color: rgba(8, 30, 64, 0.94); border-radius: 22px; border: 1px solid rgba(56, 189, 248, 0.35);
           padding: 22px 22px 14px 22px; }
.rp-capsule { background-color: rgba(3, 20, 43, 0.55); border-radius: 999px; border: 1px solid rgba(255,255,255,0.18);
              padding: 4px 14px; }
.rp-tag { background-color: rgba(16, 185, 129, 0.25); border-radius: 8px; padding: 0 6px; }
.rp-round { background-color: rgba(3, 20, 43, 0.55); border-radius: 999px; color: white; min-width: 36px;
            min-height: 36px; padding: 0; border: 1px solid rgba(255,255,255,0.18); }
button.rp-primary { background-image: none; background-color: #0284C7; color: white; border-radius: 14px;
                    padding: 10px 22px; border: none; font-weight: 800; font-size: 16px; }
button.rp-primary:disabled { background-color: #334155; color: #94A3B8; }
button.rp-outline { background-image: none; background-color: transparent; color: #E0F2FE; border-radius: 14px;
                    padding: 10px 18px; border: 1px solid rgba(186, 230, 253, 0.6); font-weight: 700; }
button.rp-outline:disabled { color: #475569; border-color: #334155; }
button.rp-text { background-image: none; background-color: transparent; color: #BAE6FD; border: none; }
button.rp-orange { background-image: none; background-color: #EA580C; color: white; border-radius: 12px;
                   border: none; padding: 6px 12px; font-weight: 800; }
button.rp-red { background-image: none; background-color: #DC2626; color: white; border-radius: 14px; border: none;
                padding: 10px 18px; font-weight: 800; }
button.rp-blue { background-image: none; background-color: #0284C7; color: white; border-radius: 14px; border: none;
                 padding: 10px 18px; font-weight: 800; }
.rp-banner { background-color: rgba(8, 30, 64, 0.92); border-radius: 16px; padding: 10px 12px;
             border: 1px solid rgba(251, 191, 36, 0.5); }
.rp-bottom { background-color: rgba(3, 20, 43, 0.82); border-top: 2px solid rgba(34, 211, 238, 0.6);
             border-radius: 22px 22px 0 0; }
.rp-scrim { background-color: rgba(0, 0, 0, 0.78); }
.rp-panel-win { background-color: #0B1B36; border-radius: 24px; border: 2px solid #FBBF24; padding: 18px; }
.rp-panel-loss { background-color: #0B1B36; border-radius: 24px; border: 2px solid #18FFFF; padding: 18px; }
.rp-tile { border-radius: 16px; padding: 10px; border: 1px solid rgba(255,255,255,0.12);
           background-color: rgba(255,255,255,0.04); transition: all 200ms ease-out; }
.rp-tile-me { background-color: rgba(56, 189, 248, 0.18); border: 1px solid #38BDF8; }
.rp-tile-op { background-color: rgba(249, 115, 22, 0.18); border: 1px solid #F97316; }
.rp-settle-me { border-radius: 16px; padding: 12px; border: 1px solid #38BDF8; background-color: rgba(255,255,255,0.04); }
.rp-settle-op { border-radius: 16px; padding: 12px; border: 1px solid #F97316; background-color: rgba(255,255,255,0.04); }
.rp-chip-up { background-color: rgba(16, 185, 129, 0.2); border-radius: 8px; padding: 0 6px; }
.rp-chip-down { background-color: rgba(239, 68, 68, 0.2); border-radius: 8px; padding: 0 6px; }
.rp-seg { background-image: none; background-color: transparent; border: none; border-radius: 10px; padding: 2px 10px;
          color: #94A3B8; min-height: 0; }
.rp-seg-me { background-color: #38BDF8; color: black; }
.rp-seg-op { background-color: #F97316; color: white; }
.rp-note-op { background-color: rgba(249, 115, 22, 0.16); border-radius: 12px; padding: 8px 10px; }
.rp-note-ok { background-color: rgba(16, 185, 129, 0.16); border-radius: 12px; padding: 8px 10px; }
.rp-note-miss { background-color: rgba(239, 68, 68, 0.16); border-radius: 12px; padding: 8px 10px; }
.rp-leave { background-color: #0F223D; border-radius: 20px; padding: 22px; border: 1px solid rgba(255,255,255,0.12); }
)");
  // The rules apply to every widget on the screen, not just this page, so the "rp-" prefix is what
  // keeps them from matching others. Application priority puts them above the theme's own rules.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vokra::russia_ui
