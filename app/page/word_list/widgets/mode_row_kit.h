#pragma once
// Small pieces the mode rows share: text looks, labels, a pane that is one tap target (short press,
// or a press held 500 ms), and the "AI判定中..." badge.

#include <gtkmm.h>

#include <functional>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

namespace mode_row {

inline constexpr Color kAiPurple{0xFF8B5CF6};

Pango::AttrList looks(Color color, double size, Pango::Weight weight = Pango::WEIGHT_NORMAL, double spacing = 0);
Gtk::Label& textLabel(const std::string& text, Pango::AttrList attrs, const std::string& name);
// The handler runs once the event is over, since it may rebuild this very row.
Gtk::Widget& tapTarget(Gtk::Widget& child, std::function<void()> onTap, std::function<void()> onLong,
                       const std::string& name);
Gtk::Widget& aiJudgingBadge();

}  // namespace mode_row
}  // namespace vokra
