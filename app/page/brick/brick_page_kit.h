#pragma once
// Pieces of the falling-brick screen's layers: the deferred tap, the page's CSS, and the text, button
// and box makers shared with the duel screen.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "app/page/russia/russia_page_kit.h"
#include "app/widget/game/after_click.h"

namespace vokra::brick_ui {

using russia_ui::rpBox;
using russia_ui::rpButton;
using russia_ui::rpText;

void addClass(Gtk::Widget& w, const std::string& cssClass);
// A label styled by CSS classes only, so that a class change can ease its colour.
Gtk::Label& classedText(const std::string& text, const std::string& cssClass, const std::string& name = {});
// The page's styles, once per process.
void installCss();

}  // namespace vokra::brick_ui
