/*
 * Holds the style sheet of the falling-brick screen and two small helpers that tie widgets to it.
 * installCss registers the sheet for the whole default screen, while addClass and classedText put
 * on widgets the class names its selectors match. A widget's look can therefore change by swapping
 * classes, without building it anew. Tagging itself is handed to russia_ui, whose shared classes
 * are installed ahead of the ones here.
 */
#include "app/page/brick/brick_page_kit.h"

namespace vokra::brick_ui {

// Forwards to the russia_ui helper, so code that builds brick layers needs no direct use of that
// namespace.
void addClass(Gtk::Widget& w, const std::string& cssClass) { russia_ui::rpClass(w, cssClass); }

// The label is managed, so the container it is packed into owns it and the returned reference
// lasts no longer than that container keeps it. An empty `name` leaves the widget's default name
// in place. No colour or font is set here: inline attributes would win over the sheet and stop its
// transitions from showing.
Gtk::Label& classedText(const std::string& text, const std::string& cssClass, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  addClass(*l, cssClass);
  if (!name.empty()) l->set_name(name);
  return *l;
}

// May be called repeatedly. It needs an open display, since the provider is attached to the
// default screen.
void installCss() {
  russia_ui::installCss();  // the shared text and button classes
  // The function-local static doubles as the "already installed" flag and keeps the provider
  // referenced afterwards. Without the early return below it, each call would stack another copy
  // of the same rules on the screen.
  static Glib::RefPtr<Gtk::CssProvider> css;
  if (css) return;
  css = Gtk::CssProvider::create();
  // Order matters where selectors are equally specific: bk-card-amber must follow bk-card to
  // replace its border, and the bk-heal and bk-attack badge colours must follow the grey of
  // bk-prop. The :disabled rules win through their extra pseudo-class. Buttons clear
  // background-image because a theme's gradient would otherwise cover background-color.
  css->load_from_data(R"(
.bk-page { background-color: #0F172A; }
.bk-chip { background-color: rgba(15, 23, 42, 0.6); border-radius: 999px; border: 1px solid rgba(56, 189, 248, 0.3);
           padding: 4px 12px; }
.bk-badge-practice { background-color: rgba(16, 185, 129, 0.25); border-radius: 8px; padding: 0 6px; }
button.bk-round { background-image: none; background-color: rgba(15, 23, 42, 0.6); border-radius: 999px; color: white;
                  min-width: 36px; min-height: 36px; padding: 0; border: 1px solid rgba(255,255,255,0.18); }
button.bk-small { background-image: none; background-color: #F59E0B; color: #1F2937; border-radius: 999px;
                  border: none; padding: 2px 10px; font-weight: 800; min-height: 0; }
.bk-card { background-color: rgba(15, 34, 61, 0.95); border-radius: 22px; border: 1px solid rgba(56, 189, 248, 0.3);
           padding: 22px 20px 12px 20px; }
.bk-card-amber { border: 1.5px solid #FBBF24; }
.bk-card-green { border: 1.5px solid #34D399; }
.bk-card-blue { border: 1.5px solid #38BDF8; }
button.bk-amber { background-image: none; background-color: #F59E0B; color: #1F2937; border-radius: 14px;
                  padding: 10px 18px; border: none; font-weight: 800; font-size: 16px; }
button.bk-outline { background-image: none; background-color: transparent; color: #E0F2FE; border-radius: 14px;
                    padding: 10px 18px; border: 1px solid rgba(186, 230, 253, 0.6); font-weight: 700; }
button.bk-outline:disabled { color: #475569; border-color: #334155; }
button.bk-sky { background-image: none; background-color: #38BDF8; color: #0F172A; border-radius: 14px; border: none;
                padding: 10px 18px; font-weight: 800; }
button.bk-text { background-image: none; background-color: transparent; color: #BAE6FD; border: none; }
.bk-room-box { background-color: rgba(0, 0, 0, 0.25); border-radius: 14px; padding: 8px 16px; }
.bk-chip-ready { background-color: rgba(16, 185, 129, 0.18); border-radius: 999px; padding: 3px 10px; color: #34D399; }
.bk-chip-idle { background-color: rgba(148, 163, 184, 0.14); border-radius: 999px; padding: 3px 10px; color: #94A3B8; }
.bk-hint { color: #CBD5E1; font-size: 13px; }
button.bk-option { background-image: none; background-color: rgba(30, 41, 59, 0.92); border-radius: 14px;
                   border: 1px solid rgba(255, 255, 255, 0.14); padding: 8px 12px; transition: all 180ms ease-out; }
button.bk-option .bk-disc { background-color: rgba(255, 255, 255, 0.12); border-radius: 999px; min-width: 26px;
                            min-height: 26px; color: white; font-weight: 800; transition: all 180ms ease-out; }
button.bk-option .bk-option-text { color: white; font-size: 15px; font-weight: 600; transition: all 180ms ease-out; }
button.bk-option-right { background-color: rgba(16, 185, 129, 0.22); border-color: #10B981; }
button.bk-option-right .bk-disc { background-color: #10B981; }
button.bk-option-right .bk-option-text { color: #34D399; }
button.bk-option-wrong { background-color: rgba(239, 68, 68, 0.22); border-color: #EF4444; }
button.bk-option-wrong .bk-disc { background-color: #EF4444; }
button.bk-option-wrong .bk-option-text { color: #F87171; }
button.bk-prop { background-image: none; background-color: rgba(15, 23, 42, 0.7); border-radius: 14px; padding: 6px 12px;
                 border: 1.5px solid rgba(148, 163, 184, 0.3); }
button.bk-prop .bk-prop-label { font-weight: 800; font-size: 14px; }
button.bk-prop .bk-prop-badge { border-radius: 999px; padding: 0 6px; color: white; font-size: 11px; font-weight: 800;
                                background-color: #475569; }
button.bk-heal { border-color: #10B981; }
button.bk-heal .bk-prop-label, button.bk-heal .bk-prop-icon { color: #10B981; }
button.bk-heal .bk-prop-badge { background-color: #10B981; }
button.bk-attack { border-color: #EF4444; }
button.bk-attack .bk-prop-label, button.bk-attack .bk-prop-icon { color: #EF4444; }
button.bk-attack .bk-prop-badge { background-color: #EF4444; }
button.bk-prop:disabled { border-color: rgba(148, 163, 184, 0.25); }
button.bk-prop:disabled .bk-prop-label, button.bk-prop:disabled .bk-prop-icon { color: rgba(148, 163, 184, 0.45); }
button.bk-prop:disabled .bk-prop-badge { background-color: #475569; }
.bk-scrim { background-color: rgba(0, 0, 0, 0.55); }
.bk-dialog { background-color: #1E293B; border-radius: 22px; padding: 22px; border: 1px solid rgba(255,255,255,0.1); }
)");
  // Application priority places these rules above the theme's. They reach widgets across the whole
  // screen, not just this page, so the bk- prefix is what keeps them from touching others.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vokra::brick_ui
