#pragma once
// The plain look of the AI pages: on the dark theme styles a near-black page with dark grey cards and
// white text, otherwise a light grey page with white cards and near-black text.

#include <gtkmm.h>

#include <string>

#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"

namespace vokra {

struct AiPageLook {
  bool dark = false;
  Color page;
  Color card;
  Color text;
  Color muted;
  Color border;

  static AiPageLook of(const DarkMode& holder);
  std::string cardCss(int radius = 16) const;
  // "color: …; font-size: …px;" with an optional bold weight.
  static std::string textCss(Color c, int px, bool bold = false);
};

// A card of the look: a vertical box with the card's fill and inner space.
Gtk::Box& aiCard(const AiPageLook& look, const std::string& name, int spacing = 10);
// A card in a tint of its own (the status, error, architecture and activated cards).
Gtk::Box& aiTintedCard(Color fill, Color border, const std::string& name, int spacing = 8);

}  // namespace vokra
