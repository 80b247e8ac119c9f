#pragma once
// Small pieces the mode rows share: text looks, labels, a pane that is one tap target (a tap, or a
// press held unmoved for 500 ms), and the "AI判定中..." badge.

#include <gtkmm.h>

#include <functional>
#include <string>

#include "app/theme/app_theme.h"

namespace vokra {

namespace mode_row {

inline constexpr Color kAiPurple{0xFF8B5CF6};

Pango::AttrList looks(Color color, double size, Pango::Weight weight = Pango::WEIGHT_NORMAL, double spacing = 0);
Gtk::Label& textLabel(const std::string& text, Pango::AttrList attrs, const std::string& name);
// A managed area around `child` that takes a tap as the kit's tappable cards do (its controls keep
// theirs); a long press runs `onLong` while still held, and its release is then no tap. Either handler
// runs once the event is over, since it may rebuild this very row; both may be empty.
Gtk::EventBox& tapTarget(Gtk::Widget& child, std::function<void()> onTap, std::function<void()> onLong,
                       const std::string& name);
Gtk::Widget& aiJudgingBadge();

}  // namespace mode_row
}  // namespace vokra
