/*
 * Turns the dark mode flag into one of two fixed colour sets and writes those colours out as CSS
 * for cards and text. The two card builders apply such CSS to new vertical boxes and hand them
 * back unparented.
 */
#include "app/page/ai_activation/ai_page_look.h"

#include "app/widget/dialog_kit.h"

namespace vokra {

// Reads the flag once and returns a value, so a caller has to ask again after a theme switch.
AiPageLook AiPageLook::of(const DarkMode& holder) {
  if (holder.isDarkMode()) {
    return {.dark = true, .page = Color(0xFF121212), .card = Color(0xFF1E1E1E), .text = Color(0xFFFFFFFF),
            .muted = Color(0xFFB0B0B0), .border = Color(0xFF3A3A3A)};
  }
  return {.dark = false, .page = Color(0xFFF5F5F5), .card = Color(0xFFFFFFFF), .text = Color(0xFF1A1A1A),
          .muted = Color(0xFF757575), .border = Color(0xFFE0E0E0)};
}

std::string AiPageLook::cardCss(int radius) const {
  return "background-color: " + cssOf(card) + "; border-radius: " + std::to_string(radius) +
         "px; padding: 16px; border: 1px solid " + cssOf(border) + ";";
}

std::string AiPageLook::textCss(Color c, int px, bool bold) {
  return "color: " + cssOf(c) + "; font-size: " + std::to_string(px) + "px;" + (bold ? " font-weight: bold;" : "");
}

// The box is managed, so the container it is packed into takes over its lifetime.
Gtk::Box& aiCard(const AiPageLook& look, const std::string& name, int spacing) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
  card->set_name(name);
  setWidgetCss(*card, look.cardCss());
  return *card;
}

// Takes its colours from the caller and fixes the radius at 12, where aiCard() uses the default of
// 16.
Gtk::Box& aiTintedCard(Color fill, Color border, const std::string& name, int spacing) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssOf(fill) + "; border-radius: 12px; padding: 16px; border: 1px solid " +
                          cssOf(border) + ";");
  return *card;
}

}  // namespace vokra
